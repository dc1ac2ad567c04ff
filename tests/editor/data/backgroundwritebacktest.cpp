/*
 * Tests BackgroundWriteback on a raw descriptor. The fixture makes either a pipe or a regular file
 * three pieces long. start is called for three consecutive one-piece ranges, and then finish and
 * error must both give the errno of the first failure, or 0 when there is none. A second test
 * shows that error() reports a failure before finish is ever called.
 */
#include "backgroundwriteback.h"
#include "caselabel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// 1 << 20 is 1 MiB per piece, so the written file is 3 MiB.
constexpr off_t pieceBytes = 1 << 20;
constexpr int pieces = 3;

struct WritebackCase
{
    std::string label;
    // Whether the descriptor is a pipe rather than a regular file.
    bool pipe;
    off_t firstOffset;
    int expectedError;
};

// The pipe and the negative offset fail on the first range only; the ranges after it are in range,
// so the expected code is that first failure.
const WritebackCase writebackCases[] = {
    {"WrittenFile", false, 0, 0},
    {"Pipe", true, 0, ESPIPE},
    {"NegativeOffset", false, -pieceBytes, EINVAL},
};

class BackgroundWritebackTest : public testing::TestWithParam<WritebackCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().pipe) {
            // On a pipe, ends[0] is the read end and ends[1] the write end given to the writer;
            // TearDown closes both.
            ASSERT_EQ(::pipe(ends), 0) << std::strerror(errno);
            return;
        }
        ASSERT_TRUE(folder.isValid());
        const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("written")));
        // A file uses only ends[1]; ends[0] stays -1, and TearDown skips it.
        ends[1] = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(ends[1], 0) << std::strerror(errno);
        const std::vector<char> bytes(size_t(pieceBytes) * pieces, 'v');
        // The whole 3 MiB is written, so every started range covers real data.
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    void TearDown() override
    {
        for (int end : ends) {
            if (end >= 0)
                ::close(end);
        }
    }

    QTemporaryDir folder;
    int ends[2] = {-1, -1};
};

TEST_P(BackgroundWritebackTest, FinishReportsTheFirstFailure)
{
    const WritebackCase &row = GetParam();
    BackgroundWriteback writeback(ends[1]);
    writeback.start(row.firstOffset, pieceBytes);
    for (int piece = 1; piece < pieces; ++piece)
        writeback.start(piece * pieceBytes, pieceBytes);
    // strerror of the expected code makes a mismatch readable.
    EXPECT_EQ(writeback.finish(), row.expectedError) << std::strerror(row.expectedError);
    EXPECT_EQ(writeback.error(), row.expectedError);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, BackgroundWritebackTest, testing::ValuesIn(writebackCases), CaseLabel());

// The writer stops at a failure it learns of while it writes on.
TEST(BackgroundWriteback, AFailureShowsBeforeTheFinish)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0) << std::strerror(errno);
    {
        BackgroundWriteback writeback(ends[1]);
        writeback.start(0, pieceBytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 10 ms for up to 60 s and stops as soon as error() turns non-zero, without
        // calling finish.
        while (writeback.error() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(writeback.error(), ESPIPE);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace
