#pragma once

// Plays the player in front of a modal dialog that the code under test opens
// with exec(): waits for it, then acts on it until the action says it is done.
// A dialog that never appears, or that the action cannot finish, is closed at
// the deadline so that exec() returns and the test fails instead of hanging.

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QElapsedTimer>

#include <functional>

namespace kestrova::testing {

template <class Dialog> class ModalDialogDriver {
public:
    /// `act` is called every few milliseconds once the dialog is the active modal
    /// window; it returns true when it has finished the dialog (accepted or
    /// rejected it), false to be called again (e.g. the dialog is not ready yet).
    explicit ModalDialogDriver(QString what, std::function<bool(Dialog&)> act, int deadlineMs = 15000)
        : m_what(std::move(what)), m_act(std::move(act)), m_deadlineMs(deadlineMs)
    {
        m_clock.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    /// True once the action finished the dialog.
    bool finished() const { return m_finished; }
    /// True when the deadline passed first; the dialog, if any, was closed.
    bool timedOut() const { return m_timedOut; }
    /// What the test waited for, for its failure message.
    QString failure() const
    {
        return m_timedOut ? QStringLiteral("gave up after %1 ms waiting for %2%3")
                                .arg(m_deadlineMs)
                                .arg(m_what, m_sawDialog ? QStringLiteral(" to be finished")
                                                         : QStringLiteral(" to open"))
                          : QString();
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<Dialog*>(modal)) {
            m_sawDialog = true;
            if (m_act(*dialog)) {
                m_finished = true;
                m_timer.stop();
                return;
            }
        }
        if (m_clock.elapsed() < m_deadlineMs)
            return;
        m_timedOut = true;
        m_timer.stop();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else if (modal)
            modal->close();
    }

    QString m_what;
    std::function<bool(Dialog&)> m_act;
    int m_deadlineMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_sawDialog = false;
    bool m_finished = false;
    bool m_timedOut = false;
};

} // namespace kestrova::testing
