#include "unusedcopies.h"

#include "copystatefolder.h"
#include "fileidentity.h"
#include "folderentries.h"
#include "systemtext.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The unused copies already told of, one a line, as entryId gives them.
const QString toldName = QStringLiteral("told");
// More than the list of copies told of holds: what is longer is not one.
constexpr qint64 longestToldList = 1 << 20;

// Whether the entry open on `entry` holds anything but its record and mark.
bool holdsACopy(int entry)
{
    for (const QString &name : filesOf(entry)) {
        if (name != recordName && name != writtenMarkName)
            return true;
    }
    return false;
}

// Whether a save that is still at work fills the entry open on `entry`: it
// holds the entry's lock from before it writes the record.
bool filledByASaveAtWork(int entry)
{
    struct stat record;
    return ::flock(entry, LOCK_EX | LOCK_NB) != 0
        || ::fstatat(entry, encoded(recordName).constData(), &record, AT_SYMLINK_NOFOLLOW) != 0;
}

// Looks at the entry `name` of `folder`: removes it when no file can need
// it, and answers whether it holds an unused copy.
bool keepsAnUnusedCopy(const StateFolder &folder, const QString &name, UnusedCopy *copy)
{
    const EntryKind kind = entryKind(name);
    if (kind == EntryKind::Other)
        return false;
    if (kind == EntryKind::Finished) {
        removeEntryAt(folder.descriptor(), name);
        return false;
    }
    const int entry = openFolderAt(folder.descriptor(), name);
    if (entry < 0)
        return false;
    const QString madeFor = CopyRecord::pathIn(recordTextIn(entry));
    bool unused = false;
    if (kind == EntryKind::Filling) {
        if (!filledByASaveAtWork(entry))
            removeEntryAt(folder.descriptor(), name);
    } else if (kind == EntryKind::InUse && FileIdentity::ofPath(madeFor).key() == name) {
        // Its file is there, and its next open offers the copy.
    } else if (!holdsACopy(entry)) {
        removeEntryAt(folder.descriptor(), name);
    } else {
        *copy = {folder.pathOf(name), madeFor, sizeOfFolderAt(folder.descriptor(), name)};
        unused = true;
    }
    ::close(entry);
    return unused;
}

// Tells the entry `name` of `folder` from a later one that takes its name.
QString entryId(int folder, const QString &name)
{
    struct stat status;
    if (::fstatat(folder, encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return name;
    return QStringLiteral("%1 %2 %3.%4")
        .arg(name)
        .arg(status.st_ino)
        .arg(status.st_ctim.tv_sec)
        .arg(status.st_ctim.tv_nsec, 9, 10, QLatin1Char('0'));
}

QSet<QString> readTold(int told)
{
    QFile file;
    if (!file.open(told, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    const QStringList names =
        QString::fromUtf8(file.read(longestToldList)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return QSet<QString>(names.begin(), names.end());
}

void writeTold(int told, const QStringList &names)
{
    const QByteArray text = names.join(QLatin1Char('\n')).toUtf8() + '\n';
    if (::ftruncate(told, 0) != 0 || ::pwrite(told, text.constData(), size_t(text.size()), 0) != text.size())
        qWarning("cannot record which unused copies of old contents were told of");
}

} // namespace

QVector<UnusedCopy> tidyStateFolder()
{
    QString reason;
    const StateFolder folder = StateFolder::open(CopyOwner::thisUser(), false, &reason);
    // One editor at a time, so that each copy is told of once.
    if (!folder.isOpen() || ::flock(folder.descriptor(), LOCK_EX | LOCK_NB) != 0)
        return {};
    QVector<UnusedCopy> unused;
    QStringList ids;
    for (const QString &name : subfoldersOf(folder.descriptor())) {
        UnusedCopy copy;
        if (keepsAnUnusedCopy(folder, name, &copy)) {
            unused << copy;
            ids << entryId(folder.descriptor(), name);
        }
    }
    folder.sync();
    const int told = openRegularAt(folder.descriptor(), toldName, O_RDWR | O_CREAT, 0600, &reason);
    if (told < 0) {
        qWarning("%s", qPrintable(reason));
        return unused;
    }
    const QSet<QString> toldBefore = readTold(told);
    writeTold(told, ids);
    ::close(told);
    QVector<UnusedCopy> untold;
    for (int i = 0; i < unused.size(); ++i) {
        if (!toldBefore.contains(ids[i]))
            untold << unused[i];
    }
    return untold;
}
