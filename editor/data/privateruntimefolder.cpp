#include "privateruntimefolder.h"

#include "privatefolder.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

QString privateRuntimeFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(QLatin1Char('/')) && isPrivateFolder(QFile::encodeName(runtime).constData()))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/vrxeditor-%1").arg(::geteuid());
    const PrivateFolder made = makePrivateFolder(QFile::encodeName(own).constData());
    if (made == PrivateFolder::NotMade) {
        qWarning("Cannot make %s: %s", qPrintable(own), std::strerror(errno));
        return QString();
    }
    // Someone else may have made it first: it is used only when it is ours alone.
    if (made == PrivateFolder::NotPrivate) {
        qWarning("%s is not a folder private to this user", qPrintable(own));
        return QString();
    }
    return own;
}
