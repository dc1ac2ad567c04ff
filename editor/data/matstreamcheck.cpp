#include "matstreamcheck.h"

#include <zlib.h>

#include <algorithm>

namespace {

// Two keep ahead of matio, which takes longer to read a variable than one
// thread takes to inflate it.
const size_t checkerLimit = 2;

// Whether `compressed` inflates to one whole stream of `needed` bytes (any
// length for 0) that passes its checksum, followed by nothing but padding.
bool inflatesWhole(const uchar *compressed, qint64 length, qint64 needed)
{
    z_stream stream{};
    // Without the memory to check, matio is left to read what it can.
    if (inflateInit(&stream) != Z_OK)
        return true;
    Bytef scratch[1 << 16];
    qint64 produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.avail_in == 0) {
            if (length == 0)
                break;
            const uInt part = uInt(std::min<qint64>(length, qint64(1) << 30));
            stream.next_in = const_cast<uchar *>(compressed);
            stream.avail_in = part;
            compressed += part;
            length -= part;
        }
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        result = inflate(&stream, Z_NO_FLUSH);
        produced += qint64(sizeof scratch - stream.avail_out);
        // It asks for more input than the part given so far.
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            result = Z_OK;
    }
    const auto isPadding = [](const uchar *bytes, qint64 count) {
        return std::all_of(bytes, bytes + count, [](uchar byte) { return byte == 0; });
    };
    const bool endsWhole = result == Z_STREAM_END && (needed == 0 || produced == needed)
        && isPadding(stream.next_in, stream.avail_in) && isPadding(compressed, length);
    inflateEnd(&stream);
    return endsWhole;
}

} // namespace

MatStreamCheck::MatStreamCheck(std::shared_ptr<const void> mapping, std::vector<Stream> streams)
    : m_mapping(std::move(mapping))
    , m_streams(std::move(streams))
    , m_states(m_streams.size(), Unchecked)
{
    const size_t checkers = std::min(checkerLimit, m_streams.size());
    for (size_t i = 0; i < checkers; ++i)
        m_checkers.emplace_back(&MatStreamCheck::checkInOrder, this);
}

MatStreamCheck::~MatStreamCheck()
{
    m_stopping = true;
    for (std::thread &checker : m_checkers)
        checker.join();
}

const MatFileExtent::Variable *MatStreamCheck::damaged(qint64 index) const
{
    const auto at = std::lower_bound(m_streams.begin(), m_streams.end(), index,
                                     [](const Stream &stream, qint64 i) { return stream.variable.index < i; });
    if (at == m_streams.end() || at->variable.index != index)
        return nullptr;
    const size_t position = size_t(at - m_streams.begin());
    std::unique_lock<std::mutex> lock(m_mutex);
    m_checked.wait(lock, [&] { return m_states[position] != Unchecked; });
    return m_states[position] == Damaged ? &at->variable : nullptr;
}

void MatStreamCheck::checkInOrder()
{
    for (size_t position = m_next++; position < m_streams.size() && !m_stopping; position = m_next++) {
        const Stream &stream = m_streams[position];
        const bool whole = inflatesWhole(stream.bytes, stream.length, stream.inflatedLength);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states[position] = whole ? Whole : Damaged;
        }
        m_checked.notify_all();
    }
}
