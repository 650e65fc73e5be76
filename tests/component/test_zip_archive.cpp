/*
 * Builds real archives with the external zip and 7z programs in one temporary folder that all
 * tests share, then reads them back through zip_archive::ZipReader. Its entries are listed and
 * each is read whole by index, with a password set first when the archive uses one. A missing
 * program skips the row instead of failing it. Wrong passwords and broken or absent files must
 * raise ZipError, and an archive made in memory by buildInMemory must read back to the same name
 * and bytes.
 */
#include "storage/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Reading real archives made by `zip` and `7z` (plain, ZipCrypto, AES), and writing one in memory.
class TestZipArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // Runs a tool in the temp folder; skips when it is missing.
    void tool(const QString &program, const QStringList &arguments)
    {
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" missing")));
        QProcess p;
        p.setWorkingDirectory(_dir.path());
        p.start(program, arguments);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    // Makes missing parent folders first, so names like in/sub/leer.txt work; the path is returned
    // even when the file could not be opened.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = _dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

    // 200000 bytes of the letters a to w repeating with period 23 (i = 23 gives 'a' again, i = 24
    // gives 'b'), long enough that a read that stops early or mixes up data shows in the
    // comparison.
    static QByteArray payload()
    {
        QByteArray bytes;
        for (int i = 0; i < 200000; ++i)
            bytes.append(char('a' + i % 23));
        return bytes;
    }

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void readsEntries_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "zip" << QStringList{"-qr", "plain.zip", "in"} << "";
        QTest::newRow("ZipCrypto") << "zip" << QStringList{"-qr", "-P", "geheim", "crypto.zip", "in"} << "geheim";
        QTest::newRow("AES-256 (no CRC stored)")
            << "7z" << QStringList{"a", "-tzip", "-mem=AES256", "-pgeheim", "aes.zip", "in"} << "geheim";
    }
    void readsEntries()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, password);
        writeFile("in/a.txt", payload());
        writeFile("in/sub/leer.txt", {});
        tool(program, arguments);

        // The archive name is always the second-to-last argument: for {"-qr", "plain.zip", "in"}
        // that is plain.zip.
        zip_archive::ZipReader reader(_dir.filePath(arguments.at(arguments.size() - 2)));
        if (!password.isEmpty())
            reader.setPassword(password);
        QHash<QString, QByteArray> files;
        for (const zip_archive::EntryInfo &e : reader.entries()) {
            // Folder entries, whose names end in '/', are skipped, and backslashes in names are
            // turned into '/' before lookup.
            if (!e.name.endsWith(u'/'))
                files.insert(QString(e.name).replace(u'\\', u'/'), reader.readAll(e.index));
        }
        QCOMPARE(files.value("in/a.txt"), payload());
        // contains is checked apart from the value, since value() of a missing name also gives an
        // empty QByteArray.
        QVERIFY(files.contains("in/sub/leer.txt"));
        QCOMPARE(files.value("in/sub/leer.txt"), QByteArray());
    }

    // A wrong ZipCrypto password can pass the opening of an entry: every read is checked.
    void wrongPasswordFails_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("ZipCrypto") << "zip" << QStringList{"-q", "-P", "geheim", "wrong1.zip", "in/a.txt"};
        QTest::newRow("AES") << "7z" << QStringList{"a", "-tzip", "-mem=AES256", "-pgeheim", "wrong2.zip", "in/a.txt"};
    }
    void wrongPasswordFails()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        writeFile("in/a.txt", payload());
        tool(program, arguments);
        zip_archive::ZipReader reader(_dir.filePath(arguments.at(arguments.size() - 2)));
        // The failure is expected from readAll, not from the constructor or from setPassword.
        reader.setPassword("falsch");
        QVERIFY_THROWS_EXCEPTION(zip_archive::ZipError, reader.readAll(reader.entries().at(0).index));
    }

    void notAnArchiveFails()
    {
        // The bytes begin like a zip local header and then stop, so the constructor itself must
        // throw, as it must for a file that does not exist.
        const QString path = writeFile("kein.zip", "PK\x03\x04 kaputt");
        QVERIFY_THROWS_EXCEPTION(zip_archive::ZipError, zip_archive::ZipReader reader(path));
        QVERIFY_THROWS_EXCEPTION(zip_archive::ZipError, zip_archive::ZipReader reader(_dir.filePath("fehlt.zip")));
    }

    // The diagnostics archive of the log upload is built through this writer, byte for byte.
    void writesTheDiagnosticsArchive()
    {
        const QString text = QStringLiteral("Zeile 1\nÄrger € 2\n");
        const QDateTime modified(QDate(2026, 3, 1), QTime(8, 15, 30));
        const QByteArray bytes = zip_archive::buildInMemory({{"diagnose.txt", text.toUtf8(), 0644, modified}});

        const QString path = writeFile("diag.zip", bytes);
        zip_archive::ZipReader reader(path);
        const auto entries = reader.entries();
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries.at(0).name, QStringLiteral("diagnose.txt"));
        QCOMPARE(reader.readAll(entries.at(0).index), text.toUtf8());
        // Without zipinfo the mode check is left out, and the test still passes on the content
        // checks.
        if (QStandardPaths::findExecutable("zipinfo").isEmpty())
            return;
        QProcess info;
        info.start("zipinfo", {path});
        QVERIFY(info.waitForFinished(10000));
        QVERIFY2(info.readAllStandardOutput().contains("-rw-r--r--"), "mode 0644");
    }
};

QTEST_GUILESS_MAIN(TestZipArchive)
#include "test_zip_archive.moc"
