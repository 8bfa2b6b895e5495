#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>

namespace kestrova::updater {

/// Lets a second start of patchwarden for the same client folder hand over
/// to the copy that already runs there: that copy listens on a local socket
/// named after the folder, and a later one asks it to show its window.
class RunningCopy final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningCopy)

public:
    explicit RunningCopy(const QString& applicationFolder, QObject* parent = nullptr);

    /// Starts listening. Called by the copy that holds the folder's lock, so
    /// a socket left by a crashed copy may be taken over.
    bool listen();

    /// Asks the copy that listens to come to the front. False when none
    /// answered within `wait`.
    bool askToShow(std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

    const QString& name() const { return m_name; }

signals:
    /// A later copy for the same folder was started.
    void showRequested();

private:
    QString m_name;
    QLocalServer m_server;
};

} // namespace kestrova::updater
