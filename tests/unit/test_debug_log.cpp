/*
 * Checks how dlog writes a tagged line and how categories switch it off. Each call writes one
 * debug message whose text is prefixed with "qiro/<tag>: ". The message itself is captured under
 * the "default" category, but filter rules set on qiro.<tag> still decide whether it appears.
 * debug_log::category maps a tag to qiro.<tag>, and an empty tag maps to qiro.other. init installs
 * a handler that collects every message into a file-level list, and cleanup removes that handler
 * and clears the filter rules so one case's rules cannot silence the next case.
 */
#include "storage/debug_log.h"

#include <QLoggingCategory>
#include <QTest>

namespace {

// One message as the handler received it, kept so a test can check its type, category and text.
struct Captured
{
    QtMsgType type;
    QString category;
    QString text;
};
QList<Captured> captured;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // context.category can be null, so an empty string is passed to fromUtf8 in its place.
    captured.append({type, QString::fromUtf8(context.category ? context.category : ""), text});
}

} // namespace

class TestDebugLog : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        captured.clear();
        qInstallMessageHandler(capture);
    }
    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        QLoggingCategory::setFilterRules(QString());
    }

    // The e2e scripts and the log file read the line as it is: no category in front of it.
    void lineKeepsItsText()
    {
        dlog(QStringLiteral("sync"), QStringLiteral("Download fehlgeschlagen: x (HTTP 404)"));
        QCOMPARE(captured.size(), 1);
        QCOMPARE(captured.at(0).type, QtDebugMsg);
        QCOMPARE(captured.at(0).text, QStringLiteral("qiro/sync: Download fehlgeschlagen: x (HTTP 404)"));
        QCOMPARE(captured.at(0).category, QStringLiteral("default"));
    }

    // The tag decides which qiro category's rules apply. An unknown tag such as "xyz" falls under
    // qiro.other, a wildcard rule on qiro.* silences every tag, and with no rules the line is
    // written.
    void categoriesSwitchOff_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("written");
        QTest::newRow("own category off") << "qiro.nav.debug=false" << "nav" << false;
        QTest::newRow("another category off") << "qiro.nav.debug=false" << "sync" << true;
        QTest::newRow("all of qiro off") << "qiro.*=false" << "shell" << false;
        QTest::newRow("unknown tag goes to qiro.other") << "qiro.other.debug=false" << "xyz" << false;
        QTest::newRow("no rules") << "" << "boot" << true;
    }
    void categoriesSwitchOff()
    {
        QFETCH(QString, rules);
        QFETCH(QString, tag);
        QFETCH(bool, written);
        QLoggingCategory::setFilterRules(rules);
        dlog(tag, QStringLiteral("Zeile"));
        QCOMPARE(captured.size(), written ? 1 : 0);
    }

    void tagsMapToTheirCategory()
    {
        QCOMPARE(QByteArray(debug_log::category(QStringLiteral("sync")).categoryName()), QByteArray("qiro.sync"));
        QCOMPARE(QByteArray(debug_log::category(QStringLiteral("lib")).categoryName()), QByteArray("qiro.lib"));
        QCOMPARE(QByteArray(debug_log::category(QStringLiteral("")).categoryName()), QByteArray("qiro.other"));
    }
};

QTEST_GUILESS_MAIN(TestDebugLog)
#include "test_debug_log.moc"
