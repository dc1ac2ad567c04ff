/*
 * Table tests of the frame helpers against the wire format #<n>#field#...#$#, where n counts the
 * bytes after the #<n> prefix: #5#S#$# is 7 bytes with n = 5. encodeFrame and wrapBody build
 * frames, frameSize reads the header, and checkFrame judges a whole frame. splitFields cuts a
 * frame into tokens, and receiveFrame gathers one frame from a socket.
 */
#include "caselabel.h"
#include "connection.h"
#include "frame.h"
#include "protocol.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct EncodeCase
{
    std::string label;
    std::vector<std::string> fields;
    std::string frame;
};

class EncodeFrameTest : public testing::TestWithParam<EncodeCase>
{};

TEST_P(EncodeFrameTest, BuildsTheFrame)
{
    std::vector<const char *> fields;
    for (const auto &field : GetParam().fields)
        fields.push_back(field.c_str());
    char out[MAX_MESSAGE + 1];
    // The returned length must equal the whole frame's size: 19 for masterHello, whose header says
    // 16 after the 3-byte #16 prefix.
    const int length = encodeFrame(out, sizeof out, fields.data(), static_cast<int>(fields.size()));
    ASSERT_EQ(length, static_cast<int>(GetParam().frame.size()));
    EXPECT_EQ(std::string(out, static_cast<size_t>(length)), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EncodeFrameTest,
    testing::Values(EncodeCase{"slaveHello", {"S"}, "#5#S#$#"},
                    EncodeCase{"masterHello", {"M", "alpha", "5000"}, "#16#M#alpha#5000#$#"},
                    EncodeCase{"reply", {"FAILURE"}, "#11#FAILURE#$#"},
                    EncodeCase{"endActivation", {"A", "0", " ", " ", " ", "0", "0", "0", "0", "0"},
                               END_ACTIVATION},
                    EncodeCase{"noFields", {}, "#3#$#"}),
    CaseLabel());

TEST(EncodeFrame, RefusesWhatDoesNotFit)
{
    // A single field of MAX_MESSAGE bytes cannot fit once the header and the closing #$# are
    // added.
    const std::string big(MAX_MESSAGE, 'x');
    const char *fields[] = {big.c_str()};
    char out[MAX_MESSAGE + 1];
    EXPECT_EQ(encodeFrame(out, sizeof out, fields, 1), -1);
    char small[6];
    // Once wrapped with its header, the 6-byte body is longer than the 6-byte buffer.
    EXPECT_EQ(wrapBody(small, sizeof small, "#OK#$#"), -1);
}

struct SizeCase
{
    std::string label;
    std::string bytes;
    int size;
};

class FrameSizeTest : public testing::TestWithParam<SizeCase>
{};

TEST_P(FrameSizeTest, ReadsTheHeader)
{
    EXPECT_EQ(frameSize(GetParam().bytes.data(), GetParam().bytes.size()), GetParam().size);
}

// frameSize gives 0 while the header is unfinished, the whole frame's size once #<digits># is
// seen, and -1 when the frame cannot be valid. For example, #4090# gives 4090 + 5 = 4095, while
// 4091 or five digits are refused, as is a length under 3, which is too short for the closing #$#.
INSTANTIATE_TEST_SUITE_P(
    Headers, FrameSizeTest,
    testing::Values(SizeCase{"nothingYet", "", 0}, SizeCase{"onlyHash", "#", 0}, SizeCase{"digitsOpen", "#12", 0},
                    SizeCase{"complete", "#6#", 8}, SizeCase{"largest", "#4090#", 4095},
                    SizeCase{"oneTooLong", "#4091#", -1}, SizeCase{"fiveDigits", "#10000", -1},
                    SizeCase{"noDigits", "##", -1}, SizeCase{"letter", "#1x", -1},
                    SizeCase{"noLeadingHash", "6#OK", -1}, SizeCase{"shorterThanClosing", "#2#", -1}),
    CaseLabel());

struct CheckCase
{
    std::string label;
    std::string bytes;
    bool whole;
};

class CheckFrameTest : public testing::TestWithParam<CheckCase>
{};

TEST_P(CheckFrameTest, AcceptsOnlyWholeFrames)
{
    EXPECT_EQ(checkFrame(GetParam().bytes.data(), GetParam().bytes.size()) == 0, GetParam().whole);
}

// A whole frame needs a header length that matches its bytes, the closing #$#, and no NUL inside.
INSTANTIATE_TEST_SUITE_P(Bodies, CheckFrameTest,
                         testing::Values(CheckCase{"ok", "#6#OK#$#", true}, CheckCase{"closingOnly", "#3#$#", true},
                                         CheckCase{"noClosing", "#6#OK#OK", false},
                                         CheckCase{"lengthDisagrees", "#7#OK#$#", false},
                                         CheckCase{"nul", std::string("#6#O\0#$#", 8), false}),
                         CaseLabel());

struct SplitCase
{
    std::string label;
    std::string text;
    std::vector<std::string> tokens;
};

class SplitFieldsTest : public testing::TestWithParam<SplitCase>
{};

TEST_P(SplitFieldsTest, Tokens)
{
    std::string text = GetParam().text;
    char *tokens[16];
    const int count = splitFields(text.data(), tokens, 16);
    EXPECT_EQ(std::vector<std::string>(tokens, tokens + count), GetParam().tokens);
}

// Tokens are split at each hash, with empty ones dropped. Only a closing $ is dropped: one in the
// middle stays, and an unclosed text keeps its last token.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitFieldsTest,
    testing::Values(SplitCase{"reply", "#6#OK#$#", {"6", "OK"}},
                    SplitCase{"emptyFieldVanishes", "#9#R##5#x#$#", {"9", "R", "5", "x"}},
                    SplitCase{"dollarIsNoField", "#5#S#$#", {"5", "S"}},
                    SplitCase{"dollarInsideStays", "#7#$#a#$#", {"7", "$", "a"}},
                    SplitCase{"blankField", "#23#A#0# # # #0#0#0#0#0#$#",
                              {"23", "A", "0", " ", " ", " ", "0", "0", "0", "0", "0"}},
                    SplitCase{"unclosed", "#4#a#b", {"4", "a", "b"}}),
    CaseLabel());

