#pragma once

#include <QByteArray>

#include <cstdint>

// One message between two partners of a conversation. On the wire: the body's
// length (32-bit little-endian), then the body: kind (8 bits), serial (32),
// format (32), format name length (8) and bytes, name length (8) and bytes,
// and the data up to the body's end. A registered format travels by name with
// the number 0, a standard one by number with an empty name.
enum class DdeFrameKind : std::uint8_t {
    Connect = 1, // name: topic; data: service
    Request,
    Poke,
    Execute,
    AdviseStart,
    AdviseStop,
    Ack, // answer to the frame of the same serial; data: requested value
    Nack,
    AdviseData,
};

struct DdeFrame
{
    DdeFrameKind kind = DdeFrameKind::Ack;
    std::uint32_t serial = 0;
    std::uint32_t format = 0;
    QByteArray formatName;
    QByteArray name;
    QByteArray data;
};

namespace DdeWire {
constexpr int HeaderSize = 4;
constexpr int FixedBodySize = 11;
constexpr int MaxFormatName = 63;
constexpr int MaxName = 255;
constexpr int MaxData = 65536;
constexpr int MaxBody = FixedBodySize + MaxFormatName + MaxName + MaxData;
constexpr std::uint32_t FirstRegisteredFormat = 0xC000;
}

// Encodes a frame that meets the limits; an empty result means it does not.
QByteArray encodeDdeFrame(const DdeFrame &frame);

enum class DdeDecodeResult { NeedMore, Frame, Malformed };

// Takes the first frame off the front of `buffer` when it is whole.
DdeDecodeResult decodeDdeFrame(QByteArray &buffer, DdeFrame *frame);
