/*
 * Returns XDG_RUNTIME_DIR when it is absolute and isPrivateFolder accepts it; otherwise it returns
 * what privateFolderIn gives under temporaryFolder() for a name that holds the effective uid, and
 * warns when that is empty.
 */
#include "privateruntimefolder.h"

#include "privatefolder.h"

#include <QFile>

#include <string>
#include <unistd.h>

QString privateRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime.constData()))
        return QFile::decodeName(runtime);
    const std::string base = temporaryFolder();
    const std::string folder = privateFolderIn(base, "vrxeditor-" + std::to_string(::geteuid()), true);
    if (folder.empty())
        qWarning("No folder private to this user can be had in %s", base.c_str());
    return QFile::decodeName(QByteArray::fromStdString(folder));
}
