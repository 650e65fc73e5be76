/*
 * Checks where the player's data folder is placed and how each screen's folder below it is named,
 * with HOME, XDG_CONFIG_HOME and APPDATA redirected for every test. init saves the three variables
 * and points HOME and XDG_CONFIG_HOME at a temporary directory. Each slot then sets or clears
 * APPDATA itself. cleanup restores every variable, and it unsets APPDATA when APPDATA was unset
 * before. The screen cases check the folder name and also that the folder stays strictly inside
 * "screens".
 */
#include "storage/data_root.h"
#include "storage/path_safety.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestDataRoot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fromAppData();
    void documentsFallback_data();
    void documentsFallback();
    void screenDataRoot_data();
    void screenDataRoot();

private:
    // One temporary directory for the whole test object; it serves as the redirected home in every
    // slot.
    QTemporaryDir _home;
    QByteArray _savedHome, _savedConfig, _savedAppData;
    // Tracked apart from the saved value because an empty saved value cannot tell an unset APPDATA
    // from an empty one.
    bool _hadAppData = false;
};

void TestDataRoot::init()
{
    QVERIFY(_home.isValid());
    _savedHome = qgetenv("HOME");
    _savedConfig = qgetenv("XDG_CONFIG_HOME");
    _hadAppData = qEnvironmentVariableIsSet("APPDATA");
    _savedAppData = qgetenv("APPDATA");
    // A home without user-dirs.dirs: the documents folder is "$HOME/Documents".
    qputenv("HOME", QFile::encodeName(_home.path()));
    // XDG_CONFIG_HOME points into the temporary home too, so no user-dirs.dirs from the real
    // config folder can move the documents folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(_home.path() + "/config"));
}

void TestDataRoot::cleanup()
{
    qputenv("HOME", _savedHome);
    qputenv("XDG_CONFIG_HOME", _savedConfig);
    if (_hadAppData)
        qputenv("APPDATA", _savedAppData);
    else
        qunsetenv("APPDATA");
}

void TestDataRoot::fromAppData()
{
    const QString appData = _home.path() + QStringLiteral("/Roaming");
    qputenv("APPDATA", QFile::encodeName(appData));
    QCOMPARE(data_root::playerDataRoot(), appData + QStringLiteral("/QIROPlayer/data"));
    QVERIFY(!QFileInfo::exists(appData)); // asking does not create anything
}

void TestDataRoot::documentsFallback_data()
{
    QTest::addColumn<bool>("setEmpty");
    QTest::newRow("APPDATA empty") << true;
    QTest::newRow("APPDATA unset") << false;
}

void TestDataRoot::documentsFallback()
{
    QFETCH(bool, setEmpty);
    // Both rows must fall back the same way: an empty APPDATA counts as no APPDATA at all.
    if (setEmpty)
        qputenv("APPDATA", QByteArray());
    else
        qunsetenv("APPDATA");
    const QString root = data_root::playerDataRoot();
    QCOMPARE(root, _home.path() + QStringLiteral("/Documents/qiro-data"));
    QVERIFY(!QFileInfo::exists(root));
}

void TestDataRoot::screenDataRoot_data()
{
    QTest::addColumn<QString>("kennung");
    QTest::addColumn<QString>("name");
    QTest::newRow("upper-case GUID turns lower case")
        << "9C1F0D3E-5B7A-4E21-8D44-0A6B2C3D4E5F" << "9c1f0d3e-5b7a-4e21-8d44-0a6b2c3d4e5f";
    QTest::newRow("blank and slash replaced") << "Filiale 7/Kasse" << "filiale_7_kasse";
    // Worked: "../..\\x" has six characters before the x (dot, dot, slash, dot, dot, backslash),
    // and each is replaced, giving six underscores.
    QTest::newRow("climb becomes a plain name") << "../..\\x" << "______x";
    QTest::newRow("each non-ASCII letter becomes one underscore") << "Süd-1" << "s_d-1";
    QTest::newRow("dot alone") << "." << "_";
}

void TestDataRoot::screenDataRoot()
{
    QFETCH(QString, kennung);
    QFETCH(QString, name);
    const QString root = QStringLiteral("/p/data");
    const QString screenRoot = data_root::screenDataRoot(root, kennung);
    QCOMPARE(screenRoot, root + QStringLiteral("/screens/") + name);
    // Whatever the Kennung, the folder is one level below "screens" and never "screens" itself.
    QVERIFY(path_safety::isWithinRoot(root + QStringLiteral("/screens"), screenRoot));
    QVERIFY(!path_safety::isWithinRoot(screenRoot, root + QStringLiteral("/screens")));
}

QTEST_GUILESS_MAIN(TestDataRoot)
#include "test_data_root.moc"
