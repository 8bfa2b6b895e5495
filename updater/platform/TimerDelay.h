#pragma once

#include "UpdateInterfaces.h"

#include <QObject>
#include <QTimer>

namespace kestrova::updater {

/// A Delay on a single-shot QTimer of the caller's event loop.
class TimerDelay final : public QObject, public Delay {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimerDelay)

public:
    explicit TimerDelay(QObject* parent = nullptr);

    void after(std::chrono::milliseconds wait, std::function<void()> then) override;
    void cancel() override;

private:
    QTimer m_timer;
    std::function<void()> m_then;
};

} // namespace kestrova::updater
