#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

// Runs the event loop until `condition` holds; false when `timeoutMs` passed first.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}
