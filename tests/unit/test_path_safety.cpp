/*
 * Checks path_safety::isWithinRoot, which decides whether a candidate path lies inside a root
 * folder, over rows of path pairs and then with relative paths. The expected results show both
 * paths are normalised before comparing: dot and dot-dot segments resolved, doubled and trailing
 * separators dropped, backslashes read as separators, and relative paths taken against the current
 * working folder, while percent-encoded text stays a plain name. Containment goes by whole
 * segments, so a sibling that only shares a text prefix is outside. Case is ignored only on
 * Windows.
 */
#include "storage/path_safety.h"

#include <QDir>
#include <QTest>

class TestPathSafety : public QObject
{
    Q_OBJECT

private slots:
    void containment_data();
    void containment();
    void relativePathsResolveAgainstWorkingFolder();
};

void TestPathSafety::containment_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("inside");

    const QString r = QStringLiteral("/srv/data");
    QTest::newRow("root itself") << r << r << true;
    // Trailing separators on the root do not change the result.
    QTest::newRow("root with trailing separators") << r + "//" << r << true;
    QTest::newRow("candidate with trailing separator") << r << r + "/" << true;
    QTest::newRow("direct child") << r << r + "/file.txt" << true;
    QTest::newRow("climb back down stays inside") << r << r + "/sub/../file.txt" << true;
    QTest::newRow("dot and doubled separators") << r << "/srv/./data//sub/./x" << true;
    QTest::newRow("climb out to a sibling") << r << r + "/../other" << false;
    QTest::newRow("climb far out") << r << r + "/a/../../../../etc/passwd" << false;
    // /srv/data2 begins with the text of /srv/data but is a different folder.
    QTest::newRow("sibling with common text prefix") << r << "/srv/data2/x" << false;
    QTest::newRow("sibling folder itself") << r << "/srv/data2" << false;
    QTest::newRow("parent") << r << "/srv" << false;
    QTest::newRow("backslash climb out") << r << r + "/a\\..\\..\\x" << false;
    QTest::newRow("backslash path inside") << r << r + "\\content\\a.jpg" << true;
    QTest::newRow("mixed separators inside") << r << r + "/content\\sub/a.jpg" << true;
    QTest::newRow("backslash root") << "\\srv\\data" << r + "/x" << true;
    QTest::newRow("percent-encoded dots are a name") << r << r + "/%2e%2e/x" << true;
    QTest::newRow("percent-encoded slash is a name") << r << r + "/..%2f..%2fetc" << true;
    // Dot-dot above the file-system root stays at the root, so this resolves to /srv/data/x.
    QTest::newRow("dot-dot above file-system root") << r << "/../../srv/data/x" << true;
    QTest::newRow("root spelled with dot-dot") << "/srv/x/../data" << r + "/f" << true;
    QTest::newRow("file-system root contains all") << "/" << "/etc/passwd" << true;
    // An empty path on either side gives false rather than standing for the working folder.
    QTest::newRow("empty candidate") << r << QString() << false;
    QTest::newRow("empty root") << QString() << r + "/x" << false;
#ifdef Q_OS_WIN
    QTest::newRow("case differs (Windows ignores case)") << r << "/SRV/Data/x" << true;
    QTest::newRow("drive root sibling") << "C:\\data" << "C:\\data2\\x" << false;
    QTest::newRow("drive root climb") << "C:\\data" << "C:\\data\\..\\other" << false;
    QTest::newRow("drive root inside") << "C:\\data" << "c:\\DATA\\sub\\..\\file.txt" << true;
#else
    QTest::newRow("case differs (case-sensitive here)") << r << "/srv/Data/x" << false;
#endif
}

void TestPathSafety::containment()
{
    QFETCH(QString, root);
    QFETCH(QString, candidate);
    QFETCH(bool, inside);
    QCOMPARE(path_safety::isWithinRoot(root, candidate), inside);
}

void TestPathSafety::relativePathsResolveAgainstWorkingFolder()
{
    // Built from the working folder so relative and absolute spellings of the same folder can be
    // compared.
    const QString absoluteRoot = QDir::currentPath() + QStringLiteral("/data");
    QVERIFY(path_safety::isWithinRoot(absoluteRoot, QStringLiteral("data/x")));
    QVERIFY(path_safety::isWithinRoot(QStringLiteral("data"), absoluteRoot + QStringLiteral("/x")));
    QVERIFY(path_safety::isWithinRoot(QStringLiteral("./data/"), QStringLiteral("data")));
    // data/../x resolves to x beside data, which is outside it.
    QVERIFY(!path_safety::isWithinRoot(QStringLiteral("data"), QStringLiteral("data/../x")));
    QVERIFY(!path_safety::isWithinRoot(QStringLiteral("data"), QStringLiteral("data2")));
}

QTEST_GUILESS_MAIN(TestPathSafety)
#include "test_path_safety.moc"
