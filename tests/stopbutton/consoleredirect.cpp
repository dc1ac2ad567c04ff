/*
 * Swaps file descriptors 0 and 1 for anonymous temporary files while the object lives. The input
 * file is filled and rewound before the swap. The output file descriptor is kept, so output() can
 * rewind it and read back everything written so far. The destructor flushes, puts the saved
 * descriptors back and drops stdin's stale buffer.
 */
#include "consoleredirect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdio_ext.h>
#include <unistd.h>

namespace {

int tempFile(const std::string &content)
{
    char path[] = "/tmp/consoleXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // Unlinked at once, so the file disappears when its last descriptor closes.
    unlink(path);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // Rewound so that reading starts at the text just written.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}

ConsoleRedirect::ConsoleRedirect(const std::string &input)
{
    // Flushed first, so that earlier buffered output still reaches the real standard output.
    std::fflush(stdout);
    savedIn = dup(STDIN_FILENO);
    savedOut = dup(STDOUT_FILENO);
    int inFd = tempFile(input);
    outFd = tempFile("");
    dup2(inFd, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    close(inFd);
    // Drops any input stdio buffered from the old standard input, and clearerr resets an earlier
    // end-of-file.
    __fpurge(stdin);
    clearerr(stdin);
}

ConsoleRedirect::~ConsoleRedirect()
{
    // Flushed while standard output is still the temporary file, so nothing buffered leaks to the
    // real one.
    std::fflush(stdout);
    dup2(savedIn, STDIN_FILENO);
    dup2(savedOut, STDOUT_FILENO);
    close(savedIn);
    close(savedOut);
    close(outFd);
    __fpurge(stdin);
    clearerr(stdin);
}

std::string ConsoleRedirect::output()
{
    // Flushed first, so that text still buffered by stdio is included.
    std::fflush(stdout);
    std::string text;
    char buffer[256];
    ssize_t n;
    // Descriptor 1 shares this file offset. After the read the offset is back at the end, so later
    // output is appended.
    lseek(outFd, 0, SEEK_SET);
    while ((n = read(outFd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}