TEST(SplitFields, StopsAtTheTableSize)
{
    std::string text = "#9#a#b#c#d#$#";
    char *tokens[3];
    // With room for 3, only 9, a and b are taken, and the count is 3.
    EXPECT_EQ(splitFields(text.data(), tokens, 3), 3);
    EXPECT_STREQ(tokens[2], "b");
}

// receiveFrame over a socket pair, the writer closing its end after the listed writes.
struct ReceiveCase
{
    std::string label;
    std::vector<std::string> writes;
    int result;
    std::string text;
};

class ReceiveFrameTest : public testing::TestWithParam<ReceiveCase>
{};

TEST_P(ReceiveFrameTest, GathersOneFrame)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    for (const auto &piece : GetParam().writes)
        ASSERT_EQ(write(pair[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    // Shutting the writer makes the reader see end of file after the listed bytes, so cut-short
    // cases end instead of waiting under NO_TIME_LIMIT.
    ASSERT_EQ(shutdown(pair[1], SHUT_WR), 0);
    char buffer[MAX_MESSAGE + 1];
    const int result = receiveFrame(pair[0], buffer, NO_TIME_LIMIT);
    EXPECT_EQ(result, GetParam().result);
    // The text is compared as a C string, so a received frame comes back terminated; only frames
    // with a positive result are checked.
    if (result > 0) {
        EXPECT_EQ(std::string(buffer), GetParam().text);
    }
    close(pair[0]);
    close(pair[1]);
}

// leavesTheNextFrame returns only the first frame's 8 bytes. closedAtOnce gives 0 for a close
// before any byte, while a close in the middle of a frame gives FRAME_REFUSED.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReceiveFrameTest,
    testing::Values(ReceiveCase{"whole", {"#6#OK#$#"}, 8, "#6#OK#$#"},
                    ReceiveCase{"inPieces", {"#1", "1#FAIL", "URE#", "$#"}, 14, "#11#FAILURE#$#"},
                    ReceiveCase{"leavesTheNextFrame", {"#6#OK#$##9#ERROR#$#"}, 8, "#6#OK#$#"},
                    ReceiveCase{"largest", {"#4090#" + std::string(4086, 'x') + "#$#"}, 4095,
                                "#4090#" + std::string(4086, 'x') + "#$#"},
                    ReceiveCase{"closedAtOnce", {}, 0, ""},
                    ReceiveCase{"cutShort", {"#11#FAIL"}, FRAME_REFUSED, ""},
                    ReceiveCase{"tooLong", {"#4091#" + std::string(4087, 'x') + "#$#"}, FRAME_REFUSED, ""},
                    ReceiveCase{"notClosed", {"#6#OK#OK"}, FRAME_REFUSED, ""},
                    ReceiveCase{"garbage", {"hello"}, FRAME_REFUSED, ""}),
    CaseLabel());

TEST(ReceiveFrame, AFrameThatStallsIsRefusedAtTheTimeLimit)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The writer stays open, so only the time limit of 1 ends the wait for the missing bytes.
    const std::string piece = "#11#FAIL";
    ASSERT_EQ(write(pair[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    char buffer[MAX_MESSAGE + 1];
    EXPECT_EQ(receiveFrame(pair[0], buffer, 1), FRAME_REFUSED);
    close(pair[0]);
    close(pair[1]);
}

} // namespace
