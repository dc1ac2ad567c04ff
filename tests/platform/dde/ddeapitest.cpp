/*
 * Checks the DDE API calls of one instance at a time: string handles, data handles, registered
 * clipboard formats, argument checks, thread affinity, and where DdeNameService puts its service
 * sockets. Each fixture case opens an instance in SetUp, with a callback that answers nothing, and
 * closes it in TearDown. Refused calls are checked through DdeGetLastError. The cases show that it
 * reports an error once and then reports no error.
 */
#include "caselabel.h"
#include "ddeservicesocket.h"
#include "ddetestsupport.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace {

// Callback that returns no data for any transaction.
HDDEDATA ignoreAll(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

class DdeApiTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(DdeInitializeA(&id, ignoreAll, MF_ERRORS, 0), DMLERR_NO_ERROR); }
    void TearDown() override { DdeUninitialize(id); }

    QByteArray query(HSZ handle, DWORD size)
    {
        // The buffer gets one spare byte beyond the size passed, filled with '#', so a write past
        // that size would show.
        QByteArray buffer(int(size) + 1, '#');
        const DWORD length = DdeQueryStringA(id, handle, buffer.data(), size, CP_WINANSI);
        // The suffix is "|0" when a zero follows the copied text and "|-" otherwise. For example,
        // size 4 on "abcdef" returns length 3, and buffer[3] is zero, giving "abc|0".
        return buffer.left(int(length)) + (size > 0 && buffer[int(length)] == '\0' ? "|0" : "|-");
    }

    DWORD id = 0;
};

TEST_F(DdeApiTest, StringHandlesAreSharedPerTextAndLiveUntilTheLastFree)
{
    const HSZ first = DdeCreateStringHandleA(id, "corvane", CP_WINANSI);
    const HSZ second = DdeCreateStringHandleA(id, "corvane", CP_WINANSI);
    const HSZ other = DdeCreateStringHandleA(id, "Corvane", CP_WINANSI);
    ASSERT_NE(first, nullptr);
    // Equal text yields the same handle. The comparison is case-sensitive, since "Corvane" gets a
    // different one.
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    // Two creations count as two references. After one free the text can still be read, and after
    // the second free a further free fails.
    EXPECT_TRUE(DdeFreeStringHandle(id, first));
    EXPECT_EQ(query(second, 128), QByteArray("corvane|0"));
    EXPECT_TRUE(DdeFreeStringHandle(id, second));
    EXPECT_FALSE(DdeFreeStringHandle(id, first));
    EXPECT_EQ(DdeGetLastError(id), DMLERR_INVALIDPARAMETER);
    // The error is reported once, so the next call finds none.
    EXPECT_EQ(DdeGetLastError(id), DMLERR_NO_ERROR);
    // A freed handle gives length 0 and sets the parameter error again.
    EXPECT_EQ(DdeQueryStringA(id, first, nullptr, 0, CP_WINANSI), 0u);
    EXPECT_EQ(DdeGetLastError(id), DMLERR_INVALIDPARAMETER);
}

TEST_F(DdeApiTest, QueryStringStaysInsideTheBufferAndEndsItWithZero)
{
    const HSZ handle = DdeCreateStringHandleA(id, "abcdef", CP_WINANSI);
    // With no buffer, the call returns the text's length without the terminating zero.
    EXPECT_EQ(DdeQueryStringA(id, handle, nullptr, 0, CP_WINANSI), 6u);
    EXPECT_EQ(query(handle, 7), QByteArray("abcdef|0"));
    // The size counts the terminator: 4 bytes hold 3 characters and the zero, and size 1 holds
    // only the zero.
    EXPECT_EQ(query(handle, 4), QByteArray("abc|0"));
    EXPECT_EQ(query(handle, 1), QByteArray("|0"));
    char untouched[1] = {'#'};
    // Size 0 with a real buffer still reports the length and writes nothing.
    EXPECT_EQ(DdeQueryStringA(id, handle, untouched, 0, CP_WINANSI), 6u);
    EXPECT_EQ(untouched[0], '#');
    DdeFreeStringHandle(id, handle);
}

