#include "copystatefolder.h"

#include "privatefolder.h"
#include "savefiles.h"
#include "systemtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>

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
#include <vector>

namespace {

// Names inside a copy's entry in the state folder.
const QString recordName = QStringLiteral("origin");
const QString copyBaseName = QStringLiteral("copy");
// The random part of the name of an entry being filled or set aside.
const QString fillingSuffix = QStringLiteral(".XXXXXX");
// An entry whose save is marked finished; only its removal is left.
const QString finishedSuffix = QStringLiteral(".finished");
// Entries kept, never used, because they belong to no file there is.
const QString setAsidePrefix = QStringLiteral("set-aside.");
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

CopyOwner CopyOwner::ofFile(int descriptor)
{
    CopyOwner owner = thisUser();
    struct stat status;
    if (owner.uid != 0 || ::fstat(descriptor, &status) != 0 || status.st_uid == owner.uid)
        return owner;
    owner.uid = status.st_uid;
    owner.gid = status.st_gid;
    owner.isThisUser = false;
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
    const bool groupsDropped = groupCount >= 0 && ::getgroups(groupCount, m_previousGroups.data()) == groupCount
        && ::syscall(SYS_setgroups, 0, nullptr) == 0;
    m_previousGid = gid_t(::setfsgid(owner.gid));
    m_previousUid = uid_t(::setfsuid(owner.uid));
    // Both calls answer with the previous value: asking for an invalid one
    // changes nothing and tells whether the switch took.
    if (!groupsDropped || uid_t(::setfsuid(uid_t(-1))) != owner.uid || gid_t(::setfsgid(gid_t(-1))) != owner.gid)
        m_failure = QObject::tr("cannot act as user %1").arg(owner.uid);
}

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
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        const QString home = QFile::decodeName(qgetenv("HOME"));
        const QString base = state.startsWith('/') ? QFile::decodeName(state) : home + QStringLiteral("/.local/state");
        return base + QStringLiteral("/vrxeditor");
    }
    if (!owner.home.startsWith(QLatin1Char('/'))) {
        *reason = QObject::tr("user %1 has no home folder in the password database").arg(owner.uid);
        return QString();
    }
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

QString privateStateFolder(const CopyOwner &owner, QString *reason)
{
    const QString base = stateFolder(owner, reason);
    if (base.isEmpty() || isPrivateFolder(encoded(base).constData(), owner.uid))
        return base;
    *reason = QFileInfo::exists(base) ? notPrivateReason(base, owner) : QObject::tr("there is no folder %1").arg(base);
    return QString();
}

QString notPrivateReason(const QString &folder, const CopyOwner &owner)
{
    return owner.isThisUser ? QObject::tr("the folder %1 is not this user's alone").arg(folder)
                            : QObject::tr("the folder %1 is not its owner's alone").arg(folder);
}

QString copyName(const QString &realPath)
{
    const QString suffix = QFileInfo(realPath).suffix();
    return suffix.isEmpty() ? copyBaseName : copyBaseName + QLatin1Char('.') + suffix;
}

CopyRecord readRecord(const QString &entry, const FileIdentity &identity)
{
    QFile record(recordPath(entry));
    if (!record.open(QIODevice::ReadOnly))
        return CopyRecord();
    return CopyRecord::parse(record.readAll(), identity);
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
            const CopyRecord record = readRecord(entry, identity);
            if (!record.isValid() || record.match(identity) == CopyRecord::Match::otherFile)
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
