/*
 * Builds DDE frame bytes by hand, without the layer's own checks, and lists frames that a server
 * must refuse. rawFrame writes a four-byte little-endian length, then a body. The body holds the
 * kind byte, a four-byte field set to 7, the format, a length-prefixed format name, a
 * length-prefixed item name, and the data. badFrames either corrupts such frames or places valid
 * ones where they do not belong.
 */
#include "badframes.h"

#include <QtEndian>

namespace {

// Kind numbers written into the first byte of a body.
constexpr int Connect = 1, Request = 2, Poke = 3, Execute = 4, AdviseStart = 5, Ack = 7, AdviseData = 9;

QByteArray littleEndian32(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

} // namespace

QByteArray rawFrame(int kind, const QByteArray &formatName, const QByteArray &name, const QByteArray &data,
                    quint32 format, qint64 declaredSize)
{
    QByteArray body;
    body.append(char(kind));
    body.append(littleEndian32(7));
    body.append(littleEndian32(format));
    body.append(char(formatName.size()));
    body.append(formatName);
    body.append(char(name.size()));
    body.append(name);
    body.append(data);
    // The length prefix counts only the body. For example, a Request for "greeting" with no format
    // name has 1+4+4+1+0+1+8 = 19 body bytes, so 23 bytes in all. A non-negative declaredSize
    // replaces this count to make a header that lies.
    return littleEndian32(quint32(declaredSize < 0 ? body.size() : declaredSize)) + body;
}

QByteArray connectFrame(const QByteArray &topic)
{
    // The connect frame carries the topic in the item-name field, the text "service" as its data,
    // and format 0.
    return rawFrame(Connect, {}, topic, "service", 0);
}

QList<BadFrame> badFrames()
{
    const QByteArray request = rawFrame(Request, {}, "greeting", {});
    QByteArray formatNamePastEnd = rawFrame(Request, {}, {}, {}, 0);
    // Offset 4 skips the length prefix. Nine more bytes (the kind and two four-byte fields) reach
    // the byte that gives the format name's length.
    formatNamePastEnd[4 + 9] = char(40); // names 40 bytes that are not there
    QByteArray namePastEnd = rawFrame(Request, {}, "ab", {});
    // With an empty format name, the item-name length sits at body offset 10. The value 200 is far
    // more than the 2 bytes that follow.
    namePastEnd[4 + 10] = char(200);
    // The last four rows are well formed and wrong only in context: a client sending kinds that a
    // server sends, a repeated connect, and a request with no connect.
    return {
        {"BodyShorterThanItsFixedPart", littleEndian32(5) + QByteArray(5, '\1'), true, false},
        {"BodyLongerThanTheLimit", littleEndian32(0x7fffffff) + request.mid(4), true, false},
        {"HugeLengthBeforeConnecting", littleEndian32(0xffffffff), false, false},
        {"UnknownKindZero", rawFrame(0, {}, "greeting", {}), true, false},
        {"UnknownKindHigh", rawFrame(200, {}, "greeting", {}), true, false},
        {"FormatNamePastTheEnd", formatNamePastEnd, true, false},
        {"ItemNamePastTheEnd", namePastEnd, true, false},
        {"RegisteredFormatByNumber", rawFrame(Request, {}, "value", {}, 0xC000), true, false},
        {"FormatNameWithANumber", rawFrame(Request, "XlTable", "value", {}, 1), true, false},
        {"FormatNameTooLong", rawFrame(Request, QByteArray(64, 'f'), "value", {}, 0), true, false},
        {"RequestCarryingData", rawFrame(Request, {}, "greeting", "x"), true, false},
        {"ExecuteNamingAnItem", rawFrame(Execute, {}, "greeting", QByteArray("tick 1", 7)), true, false},
        {"ItemWithAZeroByte", rawFrame(Request, {}, QByteArray("gree\0ting", 9), {}), true, false},
        {"RequestWithoutItem", rawFrame(Request, {}, {}, {}), true, false},
        {"AdviseStartWithoutItem", rawFrame(AdviseStart, {}, {}, {}), true, false},
        {"PokeTooLarge", rawFrame(Poke, {}, "value", QByteArray(65537, '1')), true, false},
        {"AnswerFromAClient", rawFrame(Ack, {}, {}, {}), true, true},
        {"AdviseDataFromAClient", rawFrame(AdviseData, {}, "counter", "1"), true, true},
        {"SecondConnect", connectFrame(), true, true},
        {"RequestBeforeConnecting", request, false, true},
    };
}
