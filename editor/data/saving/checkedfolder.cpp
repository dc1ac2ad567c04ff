/*
 * Opens a folder by absolute path one component at a time, each opened relative to the descriptor
 * of the folder before it, so no name is resolved through a folder that was not checked. A Walk
 * holds the O_PATH descriptors of the folders passed and closes them all when it goes. Because it
 * keeps them, ".." returns to the previous checked folder without asking the kernel. Symbolic
 * links are read, and their target's components are put ahead of those still left, so every folder
 * a link leads through is checked as well. The last folder is then reopened for reading and must
 * belong to the owner alone.
 */
#include "checkedfolder.h"

#include "systemtext.h"

#include <QFile>
#include <QObject>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace {

// As many links as the kernel follows in one path.
constexpr int mostLinks = 40;

// Whether no one but `owner` and the superuser can change what the folder
// or link `status` describes holds or leads to.
bool changedOnlyByOwner(const struct stat &status, uid_t owner)
{
    // Ownership is tested for links too, but a link's mode bits say nothing, so a link passes on
    // its owner alone.
    if (status.st_uid != owner && status.st_uid != 0)
        return false;
    // In a sticky folder others may add entries but not rename or remove
    // this one's, and each entry met is checked on its own.
    return S_ISLNK(status.st_mode) || (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0;
}

bool privateTo(const struct stat &status, uid_t owner)
{
    // Example: the owner's folder with mode 0700 passes, while 0750 or 0701 fails, as does any
    // folder owned by someone else, the superuser included.
    return S_ISDIR(status.st_mode) && status.st_uid == owner && (status.st_mode & 077) == 0;
}

QStringList componentsOf(const QString &path)
{
    // Empty parts from repeated or trailing slashes are dropped: "//a/./b/" gives "a", ".", "b",
    // and "/" gives none, which the caller rejects.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The folders walked so far, the last one current; each was checked.
class Walk
{
public:
    ~Walk()
    {
        for (const Step &step : m_steps)
            ::close(step.descriptor);
    }

    bool start()
    {
        for (const Step &step : m_steps)
            ::close(step.descriptor);
        m_steps.clear();
        // O_PATH is enough to walk and examine folders; reading is asked for only at the end.
        const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return false;
        m_steps.push_back({root, QString()});
        return true;
    }
    int current() const { return m_steps.back().descriptor; }
    QString pathOf(const QString &name) const { return m_steps.back().path + QLatin1Char('/') + name; }
    QString currentPath() const { return m_steps.size() == 1 ? QStringLiteral("/") : m_steps.back().path; }
    void enter(int descriptor, const QString &name) { m_steps.push_back({descriptor, pathOf(name)}); }
    void leave()
    {
        // ".." at the root stays at the root, as the kernel does.
        if (m_steps.size() == 1)
            return;
        ::close(m_steps.back().descriptor);
        m_steps.pop_back();
    }

private:
    struct Step
    {
        int descriptor;
        QString path;
    };
    std::vector<Step> m_steps;
};

} // namespace

int openCheckedFolder(const QString &path, uid_t owner, bool create, QString *reason)
{
    Walk walk;
    QStringList left = componentsOf(path);
    if (!path.startsWith(QLatin1Char('/')) || left.isEmpty() || !walk.start()) {
        *reason = QObject::tr("%1 is not a folder's absolute path").arg(path);
        return -1;
    }
    int links = 0;
    while (!left.isEmpty()) {
        const QString name = left.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            walk.leave();
            continue;
        }
        const QByteArray encodedName = encoded(name);
        // O_NOFOLLOW opens a link as itself, so the link is checked before it is followed.
        int descriptor = ::openat(walk.current(), encodedName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // When someone else makes the folder between the failed open and mkdirat, the result is
        // EEXIST; that folder is then opened and checked like any other. The umask still narrows
        // the mode, and the final check rejects a last folder that is not private.
        if (descriptor < 0 && errno == ENOENT && create) {
            // Made as the acting user, closed to others from the start.
            if (::mkdirat(walk.current(), encodedName.constData(), left.isEmpty() ? 0700 : 0755) != 0
                && errno != EEXIST) {
                *reason = QObject::tr("cannot create the folder %1: %2").arg(walk.pathOf(name), systemError(errno));
                return -1;
            }
            descriptor = ::openat(walk.current(), encodedName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        if (descriptor < 0) {
            const int error = errno;
            *reason = error == ENOENT ? QObject::tr("there is no folder %1").arg(walk.pathOf(name))
                                      : QObject::tr("the folder %1 cannot be opened: %2")
                                            .arg(walk.pathOf(name), systemError(error));
            return -1;
        }
        struct stat status;
        if (::fstat(descriptor, &status) != 0 || !changedOnlyByOwner(status, owner)) {
            ::close(descriptor);
            *reason = QObject::tr("the folder %1 may be changed by other users").arg(walk.pathOf(name));
            return -1;
        }
        if (S_ISLNK(status.st_mode)) {
            ::close(descriptor);
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(walk.current(), encodedName.constData(), target, sizeof target);
            // A result that fills the whole buffer may be cut short, so it is refused. The count
            // runs over the whole walk, so a loop of links stops after 40 follows.
            if (length <= 0 || length == ssize_t(sizeof target) || ++links > mostLinks) {
                *reason = QObject::tr("the link %1 cannot be followed").arg(walk.pathOf(name));
                return -1;
            }
            const QString leadsTo = QFile::decodeName(QByteArray(target, int(length)));
            // An absolute target restarts the walk from /, and a relative one goes on from the
            // folder that holds the link. Example: a link "x" in /home leading to "../y" makes the
            // rest "..", "y", …, which leaves to / and then opens y.
            if (leadsTo.startsWith(QLatin1Char('/')) && !walk.start()) {
                *reason = QObject::tr("the folder / cannot be opened: %1").arg(systemError(errno));
                return -1;
            }
            left = componentsOf(leadsTo) + left;
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            ::close(descriptor);
            *reason = QObject::tr("%1 is not a folder").arg(walk.pathOf(name));
            return -1;
        }
        walk.enter(descriptor, name);
    }
    // Opening "." from the O_PATH descriptor gives one that can be read. The Walk closes its own
    // descriptors, and this one is left to the caller.
    const int opened = ::openat(walk.current(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
        *reason = QObject::tr("the folder %1 cannot be opened: %2").arg(walk.currentPath(), systemError(errno));
        return -1;
    }
    struct stat status;
    if (::fstat(opened, &status) != 0 || !privateTo(status, owner)) {
        ::close(opened);
        *reason = QObject::tr("the folder %1 is not its owner's alone").arg(walk.currentPath());
        return -1;
    }
    return opened;
}
