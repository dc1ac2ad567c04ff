/*
 * Encodes and decodes the length-prefixed frames laid out in ddeframe.h. The encoder and decoder
 * run the same validFrame check, so a frame the encoder refuses is one the decoder reports as
 * Malformed. Two kind tables decide which kinds carry a name and which carry data. decodeDdeFrame
 * works on a growing receive buffer: it waits until the length prefix and the whole body are
 * present, and it removes bytes only when a complete, valid frame comes out.
 */
#include "ddeframe.h"

#include <QtEndian>

namespace {

bool kindCarriesName(DdeFrameKind kind)
{
    switch (kind) {
    case DdeFrameKind::Connect:
    case DdeFrameKind::Request:
    case DdeFrameKind::Poke:
    case DdeFrameKind::AdviseStart:
    case DdeFrameKind::AdviseStop:
    case DdeFrameKind::AdviseData:
        return true;
    case DdeFrameKind::Execute:
    case DdeFrameKind::Ack:
    case DdeFrameKind::Nack:
        break;
    }
    return false;
}

bool kindCarriesData(DdeFrameKind kind)
{
    switch (kind) {
    case DdeFrameKind::Connect:
    case DdeFrameKind::Poke:
    case DdeFrameKind::Execute:
    case DdeFrameKind::Ack:
    case DdeFrameKind::AdviseData:
        return true;
    case DdeFrameKind::Request:
    case DdeFrameKind::AdviseStart:
    case DdeFrameKind::AdviseStop:
    case DdeFrameKind::Nack:
        break;
    }
    return false;
}

bool validKind(std::uint8_t kind)
{
    // The kinds run without gaps from Connect (1) to AdviseData (9), so one range test covers
    // them; a decoded kind byte of 0 or of 10 or more fails here.
    return kind >= std::uint8_t(DdeFrameKind::Connect) && kind <= std::uint8_t(DdeFrameKind::AdviseData);
}

bool validText(const QByteArray &text, int limit)
{
    // Text holding a NUL is refused, so a name can be passed on whole as a C string, as
    // localFormat does.
    return text.size() <= limit && !text.contains('\0');
}

bool validFrame(const DdeFrame &frame)
{
    if (!validKind(std::uint8_t(frame.kind)) || !validText(frame.formatName, DdeWire::MaxFormatName)
        || !validText(frame.name, DdeWire::MaxName) || frame.data.size() > DdeWire::MaxData)
        return false;
    // With a name, the number must be 0; without one, the number must be below 0xC000, that is a
    // standard format.
    if (!frame.formatName.isEmpty() ? frame.format != 0 : frame.format >= DdeWire::FirstRegisteredFormat)
        return false;
    if (!kindCarriesName(frame.kind) && !frame.name.isEmpty())
        return false;
    // Connect may carry an empty name (topic); every other kind that carries a name must have one.
    if (frame.kind != DdeFrameKind::Connect && kindCarriesName(frame.kind) && frame.name.isEmpty())
        return false;
    return kindCarriesData(frame.kind) || frame.data.isEmpty();
}

void appendLittleEndian32(QByteArray &out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray encodeDdeFrame(const DdeFrame &frame)
{
    if (!validFrame(frame))
        return {};
    // FixedBodySize 11 is kind 1 + serial 4 + format 4 + the two length bytes. A Request with
    // format name "Text" and item "x" has a 16-byte body and a 20-byte frame.
    const int bodySize = DdeWire::FixedBodySize + frame.formatName.size() + frame.name.size() + frame.data.size();
    QByteArray out;
    out.reserve(DdeWire::HeaderSize + bodySize);
    appendLittleEndian32(out, std::uint32_t(bodySize));
    out.append(char(frame.kind));
    appendLittleEndian32(out, frame.serial);
    appendLittleEndian32(out, frame.format);
    // Each length fits one byte because validFrame capped the names at 63 and 255.
    out.append(char(frame.formatName.size()));
    out.append(frame.formatName);
    out.append(char(frame.name.size()));
    out.append(frame.name);
    out.append(frame.data);
    return out;
}

DdeDecodeResult decodeDdeFrame(QByteArray &buffer, DdeFrame *frame)
{
    if (buffer.size() < DdeWire::HeaderSize)
        return DdeDecodeResult::NeedMore;
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.constData());
    const std::uint32_t bodySize = qFromLittleEndian<std::uint32_t>(bytes);
    // A prefix outside [FixedBodySize, MaxBody] is rejected at once rather than waited for.
    if (bodySize < std::uint32_t(DdeWire::FixedBodySize) || bodySize > std::uint32_t(DdeWire::MaxBody))
        return DdeDecodeResult::Malformed;
    // The subtraction cannot go negative because the header size was checked above.
    if (std::uint32_t(buffer.size() - DdeWire::HeaderSize) < bodySize)
        return DdeDecodeResult::NeedMore;

    const unsigned char *body = bytes + DdeWire::HeaderSize;
    const unsigned char *end = body + bodySize;
    DdeFrame decoded;
    decoded.kind = DdeFrameKind(body[0]);
    decoded.serial = qFromLittleEndian<std::uint32_t>(body + 1);
    decoded.format = qFromLittleEndian<std::uint32_t>(body + 5);
    const unsigned char *cursor = body + 9;
    const int formatNameSize = *cursor++;
    // The extra 1 reserves the name-length byte that follows the format name.
    if (end - cursor < formatNameSize + 1)
        return DdeDecodeResult::Malformed;
    decoded.formatName = QByteArray(reinterpret_cast<const char *>(cursor), formatNameSize);
    cursor += formatNameSize;
    const int nameSize = *cursor++;
    if (end - cursor < nameSize)
        return DdeDecodeResult::Malformed;
    decoded.name = QByteArray(reinterpret_cast<const char *>(cursor), nameSize);
    cursor += nameSize;
    // The data is whatever remains up to the end of the body, possibly nothing.
    decoded.data = QByteArray(reinterpret_cast<const char *>(cursor), int(end - cursor));
    if (!validFrame(decoded))
        return DdeDecodeResult::Malformed;

    // On NeedMore or Malformed the buffer is left untouched; only a valid frame is consumed, so
    // retrying after Malformed makes no progress.
    buffer.remove(0, DdeWire::HeaderSize + int(bodySize));
    *frame = decoded;
    return DdeDecodeResult::Frame;
}
