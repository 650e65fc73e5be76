#include "debug_log.h"

#include <QDebug>

void dlog(const QString &tag, const QString &message)
{
    qDebug().noquote() << QStringLiteral("qiro/%1: %2").arg(tag, message);
}
