#include "copyrecord.h"

#include "systemtext.h"

#include <QFile>
#include <QList>

namespace {

// The first line of a record: what made it, in which layout.
const QByteArray recordMark = "vrxeditor old contents 3";
// The layout of earlier versions: the file's key and the copy's name alone.
const QByteArray keyOnlyRecordMark = "vrxeditor old contents 2";
// Stands for what the file system did not tell.
const QByteArray untold = "-";

// The value of the line `name` of `lines`, or null when there is none.
QByteArray field(const QList<QByteArray> &lines, const QByteArray &name)
{
    const QByteArray start = name + ' ';
    for (const QByteArray &line : lines) {
        if (line.startsWith(start))
            return line.mid(start.size());
    }
    return QByteArray();
}

} // namespace

CopyRecord CopyRecord::parse(const QByteArray &text, const FileIdentity &identity)
{
    CopyRecord record;
    const QList<QByteArray> lines = text.split('\n');
    const bool known = !lines.isEmpty() && (lines[0] == recordMark || lines[0] == keyOnlyRecordMark);
    if (!known || field(lines, "file") != identity.key().toLatin1())
        return record;
    const QString copy = QFile::decodeName(field(lines, "copy"));
    if (copy.contains(QLatin1Char('/')))
        return record;
    if (lines[0] == recordMark) {
        const QByteArray handle = field(lines, "handle");
        const QByteArray generation = field(lines, "generation");
        const QByteArray owner = field(lines, "owner");
        bool read = !handle.isNull() && !generation.isNull() && !owner.isNull();
        if (handle != untold)
            record.handle = QByteArray::fromHex(handle);
        record.hasGeneration = generation != untold;
        if (record.hasGeneration)
            record.generation = generation.toUInt(&read);
        bool ownerRead = false;
        record.owner = uid_t(owner.toUInt(&ownerRead));
        record.hasOwner = ownerRead;
        if (!read || !ownerRead)
            return CopyRecord();
    }
    record.copy = copy;
    return record;
}

QByteArray CopyRecord::textFor(const FileIdentity &identity, uid_t owner, const QString &realPath, const QString &copy)
{
    const QByteArray handle = identity.handle.isEmpty() ? untold : identity.handle.toHex();
    const QByteArray generation = identity.hasGeneration ? QByteArray::number(identity.generation) : untold;
    // The path last: it is the only line that may hold anything.
    return recordMark + "\nfile " + identity.key().toLatin1() + "\nhandle " + handle + "\ngeneration " + generation
        + "\nowner " + QByteArray::number(owner) + "\ncopy " + encoded(copy) + "\npath " + encoded(realPath) + '\n';
}

QString CopyRecord::pathIn(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    const bool known = !lines.isEmpty() && (lines[0] == recordMark || lines[0] == keyOnlyRecordMark);
    return known ? QFile::decodeName(field(lines, "path")) : QString();
}

// The safety of every offer and put-back rests on this decision. A file
// system that reuses a freed inode gives the new file another birth time,
// another handle and another generation, where it keeps them; device and
// inode alone never show that a file is the one that was cut.
CopyRecord::Match CopyRecord::match(const FileIdentity &identity) const
{
    if (!handle.isEmpty() && handle != identity.handle)
        return Match::otherFile;
    if (hasGeneration && (!identity.hasGeneration || generation != identity.generation))
        return Match::otherFile;
    // The birth time is part of the key that the record was read by.
    if (!handle.isEmpty() || hasGeneration || identity.bornNs != 0)
        return Match::sameFile;
    return Match::notTold;
}
