#include "worker_pool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace worker_pool {

QThreadPool &instance()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("qiro-workers"));
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

} // namespace worker_pool