TEST_F(DdeApiTest, StringHandleCreationRefusesBadArguments)
{
    // DDE_MAX_STRING characters are the longest text accepted; one character more is refused.
    const QByteArray longest(int(DDE_MAX_STRING), 'x');
    const HSZ handle = DdeCreateStringHandleA(id, longest.constData(), CP_WINANSI);
    EXPECT_NE(handle, nullptr);
    DdeFreeStringHandle(id, handle);
    EXPECT_EQ(DdeCreateStringHandleA(id, (longest + "x").constData(), CP_WINANSI), nullptr);
    EXPECT_EQ(DdeCreateStringHandleA(id, nullptr, CP_WINANSI), nullptr);
    // A code page of 65001 is refused too. The last-error check below belongs to this call alone.
    EXPECT_EQ(DdeCreateStringHandleA(id, "x", 65001), nullptr);
    EXPECT_EQ(DdeGetLastError(id), DMLERR_INVALIDPARAMETER);
    // An instance id that was never initialized reports its error under that same id.
    EXPECT_EQ(DdeCreateStringHandleA(id + 1000, "x", CP_WINANSI), nullptr);
    EXPECT_EQ(DdeGetLastError(id + 1000), DMLERR_DLL_NOT_INITIALIZED);
}

TEST_F(DdeApiTest, DataHandleHoldsItsBytesAfterTheOffsetUntilFreed)
{
    const BYTE bytes[] = {1, 2, 3};
    // Offset 2 leaves two zero bytes before the copied data, so the handle holds 5 bytes: 0, 0, 1,
    // 2, 3.
    const HDDEDATA handle = DdeCreateDataHandle(id, bytes, 3, 2, nullptr, CF_TEXT, 0);
    ASSERT_NE(handle, nullptr);
    DWORD size = 0;
    const LPBYTE data = DdeAccessData(handle, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(data), int(size)), QByteArray("\0\0\1\2\3", 5));
    EXPECT_TRUE(DdeUnaccessData(handle));
    // Unaccess and free each succeed only once, and the handle cannot be reached after it is
    // freed.
    EXPECT_FALSE(DdeUnaccessData(handle));
    EXPECT_TRUE(DdeFreeDataHandle(handle));
    EXPECT_FALSE(DdeFreeDataHandle(handle));
    EXPECT_EQ(DdeAccessData(handle, &size), nullptr);
}

// One row of the size table: the bytes to copy, the offset before them, whether a source pointer
// is passed, the flags, and whether a handle should come back.
struct DataCase
{
    std::string label;
    DWORD size;
    DWORD offset;
    bool source;
    UINT flags;
    bool created;
};

class DdeDataLimitTest : public DdeApiTest, public testing::WithParamInterface<DataCase>
{
};

TEST_P(DdeDataLimitTest, SizeAndArgumentsAreChecked)
{
    const DataCase &row = GetParam();
    const QByteArray source(int(row.size), 'x');
    // Without a source the pointer is null. That is allowed only when the size is 0, as the
    // "Empty" row shows against "BytesWithoutSource".
    const HDDEDATA handle = DdeCreateDataHandle(id, row.source ? reinterpret_cast<const BYTE *>(source.constData()) : nullptr,
                                                row.size, row.offset, nullptr, CF_TEXT, row.flags);
    EXPECT_EQ(handle != nullptr, row.created);
    if (handle) {
        DWORD size = 0;
        EXPECT_NE(DdeAccessData(handle, &size), nullptr);
        // The accessible size is the data plus the offset. For example, DDE_MAX_DATA - 8 bytes at
        // offset 8 give exactly DDE_MAX_DATA.
        EXPECT_EQ(size, row.size + row.offset);
        DdeFreeDataHandle(handle);
    } else {
        EXPECT_EQ(DdeGetLastError(id), DMLERR_INVALIDPARAMETER);
    }
}

