// Fuzz target: the path of a request to the web bundle server. A small data root is laid out
// once in a scratch folder: files in the content folder, files beside it (a playlist, a file in
// the root, a folder whose name starts like "content"), and symlinks from the content folder to
// them. The input is taken as the request target of the URL (decoded as the server decodes it),
// as an encoded path and as a decoded path; whatever file the server would serve must be a
// regular file inside the content folder. A crash or a file served from elsewhere is a finding.

#include "fuzz_support.h"

#include "library/web_bundle_server.h"
#include "storage/path_safety.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

void writeFile(const QString &path)
{
    fuzz::check(QDir().mkpath(QFileInfo(path).absolutePath()), "the scratch root can be laid out");
    QFile file(path);
    fuzz::check(file.open(QIODevice::WriteOnly) && file.write("x") == 1, "a scratch file can be written");
}

struct Root
{
    QString root = fuzz::scratchFolder() + QStringLiteral("/web-root");
    QString realContent;
    WebBundleServer *server = nullptr;

    Root()
    {
        fuzz::ensureApplication();
        writeFile(root + QStringLiteral("/content/Web/index.html"));
        writeFile(root + QStringLiteral("/content/Web/js/app.js"));
        writeFile(root + QStringLiteral("/playlists/start.json"));
        writeFile(root + QStringLiteral("/secret.txt"));
        writeFile(root + QStringLiteral("/content2/index.html"));
        QFile::link(root + QStringLiteral("/playlists/start.json"), root + QStringLiteral("/content/Web/start.json"));
        QFile::link(root + QStringLiteral("/playlists"), root + QStringLiteral("/content/Web/lists"));
        QFile::link(root + QStringLiteral("/content"), root + QStringLiteral("/content/Web/self"));
        realContent = QFileInfo(root + QStringLiteral("/content")).canonicalFilePath();
        server = new WebBundleServer(root); // lives until the process ends; never listens
    }
};

const Root &fixedRoot()
{
    static const Root root;
    return root;
}

void serve(const QString &decodedPath)
{
    const Root &r = fixedRoot();
    const QString file = r.server->fileFor(decodedPath);
    if (file.isEmpty())
        return;
    fuzz::check(QFileInfo(file).isFile(), "only a regular file is served");
    fuzz::check(file != r.realContent && path_safety::isWithinRoot(r.realContent, file),
                "only a file inside the content folder is served");
    (void)WebBundleServer::contentType(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // As the server sees a request: the URL's path in its encoded form, decoded once.
    const QUrl url(QStringLiteral("http://127.0.0.1:8080") + QString::fromLatin1(bytes));
    if (url.isValid())
        serve(WebBundleServer::decodedRequestPath(url));

    serve(QString::fromUtf8(QByteArray::fromPercentEncoding(bytes)));
    serve(QString::fromUtf8(bytes));
    return 0;
}
