/*
 * Finds whose copies a file's old contents become, makes the calling thread's file operations act
 * as that user, and opens and tidies that user's state folder. CopyOwner chooses the user, and
 * ActingUser switches the thread's fsuid, fsgid and groups while it lasts. stateFolder derives the
 * path, and StateFolder::open checks and opens it through openCheckedFolder. The rest names the
 * entries, reads their records and sorts them by name. tidyEntries uses all of this to remove what
 * killed saves left and to set aside entries that no longer match.
 */
#include "copystatefolder.h"

#include "checkedfolder.h"
#include "folderentries.h"
#include "systemtext.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

const QString recordName = QStringLiteral("origin");
const QString writtenMarkName = QStringLiteral("written");

namespace {

const QString copyBaseName = QStringLiteral("copy");
// The random part of the name of an entry being filled or set aside.
constexpr int randomPartLength = 6;
// An entry whose save is marked finished; only its removal is left.
const QString finishedSuffix = QStringLiteral(".finished");
// Entries kept, never used, because they belong to no file there is.
const QString setAsidePrefix = QStringLiteral("set-aside.");
// More than any record holds: what is longer is not one.
constexpr qint64 longestRecord = 1 << 16;
// Room for a password database entry where the system suggests none.
constexpr size_t passwordBufferFallbackSize = 16384;

} // namespace

CopyOwner CopyOwner::thisUser()
{
    CopyOwner owner;
    owner.uid = ::geteuid();
    owner.gid = ::getegid();
    return owner;
}

// Only a superuser working on another user's file gets that user; every other case keeps this
// user. Without a password entry, the gid stays the file's group and home stays empty, which
// stateFolder then refuses.
CopyOwner CopyOwner::ofFile(int descriptor)
{
    CopyOwner owner = thisUser();
    struct stat status;
    if (owner.uid != 0 || ::fstat(descriptor, &status) != 0 || status.st_uid == owner.uid)
        return owner;
    owner.uid = status.st_uid;
    owner.gid = status.st_gid;
    owner.isThisUser = false;
    // sysconf answers -1 when it has no suggestion.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> storage(suggested > 0 ? size_t(suggested) : passwordBufferFallbackSize);
    struct passwd entry = {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(owner.uid, &entry, storage.data(), storage.size(), &found) == 0 && found) {
        owner.gid = found->pw_gid;
        owner.home = QFile::decodeName(found->pw_dir);
    }
    return owner;
}

ActingUser::ActingUser(const CopyOwner &owner)
    : m_switched(!owner.isThisUser)
{
    if (!m_switched)
        return;
    // The superuser's own groups would otherwise still open what only they
    // may write. The raw call changes this thread's alone; the C library's
    // would change every thread's.
    const int groupCount = ::getgroups(0, nullptr);
    m_previousGroups.resize(size_t(std::max(groupCount, 0)));
    // The group list is saved before it is dropped, so the destructor can restore it; a negative
    // count leaves the list empty and fails the switch. A failed switch is only reported, and
    // whatever parts took stay in force.
    const bool groupsDropped = groupCount >= 0 && ::getgroups(groupCount, m_previousGroups.data()) == groupCount
        && ::syscall(SYS_setgroups, 0, nullptr) == 0;
    m_previousGid = gid_t(::setfsgid(owner.gid));
    m_previousUid = uid_t(::setfsuid(owner.uid));
    // Both calls answer with the previous value: asking for an invalid one
    // changes nothing and tells whether the switch took.
    if (!groupsDropped || uid_t(::setfsuid(uid_t(-1))) != owner.uid || gid_t(::setfsgid(gid_t(-1))) != owner.gid)
        m_failure = QObject::tr("cannot act as user %1").arg(owner.uid);
}

// The saved fsuid, fsgid and groups are restored whenever the constructor switched, even if the
// switch did not fully take.
ActingUser::~ActingUser()
{
    if (!m_switched)
        return;
    ::setfsuid(m_previousUid);
    ::setfsgid(m_previousGid);
    ::syscall(SYS_setgroups, m_previousGroups.size(), m_previousGroups.data());
}

QString ActingUser::failure() const
{
    return m_failure;
}

QString stateFolder(const CopyOwner &owner, QString *reason)
{
    if (owner.isThisUser) {
        // XDG_STATE_HOME counts only when absolute; when it is unset or relative, such as "state",
        // the folder falls back to $HOME/.local/state.
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        const QString home = QFile::decodeName(qgetenv("HOME"));
        const QString base = state.startsWith('/') ? QFile::decodeName(state) : home + QStringLiteral("/.local/state");
        return base + QStringLiteral("/vrxeditor");
    }
    if (!owner.home.startsWith(QLatin1Char('/'))) {
        *reason = QObject::tr("user %1 has no home folder in the password database").arg(owner.uid);
        return QString();
    }
    // ::stat follows a link at the home path, so what must be a directory owned by the user is the
    // folder it reaches.
    struct stat home;
    if (::stat(encoded(owner.home).constData(), &home) != 0) {
        const int error = errno;
        *reason = error == ENOENT ? QObject::tr("there is no folder %1").arg(owner.home)
                                  : QObject::tr("the folder %1 cannot be examined: %2")
                                        .arg(owner.home, systemError(error));
        return QString();
    }
    if (!S_ISDIR(home.st_mode) || home.st_uid != owner.uid) {
        *reason = QObject::tr("the home folder %1 is not its owner's").arg(owner.home);
        return QString();
    }
    return owner.home + QStringLiteral("/.local/state/vrxeditor");
}