// Offset and size together must stay within DDE_MAX_DATA. 16 bytes at offset DDE_MAX_DATA - 8 end
// 8 bytes past the limit. Offset 0xFFFFFFF8 plus 16 wraps a 32-bit sum round to 8, and that must
// still be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DdeDataLimitTest,
    testing::Values(DataCase{"Empty", 0, 0, false, 0, true}, DataCase{"Largest", DDE_MAX_DATA, 0, true, 0, true},
                    DataCase{"LargestWithOffset", DDE_MAX_DATA - 8, 8, true, 0, true},
                    DataCase{"TooLarge", DDE_MAX_DATA + 1, 0, true, 0, false},
                    DataCase{"OffsetPastTheLimit", 16, DDE_MAX_DATA - 8, true, 0, false},
                    DataCase{"OffsetThatWrapsAround", 16, 0xFFFFFFF8u, true, 0, false},
                    DataCase{"BytesWithoutSource", 4, 0, false, 0, false},
                    DataCase{"UnknownFlags", 4, 0, true, 1, false}),
    CaseLabel());

TEST_F(DdeApiTest, RegisteredFormatsAreNumberedOncePerNameFromC000)
{
    // Registered formats take numbers from 0xC000 upward. The same name gives the same number, and
    // names are compared case-sensitively.
    const UINT format = RegisterClipboardFormatA("XlTable");
    EXPECT_GE(format, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("XlTable"), format);
    EXPECT_NE(RegisterClipboardFormatA("xltable"), format);
    char name[64];
    EXPECT_EQ(GetClipboardFormatNameA(format, name, sizeof name), 7);
    EXPECT_STREQ(name, "XlTable");
    // A buffer of 3 holds two characters and the zero, and the return value counts only the copied
    // characters.
    EXPECT_EQ(GetClipboardFormatNameA(format, name, 3), 2);
    EXPECT_STREQ(name, "Xl");
    // CF_TEXT and an unregistered number both have no name, so 0 comes back.
    EXPECT_EQ(GetClipboardFormatNameA(CF_TEXT, name, sizeof name), 0);
    EXPECT_EQ(GetClipboardFormatNameA(0xFFFF, name, sizeof name), 0);
    // An empty name and a 64-character name are both refused with 0.
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(QByteArray(64, 'n').constData()), 0u);
}

TEST_F(DdeApiTest, InitializeRefusesBadArguments)
{
    DWORD other = 0;
    // Each of these is refused: no callback, unknown flag bits, an id that is already nonzero on
    // entry, and a null id pointer.
    EXPECT_EQ(DdeInitializeA(&other, nullptr, 0, 0), DMLERR_INVALIDPARAMETER);
    EXPECT_EQ(DdeInitializeA(&other, ignoreAll, 0x80000000u, 0), DMLERR_INVALIDPARAMETER);
    other = id;
    EXPECT_EQ(DdeInitializeA(&other, ignoreAll, 0, 0), DMLERR_INVALIDPARAMETER);
    EXPECT_EQ(DdeInitializeA(nullptr, ignoreAll, 0, 0), DMLERR_INVALIDPARAMETER);
}

TEST_F(DdeApiTest, InstanceAnswersOnlyOnItsOwnThread)
{
    const HSZ handle = DdeCreateStringHandleA(id, "item", CP_WINANSI);
    const HDDEDATA data = DdeCreateDataHandle(id, nullptr, 0, 0, nullptr, CF_TEXT, 0);
    HSZ created = nullptr;
    DWORD length = 1;
    UINT error = 0;
    BOOL freed = TRUE;
    // Calls from a thread other than the instance's own fail with DMLERR_DLL_USAGE and leave the
    // handles intact. The owner thread can therefore still free the data afterwards.
    std::thread([&] {
        created = DdeCreateStringHandleA(id, "x", CP_WINANSI);
        length = DdeQueryStringA(id, handle, nullptr, 0, CP_WINANSI);
        error = DdeGetLastError(id);
        freed = DdeFreeDataHandle(data);
    }).join();
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(error, DMLERR_DLL_USAGE);
    EXPECT_FALSE(freed);
    EXPECT_TRUE(DdeFreeDataHandle(data));
    DdeFreeStringHandle(id, handle);
}

