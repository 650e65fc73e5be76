// The Linux clock backend with the real system call. The only time it ever sets is the
// current one, read right before: harmless on any machine. Without the right (no root, no
// CAP_SYS_TIME) the answer must be notPrivileged with its message, and the test is skipped.
#include "support/await_task.h"

#include "device/system_clock.h"

#include <QTest>

#include <ctime>

class TestSystemClockLinux : public QObject
{
    Q_OBJECT

private slots:
    void setsTheCurrentTime()
    {
#ifndef Q_OS_LINUX
        QSKIP("the Linux backend");
#endif
        const std::unique_ptr<SystemClockSetter> setter = makeSystemClockSetter();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const Awaited<ClockSetResult> result = awaitTask(setter->setUtc(now), 10000);
        QVERIFY2(result.value, qPrintable(result.error));
        if (result.value->status == ClockSetStatus::notPrivileged) {
            QCOMPARE(result.value->message,
                     QStringLiteral("Recht CAP_SYS_TIME fehlt (Systemzeit setzen nur als root oder mit cap_sys_time)"));
            QSKIP("the process may not set the clock (no CAP_SYS_TIME)");
        }
        QCOMPARE(result.value->status, ClockSetStatus::ok);
        QCOMPARE(result.value->message, QStringLiteral("Systemzeit gesetzt (clock_settime)"));
        QVERIFY(qAbs(QDateTime::currentDateTimeUtc().msecsTo(now)) < 2000);
    }

    void refusesAnInvalidTime()
    {
        const std::unique_ptr<SystemClockSetter> setter = makeSystemClockSetter();
        const Awaited<ClockSetResult> result = awaitTask(setter->setUtc(QDateTime()), 10000);
        QVERIFY2(result.value, qPrintable(result.error));
        QCOMPARE(result.value->status, ClockSetStatus::failed);
        QCOMPARE(result.value->message, QStringLiteral("Systemzeit nicht gesetzt: ungültige Zeitangabe"));
    }
};

QTEST_GUILESS_MAIN(TestSystemClockLinux)
#include "test_system_clock_linux.moc"
