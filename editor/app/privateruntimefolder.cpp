/*
 * Finds a folder only this user can use for runtime files and the hand-over socket:
 * $XDG_RUNTIME_DIR first, then the temporary folder, and, when a socket path would be too long, a
 * folder in /tmp.
 */
#include "privateruntimefolder.h"

#include "privatefolder.h"

#include <QFile>

#include <string>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char shortTemporaryFolder[] = "/tmp";

std::string folderName()
{
    return "vrxeditor-" + std::to_string(::geteuid());
}

bool fitsSocketAddress(const QString &folder, const QString &socketName)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + socketName);
    // Strictly less, as sun_path must also hold the path's closing zero byte.
    return size_t(path.size()) < sizeof(sockaddr_un::sun_path);
}

} // namespace

QString privateRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, as is one that others may reach.
    if (runtime.startsWith('/') && isPrivateFolder(runtime.constData()))
        return QFile::decodeName(runtime);
    const std::string base = temporaryFolder();
    const std::string folder = privateFolderIn(base, folderName(), true);
    if (folder.empty())
        qWarning("No folder private to this user can be had in %s", base.c_str());
    return QFile::decodeName(QByteArray::fromStdString(folder));
}

QString privateSocketFolder(const QString &socketName)
{
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty() || fitsSocketAddress(folder, socketName))
        return folder;
    const QString shortFolder =
        QFile::decodeName(QByteArray::fromStdString(privateFolderIn(shortTemporaryFolder, folderName(), true)));
    // When /tmp gives no folder, or its socket path is still too long, the first folder is
    // returned although the socket path does not fit there.
    return !shortFolder.isEmpty() && fitsSocketAddress(shortFolder, socketName) ? shortFolder : folder;
}
