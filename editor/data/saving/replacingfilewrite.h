#pragma once

#include "backgroundwriteback.h"
#include "fileidentity.h"
#include "oldcontentscopy.h"

#include <QString>

#include <sys/types.h>

#include <memory>

// Lets a library that writes by path save without endangering the old file:
// the library writes a temporary file beside the target, and only commit()
// puts it in the target's place, once it is safely on disk. Without a commit
// the temporary file is removed and the target stays as it was.
//
// The target is the file a symbolic link leads to; the link stays. A target
// that is read-only is refused. Where the folder takes no new file but the
// target may be written, and where the target has other hard links that
// must see the new contents, the target itself takes them, in place: a
// durable copy of the old contents is kept first, and put back when the write
// is not committed. Without such a copy there is no in-place write. The
// library then writes to a stage, in memory or in a file beside the copy,
// and the target takes the new contents only at commit, once they are whole
// and recorded: a save killed at any moment leaves the target as it was,
// known to hold all of the new contents, or offering its copy. A save that
// fails before commit leaves the target untouched. Where neither can hold
// the new contents, a library that keeps the target's old blocks writes the
// target itself, and a failure puts the copy back.
class ReplacingFileWrite
{
public:
    // The destructor adds to `failureReport`, the caller's error text, when
    // it cannot put the old contents back.
    explicit ReplacingFileWrite(const QString &targetPath, QString *failureReport = nullptr);
    ~ReplacingFileWrite();
    ReplacingFileWrite(const ReplacingFileWrite &) = delete;
    ReplacingFileWrite &operator=(const ReplacingFileWrite &) = delete;

    // Before open(): about how long the new contents get, which decides
    // where a save in place can stage them, and whether the library may
    // write them over the old contents, when nothing else can hold them: not
    // one that cuts the file it creates, after which the old contents might
    // no longer fit back. Unless told, as long as the target is now, and not.
    void expectContents(qint64 length, bool writableOverOld);
    // Makes the temporary file, after removing those that saves of the same
    // target left when they were killed; false with `errorString` set when
    // the target cannot be written, and `saveAsAdvised` when it cannot be
    // written where it is but another file could.
    bool open();
    // The path the library writes, in the local 8-bit encoding when handed to
    // a C library (QFile::encodeName): the temporary file, or the stage of a
    // target written in place.
    QString writtenPath() const;
    // An open, writable descriptor of that file, owned by this object.
    int descriptor() const;
    bool inPlace() const;
    // Starts the disk on what the library has written while it writes on;
    // commit() waits for it and fails on its errors. Valid after open(); null
    // for a stage in memory.
    BackgroundWriteback *writeback() const;
    // The new contents end at `length`. The file is cut there by commit(),
    // once they are durable: a file written in place keeps the blocks of its
    // old contents until then, so that they always fit back.
    void cutAtCommit(qint64 length);
    // Puts the written file in the target's place with the target's mode and
    // group, or a stage's contents into the target; false with `errorString`
    // set when it cannot be made durable.
    bool commit();

    QString errorString;
    bool saveAsAdvised = false;

private:
    bool resolveTarget();
    bool createTemporary();
    bool openInPlace();
    bool keepOldContents();
    bool createStage();
    bool stageBesideTheCopy(qint64 length);
    bool roomInTarget(qint64 length) const;
    void refuseForRoom(qint64 length, qint64 memory);
    bool keepGroup();
    bool reserveOldSize();
    bool syncWrittenFile();
    bool syncTargetFolder();
    qint64 writtenLength() const;
    bool cutToLength();
    bool takeStagedContents();
    bool commitInPlace();
    void fail(const QString &step, int error);

    QString m_targetPath;
    QString *m_failureReport;
    QString m_realPath;
    QString m_temporaryPath;
    int m_descriptor = -1;
    // Where the library writes a target written in place, or -1 where it
    // writes the target itself.
    int m_stage = -1;
    qint64 m_expectedLength = -1;
    bool m_writableOverOld = false;
    // Whether the target took any of the new contents: before that, a failed
    // save has nothing to put back.
    bool m_targetTouched = false;
    std::unique_ptr<BackgroundWriteback> m_writeback;
    // A stage on disk is handed to it as it is written, so that the memory
    // its pages take can be had back without waiting for the disk.
    std::unique_ptr<BackgroundWriteback> m_stageWriteback;
    OldContentsCopy m_oldContents;
    bool m_targetExists = false;
    mode_t m_targetMode = 0;
    uid_t m_targetOwner = 0;
    gid_t m_targetGroup = 0;
    nlink_t m_targetLinks = 0;
    FileIdentity m_targetIdentity;
    qint64 m_length = -1;
    bool m_inPlace = false;
    bool m_committed = false;
};
