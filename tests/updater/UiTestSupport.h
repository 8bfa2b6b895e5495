#pragma once

// Stand-ins for the edges the updater's windows reach: the settings store,
// the message boxes and the client folder with the default skin.

#include "MessageBoxes.h"
#include "RecordingRegistry.h"
#include "ScriptedRetryAnswers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace kestrova::updater::testing {

using kestrova::testing::RecordingRegistry;

/// Message boxes answered at once, remembered.
class RecordingMessages final : public MessageBoxes, public kestrova::testing::ScriptedRetryAnswers {
public:
    struct Shown {
        QString text, caption;
        QMessageBox::Icon icon;
    };
    void show(const QString& text, const QString& caption, QMessageBox::Icon icon) override
    {
        shown.push_back({text, caption, icon});
    }
    /// Noted among `shown` with the Warning icon; answered from `retryAnswers`
    /// in order, "Cancelar" once they run out. `onAskRetry` runs first.
    bool ask(const QString& text, const QString& caption, const QString& yes, const QString& no) override
    {
        shown.push_back({text, caption, QMessageBox::Warning});
        asked.push_back(yes + "/" + no);
        ++retryBoxes;
        return nextRetryAnswer();
    }
    std::vector<Shown> shown;
    std::vector<QString> asked; ///< the buttons of each question, "Reintentar/Cancelar"
    int retryBoxes = 0;
};

/// A client folder holding INIT/GRAFICOS with the default skin.
class ClientFolder {
public:
    ClientFolder()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("INIT/GRAFICOS"));
        const QDir skin(QStringLiteral(KESTROVA_DEFAULT_SKIN_DIR));
        for (const QString& name : skin.entryList(QDir::Files))
            QFile::copy(skin.filePath(name), path(QStringLiteral("INIT/GRAFICOS/") + name));
    }
    QString path() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(path(relative));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace kestrova::updater::testing
