#include "copystatefolder.h"

#include "privatefolder.h"
#include "savefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Names inside a copy's entry in the state folder.
const QString recordName = QStringLiteral("origin");
const QString copyBaseName = QStringLiteral("copy");
// The first line of a record: what made it, in which layout.
const QByteArray recordMark = "vrxeditor old contents 2";
// The random part of the name of an entry being filled or set aside.
const QString fillingSuffix = QStringLiteral(".XXXXXX");
// An entry whose save is marked finished; only its removal is left.
const QString finishedSuffix = QStringLiteral(".finished");
// Entries kept, never used, because they belong to no file there is.
const QString setAsidePrefix = QStringLiteral("set-aside.");

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

QString stateFolder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    const QString base = state.startsWith('/') ? QFile::decodeName(state)
                                               : QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.local/state");
    return base + QStringLiteral("/vrxeditor");
}

QString privateStateFolder(QString *reason)
{
    const QString base = stateFolder();
    if (isPrivateFolder(encoded(base).constData()))
        return base;
    *reason = QFileInfo::exists(base) ? QObject::tr("the folder %1 is not this user's alone").arg(base)
                                      : QObject::tr("there is no folder %1").arg(base);
    return QString();
}

QString copyName(const QString &realPath)
{
    const QString suffix = QFileInfo(realPath).suffix();
    return suffix.isEmpty() ? copyBaseName : copyBaseName + QLatin1Char('.') + suffix;
}

QByteArray recordFor(const FileIdentity &identity, const QString &realPath, const QString &copy)
{
    return recordMark + "\nfile " + identity.key().toLatin1() + "\ncopy " + encoded(copy) + "\npath "
        + encoded(realPath) + '\n';
}

QString recordedCopy(const QString &entry, const FileIdentity &identity)
{
    QFile record(recordPath(entry));
    if (!record.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = record.readAll().split('\n');
    if (lines.size() < 3 || lines[0] != recordMark || lines[1] != "file " + identity.key().toLatin1()
        || !lines[2].startsWith("copy "))
        return QString();
    const QString copy = QFile::decodeName(lines[2].mid(5));
    return copy.contains(QLatin1Char('/')) ? QString() : copy;
}

QString fillingTemplate(const QString &entry)
{
    return entry + fillingSuffix;
}

QString finishedEntry(const QString &entry)
{
    return entry + finishedSuffix;
}

QString recordPath(const QString &entry)
{
    return entry + QLatin1Char('/') + recordName;
}

QString writtenMarkPath(const QString &entry)
{
    return entry + QStringLiteral("/written");
}

void removeEntry(const QString &entry)
{
    QDir(entry).removeRecursively();
}

void setAside(const QString &base, const QString &name)
{
    QByteArray aside = encoded(base + QLatin1Char('/') + setAsidePrefix + name + fillingSuffix);
    if (::mkdtemp(aside.data()) && ::rename(encoded(base + QLatin1Char('/') + name).constData(), aside.constData()) != 0)
        ::rmdir(aside.constData());
}

void tidyEntries(const QString &base, const FileIdentity &identity)
{
    const QString key = identity.key();
    const QString inode = QStringLiteral("%1-%2-").arg(identity.device).arg(identity.inode);
    const QStringList names = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const QString entry = base + QLatin1Char('/') + name;
        if (name == key) {
            if (recordedCopy(entry, identity).isEmpty())
                setAside(base, name);
        } else if (name.startsWith(key + QLatin1Char('.'))) {
            if (name == key + finishedSuffix || name.size() == key.size() + fillingSuffix.size())
                removeEntry(entry);
        } else if (name.startsWith(inode) && identity.bornNs != 0 && !name.contains(QLatin1Char('.'))) {
            setAside(base, name);
        }
    }
    syncFolder(base);
}
