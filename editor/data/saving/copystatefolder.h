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
// Why `folder`, which stands there, cannot hold `owner`'s copies.
QString notPrivateReason(const QString &folder, const CopyOwner &owner);

// The state folder of a copy's owner, opened once and checked (see
// openCheckedFolder); every step in it goes through this descriptor, while
// the thread acts as the owner.
class StateFolder
{
public:
    StateFolder() = default;
    ~StateFolder();
    StateFolder(StateFolder &&other) noexcept;
    StateFolder &operator=(StateFolder &&other) noexcept;
    StateFolder(const StateFolder &) = delete;
    StateFolder &operator=(const StateFolder &) = delete;

    // With `create` the folder and those missing above it are made. A
    // folder that is not open, with `reason` set, when it cannot be had.
    static StateFolder open(const CopyOwner &owner, bool create, QString *reason);

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    QString path() const { return m_path; }
    QString pathOf(const QString &name) const { return m_path + QLatin1Char('/') + name; }
    // Makes its entries durable; false with errno set.
    bool sync() const;

private:
    int m_descriptor = -1;
    QString m_path;
};

// Where an entry's copy is filled before the entry takes the name `key`: a
// name beginning so, with six random characters.
QString fillingPrefix(const QString &key);
// The name an entry `key` takes once its save is marked finished.
QString finishedEntry(const QString &key);
// The names inside an entry: the record of its file, and the mark of a save
// that has written all of its new contents, with their length and checksum.
extern const QString recordName;
extern const QString writtenMarkName;
// The copy's name in its entry, with the file's suffix, so that the copy
// opens as what it is.
QString copyName(const QString &realPath);
// The text of the record in the entry open on `entry`; empty when there is
// no record there to read.
QByteArray recordTextIn(int entry);
// The record in the entry open on `entry` when it was made for a file with
// the device, inode and birth time of `identity`; invalid otherwise.
CopyRecord readRecord(int entry, const FileIdentity &identity);

// What an entry's name tells of it.
enum class EntryKind { InUse, Filling, Finished, SetAside, Other };
EntryKind entryKind(const QString &name);

// Keeps the entry `name` out of every lookup without throwing away what it
// holds.
void setAside(const StateFolder &folder, const QString &name);
// Tidies the entries of the file `identity` names: removes those that its
// saves began to fill or had marked finished when they were killed, and sets
// aside those whose record no longer matches or whose file is gone (a file
// made later has its inode). Only while no save of the file is at work.
void tidyEntries(const StateFolder &folder, const FileIdentity &identity);