TEST(DdeInitializeTest, ThreadWithoutEventDispatcherIsRefused)
{
    UINT result = 0;
    std::thread([&] {
        DWORD id = 0;
        // A bare std::thread runs no event dispatcher, so the instance is refused there.
        result = DdeInitializeA(&id, ignoreAll, 0, 0);
    }).join();
    EXPECT_EQ(result, DMLERR_DLL_USAGE);
}

TEST_F(DdeApiTest, ServiceSocketLivesInThePrivateFolderWhateverItsName)
{
    // A service name with slashes, dots and a space becomes one percent-encoded file name directly
    // inside the folder.
    const HSZ service = DdeCreateStringHandleA(id, "../x/y z", CP_WINANSI);
    ASSERT_TRUE(DdeNameService(id, service, nullptr, DNS_REGISTER));
    const QString folder = QString::fromLocal8Bit(testRuntimeFolder() + "/dde");
    EXPECT_TRUE(QFileInfo::exists(folder + "/%2E%2E%2Fx%2Fy%20z"));
    // The folder must be neither readable nor enterable by group or others.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::ExeGroup),
              QFile::Permissions());
    ASSERT_TRUE(DdeNameService(id, service, nullptr, DNS_UNREGISTER));
    EXPECT_FALSE(QFileInfo::exists(folder + "/%2E%2E%2Fx%2Fy%20z"));
    // Unregistering a name that is no longer registered fails.
    EXPECT_FALSE(DdeNameService(id, service, nullptr, DNS_UNREGISTER));
    DdeFreeStringHandle(id, service);
}

TEST_F(DdeApiTest, FolderOthersMayEnterIsNotUsed)
{
    const QByteArray folder = testRuntimeFolder() + "/dde";
    QDir().mkpath(QString::fromLocal8Bit(folder));
    // Opening the folder to others must make the layer avoid it.
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    // The other cases of this process share the folder.
    auto restore = qScopeGuard([&folder] { ::chmod(folder.constData(), 0700); });
    const HSZ service = DdeCreateStringHandleA(id, "corvane", CP_WINANSI);
    EXPECT_TRUE(DdeNameService(id, service, nullptr, DNS_REGISTER));
    const QByteArray used = ddeServiceFolder(false).path;
    // The folder really used must be a sibling named after the refused one plus a dot. The socket
    // must appear there and not in the refused folder.
    EXPECT_TRUE(used.startsWith(folder + ".")) << used.constData();
    EXPECT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(used + "/corvane")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(folder + "/corvane")));
    DdeFreeStringHandle(id, service);
}

TEST_F(DdeApiTest, OneProcessCannotRegisterANameTwice)
{
    const HSZ service = DdeCreateStringHandleA(id, "twice", CP_WINANSI);
    ASSERT_TRUE(DdeNameService(id, service, nullptr, DNS_REGISTER));
    // A repeat by the same instance succeeds. A second instance in the same process is refused
    // with DMLERR_BUSY.
    EXPECT_TRUE(DdeNameService(id, service, nullptr, DNS_REGISTER));
    DWORD other = 0;
    ASSERT_EQ(DdeInitializeA(&other, ignoreAll, 0, 0), DMLERR_NO_ERROR);
    const HSZ again = DdeCreateStringHandleA(other, "twice", CP_WINANSI);
    EXPECT_FALSE(DdeNameService(other, again, nullptr, DNS_REGISTER));
    EXPECT_EQ(DdeGetLastError(other), DMLERR_BUSY);
    DdeUninitialize(other);
    DdeFreeStringHandle(id, service);
}

} // namespace
