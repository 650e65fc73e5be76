#include "debug_log.h"

#include <QDebug>

Q_LOGGING_CATEGORY(lcBoot, "qiro.boot")
Q_LOGGING_CATEGORY(lcError, "qiro.error")
Q_LOGGING_CATEGORY(lcShell, "qiro.shell")
Q_LOGGING_CATEGORY(lcStage, "qiro.stage")
Q_LOGGING_CATEGORY(lcNav, "qiro.nav")
Q_LOGGING_CATEGORY(lcLib, "qiro.lib")
Q_LOGGING_CATEGORY(lcSync, "qiro.sync")
Q_LOGGING_CATEGORY(lcInfo, "qiro.info")
Q_LOGGING_CATEGORY(lcWarn, "qiro.warn")
Q_LOGGING_CATEGORY(lcOther, "qiro.other")

namespace debug_log {

const QLoggingCategory &category(const QString &tag)
{
    using Category = const QLoggingCategory &(*)();
    static const struct
    {
        const char16_t *tag;
        Category category;
    } table[] = {
        {u"boot", lcBoot}, {u"error", lcError}, {u"shell", lcShell}, {u"stage", lcStage}, {u"nav", lcNav},
        {u"lib", lcLib},   {u"sync", lcSync},   {u"info", lcInfo},   {u"warn", lcWarn},
    };
    for (const auto &row : table) {
        if (tag == QStringView(row.tag))
            return row.category();
    }
    return lcOther();
}

} // namespace debug_log

void dlog(const QString &tag, const QString &message)
{
    // The category only decides whether the line is written. The line itself goes out without
    // a category, because Qt's default message pattern would put "qiro.sync: " in front of it.
    if (!debug_log::category(tag).isDebugEnabled())
        return;
    qDebug().noquote() << QStringLiteral("qiro/%1: %2").arg(tag, message);
}
