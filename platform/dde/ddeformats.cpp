/*
 * Gives registered clipboard formats numbers that hold only in this process, and turns a frame's
 * format to and from its wire form. RegisterClipboardFormatA appends each new name to a list
 * guarded by a mutex, so a name's number is FirstRegisteredFormat plus its index, and
 * GetClipboardFormatNameA reads that list back. setWireFormat swaps a registered number for its
 * name before sending. localFormat turns a received name back into this process's number,
 * registering the name if it is new.
 */
#include "dde.h"
#include "ddeformats.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <cstring>

namespace {

constexpr UINT LastRegisteredFormat = 0xFFFF;

struct Formats
{
    QMutex mutex;
    QVector<QByteArray> names; // index i is format FirstRegisteredFormat + i
};

Formats &formats()
{
    static Formats all;
    return all;
}

} // namespace

UINT RegisterClipboardFormatA(const char *lpszFormat)
{
    if (!lpszFormat)
        return 0;
    const QByteArray name(lpszFormat);
    // The 63-byte cap means every registered name fits the buffer in setWireFormat and the wire's
    // format-name limit.
    if (name.isEmpty() || name.size() > DdeWire::MaxFormatName)
        return 0;
    Formats &all = formats();
    QMutexLocker locker(&all.mutex);
    // Matching is by exact bytes, so registering the same name again returns the same number.
    int index = all.names.indexOf(name);
    if (index < 0) {
        // At most 0x4000 names fit: at size 0x3FFF the new number is 0xFFFF, and at size 0x4000
        // the sum 0x10000 exceeds the limit and 0 is returned.
        if (DdeWire::FirstRegisteredFormat + UINT(all.names.size()) > LastRegisteredFormat)
            return 0;
        all.names.append(name);
        index = all.names.size() - 1;
    }
    return DdeWire::FirstRegisteredFormat + UINT(index);
}

int GetClipboardFormatNameA(UINT format, char *lpszFormatName, int cchMaxCount)
{
    if (!lpszFormatName || cchMaxCount <= 0 || format < DdeWire::FirstRegisteredFormat)
        return 0;
    Formats &all = formats();
    QMutexLocker locker(&all.mutex);
    const UINT index = format - DdeWire::FirstRegisteredFormat;
    if (index >= UINT(all.names.size()))
        return 0;
    const QByteArray &name = all.names.at(int(index));
    // The name is cut to leave room for the terminator: "Rich" with cchMaxCount 4 copies "Ric" and
    // returns 3.
    const int length = qMin(name.size(), cchMaxCount - 1);
    std::memcpy(lpszFormatName, name.constData(), size_t(length));
    lpszFormatName[length] = '\0';
    return length;
}

bool setWireFormat(DdeFrame *frame, UINT format)
{
    if (format < DdeWire::FirstRegisteredFormat) {
        frame->format = format;
        frame->formatName.clear();
        return true;
    }
    // Sized for the longest registrable name plus its terminator, so a registered name is never
    // cut here.
    char name[DdeWire::MaxFormatName + 1];
    const int length = GetClipboardFormatNameA(format, name, int(sizeof name));
    if (length <= 0)
        return false;
    // A named format carries number 0, which is what validFrame demands.
    frame->format = 0;
    frame->formatName = QByteArray(name, length);
    return true;
}

UINT localFormat(const DdeFrame &frame)
{
    if (frame.formatName.isEmpty())
        return frame.format;
    // Gives 0 when the name cannot be registered, for example when the table is full.
    return RegisterClipboardFormatA(frame.formatName.constData());
}
