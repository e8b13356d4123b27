#pragma once

// Counts the events of one type that the objects it is installed on receive (as their event
// filter), letting each through.

#include <QEvent>
#include <QObject>

namespace vexlo::test {

class EventCounter final : public QObject
{
public:
    explicit EventCounter(QEvent::Type type) : m_type(type) {}

    int count = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
};

} // namespace vexlo::test
