/*
 * Runs `part` in a forked root child that gets its own mount namespace and binds an edited copy of
 * the password database over /etc/passwd, so that OtherUser's home reads as `home` only inside
 * that child. Before running `part`, the child checks through getpwuid that the new home shows. It
 * then reports one line that starts with an outcome word. runWithOtherUserHome kills and reaps the
 * child and sorts that line into the run's unavailable, failure or passed fields. The system's
 * file is only read here, never written.
 */
#include "otheruserhome.h"

#include "forkedchild.h"
#include "otheruser.h"

#include <fstream>
#include <sstream>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char systemPasswd[] = "/etc/passwd";
// The child's report starts with one of these words.
const std::string unavailableWord = "unavailable ";
const std::string failedWord = "failed ";
const std::string ranWord = "ran ";

// The user id of a line of the password database, -1 where it has none.
long uidOfLine(const std::string &line)
{
    // The user id is the third colon-separated field, so "a:x:12:34:..." gives 12. A line with
    // fewer than three fields, or an empty third field, gives -1.
    std::istringstream fields(line);
    std::string field;
    for (int column = 0; column < 3; ++column) {
        if (!std::getline(fields, field, ':'))
            return -1;
    }
    return field.empty() ? -1 : std::strtol(field.c_str(), nullptr, 10);
}

// The line for OtherUser with `home` in the place of the home folder.
std::string lineWithHome(const std::string &line, const std::string &home)
{
    std::istringstream fields(line);
    std::string field;
    std::string changed;
    // The home is the field at index 5, counting from 0, so "u:x:1:1::/old:/bin/sh" becomes
    // "u:x:1:1::/new:/bin/sh".
    for (int column = 0; std::getline(fields, field, ':'); ++column)
        changed += (column == 0 ? "" : ":") + (column == 5 ? home : field);
    return changed;
}

// The system's database with `home` as OtherUser's home.
bool writePasswdCopy(const std::string &home, const std::string &path)
{
    std::ifstream system(systemPasswd);
    std::ofstream copy(path);
    std::string line;
    bool written = false;
    while (std::getline(system, line)) {
        // Only the first line with OtherUser's id is rewritten and later ones are dropped, so no
        // second entry can give getpwuid an older home.
        if (uidOfLine(line) != long(OtherUser::uid)) {
            copy << line << '\n';
        } else if (!written) {
            copy << lineWithHome(line, home) << '\n';
            written = true;
        }
    }
    // When the system has no such line, one is appended so that the user still resolves in the
    // child.
    if (!written)
        copy << "nobody:x:" << OtherUser::uid << ':' << OtherUser::gid << "::" << home << ":/usr/sbin/nologin\n";
    copy.close();
    // eof shows that the whole system file was read rather than stopped by an error; good covers
    // every write, which close has flushed.
    return system.eof() && copy.good();
}

bool databaseShows(const std::string &home)
{
    const passwd *entry = ::getpwuid(OtherUser::uid);
    return entry && entry->pw_dir && home == entry->pw_dir;
}

std::string childReport(const std::string &home, const std::string &passwdCopy, const std::function<bool()> &part)
{
    // The private remount that follows keeps the bind mount below from propagating back into the
    // parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0)
        return unavailableWord + "no mount namespace of its own: " + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return unavailableWord + "its mounts cannot be made private: " + std::strerror(errno);
    if (!writePasswdCopy(home, passwdCopy))
        return failedWord + "cannot write " + passwdCopy;
    if (::mount(passwdCopy.c_str(), systemPasswd, nullptr, MS_BIND, nullptr) != 0)
        return unavailableWord + "cannot bind a file over " + systemPasswd + ": " + std::strerror(errno);
    if (!databaseShows(home))
        return failedWord + "the password database does not show the home given to user "
            + std::to_string(OtherUser::uid);
    return ranWord + (part() ? "1" : "0");
}

} // namespace

OtherUserHomeRun runWithOtherUserHome(const std::string &home, const std::string &passwdCopy,
                                      const std::function<bool()> &part, int waitMs)
{
    OtherUserHomeRun run;
    // This is checked before forking, so a non-root run reports unavailable at once instead of
    // starting a child.
    if (::geteuid() != 0) {
        run.unavailable = "only root can have a mount namespace of its own";
        return run;
    }
    pid_t pid = -1;
    const std::string report = forkAndReadReport(
        [&](int reportFd) {
            const std::string line = childReport(home, passwdCopy, part) + '\n';
            if (::write(reportFd, line.data(), line.size()) != ssize_t(line.size()))
                ::_exit(1);
        },
        waitMs, pid);
    // Whether the child reported or the wait ran out, it is killed and reaped here, so no child
    // outlives the call.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // An empty report, when the child ended or wrote nothing in time, counts as a failure. Any
    // other text not starting with the unavailable or ran word is taken to start with the failed
    // word, whose length is cut off.
    if (report.compare(0, unavailableWord.size(), unavailableWord) == 0)
        run.unavailable = report.substr(unavailableWord.size());
    else if (report.compare(0, ranWord.size(), ranWord) == 0)
        run.passed = report.substr(ranWord.size()) == "1";
    else
        run.failure = report.empty() ? "the child ended without a report" : report.substr(failedWord.size());
    return run;
}
