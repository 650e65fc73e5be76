/*
 * One process-wide pool for background runs. shutDown raises the flag before waiting, so no new
 * runs are queued meanwhile.
 */
#include "worker_pool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace worker_pool {
namespace {

std::atomic<bool> shutDownFlag{false};

} // namespace

QThreadPool &instance()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("qiro-workers"));
        // Never fewer than two threads, even where one core is reported.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

void shutDown()
{
    shutDownFlag = true;
    instance().waitForDone();
}

bool isShutDown()
{
    return shutDownFlag;
}

} // namespace worker_pool
