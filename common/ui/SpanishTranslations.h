#pragma once

#include <QString>
#include <QTranslator>

#include <memory>
#include <vector>

namespace kestrova {

/// Qt's own texts (context menus, the buttons of message boxes and standard
/// dialogs) in Spanish, whatever language the player's system speaks: the
/// rest of both programs is Spanish too. Installed while the object lives.
class SpanishTranslations final {
public:
    /// Looks in `applicationFolder`/translations first (where a Windows
    /// installation carries them), then in Qt's own translations folder.
    explicit SpanishTranslations(const QString& applicationFolder);
    ~SpanishTranslations();

    SpanishTranslations(const SpanishTranslations&) = delete;
    SpanishTranslations& operator=(const SpanishTranslations&) = delete;

    /// Whether Qt's base texts were found; without them Qt speaks English.
    bool loaded() const { return m_baseLoaded; }

private:
    std::vector<std::unique_ptr<QTranslator>> m_installed;
    bool m_baseLoaded = false;
};

} // namespace kestrova
