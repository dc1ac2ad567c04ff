/*
 * Tests the DDE frame codec. Frames from encodeDdeFrame must decode back field by field, and every
 * shorter prefix must report NeedMore without consuming anything. Frames beyond the limits must
 * encode to nothing. Each entry of the badFrames table must either decode whole or be reported
 * Malformed.
 */
#include "badframes.h"
#include "caselabel.h"
#include "ddeframe.h"

#include <gtest/gtest.h>

namespace {

struct GoodFrame
{
    std::string label;
    DdeFrame frame;
};

// Builds a frame with a fixed serial whose four bytes all differ, so a decoded serial with its
// bytes reordered would not compare equal. The format defaults to 1 and formatName to empty.
DdeFrame frame(DdeFrameKind kind, const QByteArray &name, const QByteArray &data, quint32 format = 1,
               const QByteArray &formatName = {})
{
    DdeFrame made;
    made.kind = kind;
    made.serial = 0xA1B2C3D4;
    made.format = format;
    made.formatName = formatName;
    made.name = name;
    made.data = data;
    return made;
}

class DdeFrameRoundTrip : public testing::TestWithParam<GoodFrame>
{
};

TEST_P(DdeFrameRoundTrip, DecodesWhatWasEncodedAndNotBeforeItIsWhole)
{
    const DdeFrame &original = GetParam().frame;
    const QByteArray bytes = encodeDdeFrame(original);
    ASSERT_FALSE(bytes.isEmpty());
    // Every cut through the header and the name fields, and the last byte missing.
    for (int size = 0; size < bytes.size(); size = size < 400 ? size + 1 : qMax(size + 1, bytes.size() - 1)) {
        QByteArray partial = bytes.left(size);
        DdeFrame decoded;
        ASSERT_EQ(decodeDdeFrame(partial, &decoded), DdeDecodeResult::NeedMore) << "after " << size << " bytes";
        // A NeedMore result must leave the buffer exactly as it was passed in.
        ASSERT_EQ(partial.size(), size);
    }
    // Trailing bytes after a complete frame must survive decoding, proving that only the frame's
    // own bytes are removed.
    QByteArray buffer = bytes + "rest";
    DdeFrame decoded;
    ASSERT_EQ(decodeDdeFrame(buffer, &decoded), DdeDecodeResult::Frame);
    EXPECT_EQ(buffer, QByteArray("rest"));
    EXPECT_EQ(decoded.kind, original.kind);
    EXPECT_EQ(decoded.serial, original.serial);
    EXPECT_EQ(decoded.format, original.format);
    EXPECT_EQ(decoded.formatName, original.formatName);
    EXPECT_EQ(decoded.name, original.name);
    EXPECT_EQ(decoded.data, original.data);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DdeFrameRoundTrip,
    testing::Values(GoodFrame{"ConnectWithEmptyTopic", frame(DdeFrameKind::Connect, {}, "corvane", 0)},
                    GoodFrame{"RequestInRegisteredFormat", frame(DdeFrameKind::Request, "value", {}, 0, "XlTable")},
                    GoodFrame{"PokeOfLargestData",
                              frame(DdeFrameKind::Poke, QByteArray(255, 'n'), QByteArray(65536, '\xff'))},
                    GoodFrame{"ExecuteWithZeroBytes", frame(DdeFrameKind::Execute, {}, QByteArray("run\0\0", 5), 0)},
                    GoodFrame{"AckWithoutData", frame(DdeFrameKind::Ack, {}, {}, 0)},
                    GoodFrame{"AdviseData", frame(DdeFrameKind::AdviseData, "time_", "0.25")}),
    CaseLabel());

struct Unencodable
{
    std::string label;
    DdeFrame frame;
};

class DdeFrameLimits : public testing::TestWithParam<Unencodable>
{
};

TEST_P(DdeFrameLimits, FrameOutsideTheLimitsIsNotEncoded)
{
    // An empty result is how encodeDdeFrame reports a frame it will not encode, which is also why
    // the round trip asserts non-empty bytes first.
    EXPECT_TRUE(encodeDdeFrame(GetParam().frame).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DdeFrameLimits,
    testing::Values(Unencodable{"NameTooLong", frame(DdeFrameKind::Request, QByteArray(256, 'n'), {})},
                    Unencodable{"DataTooLarge", frame(DdeFrameKind::Poke, "value", QByteArray(65537, '1'))},
                    Unencodable{"FormatNameTooLong", frame(DdeFrameKind::Request, "v", {}, 0, QByteArray(64, 'f'))},
                    Unencodable{"RegisteredNumberWithoutName", frame(DdeFrameKind::Request, "v", {}, 0xC001)},
                    Unencodable{"RequestWithData", frame(DdeFrameKind::Request, "v", "1")},
                    Unencodable{"UnknownKind", frame(DdeFrameKind(0), "v", {})}),
    CaseLabel());

class DdeBadFrame : public testing::TestWithParam<BadFrame>
{
};

TEST_P(DdeBadFrame, IsMalformedOrDecodedWhole)
{
    QByteArray buffer = GetParam().bytes;
    DdeFrame decoded;
    const DdeDecodeResult result = decodeDdeFrame(buffer, &decoded);
    // A decodable entry must be consumed to its last byte; for any other entry only Malformed is
    // accepted, not NeedMore.
    if (GetParam().decodable) {
        EXPECT_EQ(result, DdeDecodeResult::Frame);
        EXPECT_TRUE(buffer.isEmpty());
    } else {
        EXPECT_EQ(result, DdeDecodeResult::Malformed);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DdeBadFrame, testing::ValuesIn(badFrames()), CaseLabel());

} // namespace
