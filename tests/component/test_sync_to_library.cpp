// The road from the server to the library: a real sync run against the simulator's demo
// scenario fills an empty screen data root, and the library built from that store knows the
// start playlist, every bundle with its type, pages and entries, and the navigation pages.
#include "support/await_task.h"
#include "support/signage_sim.h"

#include "library/library_builder.h"
#include "storage/identity.h"
#include "sync/qir_sync.h"

#include <QTemporaryDir>
#include <QTest>

class TestSyncToLibrary : public QObject
{
    Q_OBJECT

private slots:
    void demoStoreBuildsIntoTheLibrary()
    {
        SignageSim sim;
        const QString simError = sim.start();
        QVERIFY2(simError.isEmpty(), qPrintable(simError));

        QTemporaryDir dir;
        DeviceIdentity id;
        id.kennung = QStringLiteral("2B3C4D5E-0000-4000-8000-00000000AB01");
        id.name = QStringLiteral("Testgerät");
        QirSync sync(id);
        sync.serviceUrl = sim.serviceUrl();
        sync.serviceNamespace = SignageSim::serviceNamespace();
        sync.dataRoot = dir.path();
        const Awaited<SyncOutcome> run = awaitTask(sync.run());
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.value->failed, 0);

        const Awaited<Library> built = awaitTask(library_builder::buildLibrary(LocalSource(dir.path())));
        QVERIFY2(built.error.isEmpty(), qPrintable(built.error));
        const Library &library = *built.value;

        // The start playlist is the idle playlist; both playlists are known.
        QVERIFY2(library.startPlaylist().startsWith(QLatin1String("Start"), Qt::CaseInsensitive),
                 qPrintable(library.startPlaylist()));
        QVERIFY(library.hasPlaylist(library.startPlaylist()));
        // Each playlist is known by its server name and by that name without ".xml".
        for (const char *name : {"Start.xml", "Start", "Info.xml", "Info"})
            QVERIFY2(library.hasPlaylist(QString::fromLatin1(name)), name);
        QCOMPARE(library.playlists().size(), std::size_t(4));

        // Each bundle of the demo with the type its files and class file give it.
        const QList<QPair<QString, QString>> types{{"Willkommen", "slideshow"}, {"Preisliste", "xps"},
                                                   {"Aktion", "image"},         {"Imagefilm", "video"},
                                                   {"Webseite", "html"},        {"Uhr", "html"},
                                                   {"Laufband", "news"},        {"Nachrichten", "html"}};
        for (const auto &[name, type] : types) {
            const Json *bundle = library.bundle(name);
            QVERIFY2(bundle, qPrintable(name + u'\n' + QString::fromStdString(library.manifest().dump(1))));
            QCOMPARE(QString::fromStdString((*bundle)["type"].get<std::string>()), type);
        }
        const Json &document = *library.bundle("Preisliste");
        QCOMPARE(document["pages"].size(), std::size_t(3));
        QCOMPARE(library.bundle("Willkommen")->at("pages").size(), std::size_t(3));
        QVERIFY(library.bundle("Imagefilm")->contains("startFrame"));
        QCOMPARE(QString::fromStdString(library.bundle("Uhr")->at("htmlKind").get<std::string>()),
                 QStringLiteral("clock"));
        QVERIFY(library.bundle("Nachrichten")->contains("dataJs"));

        // Navigation pages of the sectors, each naming its target playlist.
        const Json nav = library.nav();
        QCOMPARE(nav.size(), std::size_t(2));
        for (auto it = nav.begin(); it != nav.end(); ++it) {
            const QString target = QString::fromStdString(it.value()["target"].get<std::string>());
            QVERIFY2(library.hasPlaylist(target), qPrintable(target));
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncToLibrary)
#include "test_sync_to_library.moc"
