#pragma once

#include "copyrecord.h"
#include "fileidentity.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <vector>

// Save machinery: the user's state folder, where the copies of old contents
// live. Each copy has an entry there, a folder named by its file's identity,
// which holds the copy and a record of the file it was made for. An entry is
// filled under a temporary name and takes its own once whole; a finished
// save renames it before removing it.

// The user a copy of old contents belongs to, in whose state folder it lives:
// this user, except when the superuser works on another user's file. That
// copy is the file's owner's, so that the owner's next open of the file finds
// it and may put it back, as the superuser's own open does.
struct CopyOwner
{
    uid_t uid = 0;
    gid_t gid = 0;
    // The owner's home in the password database; empty for this user, whose
    // state folder the environment names, and for an owner without one.
    QString home;
    bool isThisUser = true;

    static CopyOwner thisUser();
    // The owner of the copies of the file open on `descriptor`; this user
    // when the file cannot be examined.
    static CopyOwner ofFile(int descriptor);
};

// While it lasts, the calling thread's file operations act as `owner` (its
// fsuid and fsgid, and no other group: all the thread's own): what they make is the owner's,
// the owner's rights apply, and no link the owner planted is followed with
// the superuser's. Changes nothing for this user.
class ActingUser
{
public:
    explicit ActingUser(const CopyOwner &owner);
    ~ActingUser();
    ActingUser(const ActingUser &) = delete;
    ActingUser &operator=(const ActingUser &) = delete;

    // Why the thread could not take on the owner's rights, when it could
    // not: nothing in the owner's state folder may be touched then.
    QString failure() const;

private:
    bool m_switched = false;
    QString m_failure;
    uid_t m_previousUid = 0;
    gid_t m_previousGid = 0;
    std::vector<gid_t> m_previousGroups;
};

// The state folder of `owner`: for this user $XDG_STATE_HOME/vrxeditor, by
// default under ~/.local/state; for another user <home>/.local/state/vrxeditor
// when that home is theirs. Empty with `reason` set when there is none.
QString stateFolder(const CopyOwner &owner, QString *reason);
// The state folder when it is `owner`'s alone, as it is checked before every
// use; empty with `reason` set otherwise.
QString privateStateFolder(const CopyOwner &owner, QString *reason);
// Why `folder`, which stands there, cannot hold `owner`'s copies.
QString notPrivateReason(const QString &folder, const CopyOwner &owner);

// mkdtemp's template for the entry that is filled before it becomes `entry`.
QString fillingTemplate(const QString &entry);
// The name `entry` takes once its save is marked finished.
QString finishedEntry(const QString &entry);
QString recordPath(const QString &entry);
// Where a save that has written all of its new contents records their length
// and checksum.
QString writtenMarkPath(const QString &entry);
// The copy's name in its entry, with the file's suffix, so that the copy
// opens as what it is.
QString copyName(const QString &realPath);
// The record of `entry` when it was made for a file with the device, inode
// and birth time of `identity`; invalid otherwise.
CopyRecord readRecord(const QString &entry, const FileIdentity &identity);

void removeEntry(const QString &entry);
// Keeps the entry `name` of `base` out of every lookup without throwing away
// what it holds.
void setAside(const QString &base, const QString &name);
// Tidies the entries of the file `identity` names: removes those that its
// saves began to fill or had marked finished when they were killed, and sets
// aside those whose record no longer matches or whose file is gone (a file
// made later has its inode). Only while no save of the file is at work.
void tidyEntries(const QString &base, const FileIdentity &identity);