QString notPrivateReason(const QString &folder, const CopyOwner &owner)
{
    return owner.isThisUser ? QObject::tr("the folder %1 is not this user's alone").arg(folder)
                            : QObject::tr("the folder %1 is not its owner's alone").arg(folder);
}

StateFolder::~StateFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

StateFolder::StateFolder(StateFolder &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_path(std::move(other.m_path))
{
}

StateFolder &StateFolder::operator=(StateFolder &&other) noexcept
{
    // The guard keeps a self-move from closing its own descriptor; the other object is left at -1,
    // so its destructor closes nothing.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

StateFolder StateFolder::open(const CopyOwner &owner, bool create, QString *reason)
{
    StateFolder folder;
    const QString path = stateFolder(owner, reason);
    // reason has already been set by stateFolder.
    if (path.isEmpty())
        return folder;
    // On failure openCheckedFolder gives -1 and sets reason, and the path then stays empty.
    folder.m_descriptor = openCheckedFolder(path, owner.uid, create, reason);
    if (folder.isOpen())
        folder.m_path = path;
    return folder;
}

bool StateFolder::sync() const
{
    return ::fsync(m_descriptor) == 0;
}

QString copyName(const QString &realPath)
{
    // Only the last suffix counts: "/a/notes.txt" gives "copy.txt", "/a/b.tar.gz" gives "copy.gz"
    // and "/a/Makefile" gives "copy".
    const QString suffix = QFileInfo(realPath).suffix();
    return suffix.isEmpty() ? copyBaseName : copyBaseName + QLatin1Char('.') + suffix;
}

QByteArray recordTextIn(int entry)
{
    QString reason;
    const int descriptor = openRegularAt(entry, recordName, O_RDONLY, 0, &reason);
    if (descriptor < 0)
        return QByteArray();
    QFile record;
    // Once open, QFile owns the descriptor and closes it; only when the open fails must it be
    // closed here.
    if (!record.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return QByteArray();
    }
    // At most 65536 bytes are read; a read error or an empty record gives empty text.
    return record.read(longestRecord);
}

CopyRecord readRecord(int entry, const FileIdentity &identity)
{
    return CopyRecord::parse(recordTextIn(entry), identity);
}

EntryKind entryKind(const QString &name)
{
    // Examples: "8-12-34" is InUse, "8-12-34.finished" is Finished, "8-12-34.a1b2c3" is Filling,
    // "8-12-34.abc" is Other and "set-aside.8-12-34.x" is SetAside. The prefix test runs first,
    // and only the part before the first dot has to match the key.
    static const QRegularExpression key(QStringLiteral("^\\d+-\\d+-\\d+$"));
    if (name.startsWith(setAsidePrefix))
        return EntryKind::SetAside;
    const int dot = name.indexOf(QLatin1Char('.'));
    if (!key.match(dot < 0 ? name : name.left(dot)).hasMatch())
        return EntryKind::Other;
    if (dot < 0)
        return EntryKind::InUse;
    if (name.mid(dot) == finishedSuffix)
        return EntryKind::Finished;
    return name.size() == dot + 1 + randomPartLength ? EntryKind::Filling : EntryKind::Other;
}

QString fillingPrefix(const QString &key)
{
    return key + QLatin1Char('.');
}

QString finishedEntry(const QString &key)
{
    return key + finishedSuffix;
}

void setAside(const StateFolder &folder, const QString &name)
{
    renameToUniqueAt(folder.descriptor(), name, setAsidePrefix + name + QLatin1Char('.'));
}

void tidyEntries(const StateFolder &folder, const FileIdentity &identity)
{
    const QString key = identity.key();
    // "device-inode-" matches this device and inode's entries whatever birth time they carry.
    const QString inode = QStringLiteral("%1-%2-").arg(identity.device).arg(identity.inode);
    const QStringList names = subfoldersOf(folder.descriptor());
    for (const QString &name : names) {
        if (name == key) {
            const int entry = openFolderAt(folder.descriptor(), name);
            // An entry that cannot be opened gives an invalid record and is set aside. A notTold
            // match is kept, since only the contents can decide it.
            const CopyRecord record = entry < 0 ? CopyRecord() : readRecord(entry, identity);
            if (!record.isValid() || record.match(identity) == CopyRecord::Match::otherFile)
                setAside(folder, name);
            if (entry >= 0)
                ::close(entry);
        } else if (name.startsWith(fillingPrefix(key))) {
            // Names starting with "key." are this file's entries; only the filling and finished
            // ones, left by killed saves, are removed, and anything else with that prefix is kept.
            const EntryKind kind = entryKind(name);
            if (kind == EntryKind::Finished || kind == EntryKind::Filling)
                removeEntryAt(folder.descriptor(), name);
        } else if (name.startsWith(inode) && identity.bornNs != 0 && entryKind(name) == EntryKind::InUse) {
            // A different birth time on the same device and inode marks an earlier file, but only
            // when this file's birth time is known.
            setAside(folder, name);
        }
    }
    // Makes the renames and removals above durable.
    folder.sync();
}
