#pragma once

// Dynamic data exchange between processes of one user: services, conversations,
// requests, pokes, executes and advise loops, with the management calls' usual
// shapes. Each registered service listens on a Unix-domain socket in the user's
// runtime folder. An instance belongs to the thread that initialised it; every
// call on it is made there, and its callback runs there from the thread's Qt
// event loop, so that thread needs an event dispatcher (a QCoreApplication or
// a running QThread). Client transactions block with a bounded wait.

#include <cstdint>

using BYTE = unsigned char;
using LPBYTE = BYTE *;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using ULONG_PTR = std::uintptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct DdeStringHandle;
struct DdeDataHandle;
struct DdeConversationHandle;
struct CONVCONTEXT;
using HSZ = DdeStringHandle *;
using HDDEDATA = DdeDataHandle *;
using HCONV = DdeConversationHandle *;
using PCONVCONTEXT = CONVCONTEXT *;

// The callback's answer is a data handle, TRUE/FALSE or DDE_FACK, as the
// transaction type asks.
using PFNCALLBACK = HDDEDATA (*)(UINT uType, UINT uFmt, HCONV hconv, HSZ hsz1, HSZ hsz2, HDDEDATA hdata,
                                 ULONG_PTR dwData1, ULONG_PTR dwData2);

// Transaction types delivered to the callback (and, for the client ones,
// passed to DdeClientTransaction).
constexpr UINT XTYP_CONNECT = 0x0001;     // hsz1 topic, hsz2 service; answer TRUE to accept
constexpr UINT XTYP_WILDCONNECT = 0x0002; // never delivered: a client always names its service
constexpr UINT XTYP_DISCONNECT = 0x0003;
constexpr UINT XTYP_ADVSTART = 0x0004;    // answer TRUE to accept the link
constexpr UINT XTYP_ADVSTOP = 0x0005;
constexpr UINT XTYP_ADVREQ = 0x0006;      // answer the data handle to push; low word of dwData1: links still to ask, or CADV_LATEACK
constexpr UINT XTYP_ADVDATA = 0x0007;     // client side: advise data arrived
constexpr UINT XTYP_REQUEST = 0x0008;     // answer a data handle or none
constexpr UINT XTYP_POKE = 0x0009;        // answer DDE_FACK to accept
constexpr UINT XTYP_EXECUTE = 0x000A;     // answer DDE_FACK to accept
constexpr UINT XTYP_MONITOR = 0x000B;     // dwData2 MF_ERRORS: hdata holds a MONERRSTRUCT

// DdeInitializeA flags. The layer sends no registration or connect-confirm
// notifications, so the skip flags only state what the caller expects.
constexpr DWORD APPCLASS_STANDARD = 0x00000000;
constexpr DWORD CBF_SKIP_CONNECT_CONFIRMS = 0x00000001;
constexpr DWORD CBF_SKIP_REGISTRATIONS = 0x00000002;
constexpr DWORD CBF_SKIP_UNREGISTRATIONS = 0x00000004;
constexpr DWORD MF_ERRORS = 0x00000100;

// DdeNameService commands.
constexpr UINT DNS_REGISTER = 0x0001;
constexpr UINT DNS_UNREGISTER = 0x0002;

constexpr int CP_WINANSI = 1004;
constexpr UINT CF_TEXT = 1;
constexpr DWORD DDE_FACK = 0x8000;
// Low word of an XTYP_ADVREQ's dwData1 when the client has not taken the
// earlier data yet: the server should send nothing this time.
constexpr DWORD CADV_LATEACK = 0xFFFF;

// Error codes of DdeGetLastError and DdeInitializeA.
constexpr UINT DMLERR_NO_ERROR = 0;
constexpr UINT DMLERR_BUSY = 0x4001;              // another live server holds the service name
constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4002;
constexpr UINT DMLERR_DLL_USAGE = 0x4003;         // wrong thread, or no event dispatcher
constexpr UINT DMLERR_INVALIDPARAMETER = 0x4004;
constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x4005;
constexpr UINT DMLERR_NOTPROCESSED = 0x4006;      // the partner refused the transaction
constexpr UINT DMLERR_PROTOCOL = 0x4007;          // a partner sent a malformed or unexpected frame
constexpr UINT DMLERR_SERVER_DIED = 0x4008;
constexpr UINT DMLERR_SYS_ERROR = 0x4009;
constexpr UINT DMLERR_TIMEOUT = 0x400A;

// Monitor record of an XTYP_MONITOR with MF_ERRORS.
struct MONERRSTRUCT
{
    UINT cb;
    UINT wLastError;
    DWORD dwTime; // milliseconds of the monotonic clock
};

// Longest string handle text and largest transaction data.
constexpr DWORD DDE_MAX_STRING = 255;
constexpr DWORD DDE_MAX_DATA = 65536;

UINT DdeInitializeA(DWORD *pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes);
BOOL DdeUninitialize(DWORD idInst);
UINT DdeGetLastError(DWORD idInst);

HSZ DdeCreateStringHandleA(DWORD idInst, const char *psz, int iCodePage);
BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz);
DWORD DdeQueryStringA(DWORD idInst, HSZ hsz, char *psz, DWORD cchMax, int iCodePage);

HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ hsz2, UINT afCmd);
BOOL DdePostAdvise(DWORD idInst, HSZ hszTopic, HSZ hszItem);

HDDEDATA DdeCreateDataHandle(DWORD idInst, const BYTE *pSrc, DWORD cb, DWORD cbOff, HSZ hszItem, UINT wFmt,
                             UINT afCmd);
LPBYTE DdeAccessData(HDDEDATA hData, DWORD *pcbDataSize);
BOOL DdeUnaccessData(HDDEDATA hData);
BOOL DdeFreeDataHandle(HDDEDATA hData);

HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, PCONVCONTEXT pCC);
BOOL DdeDisconnect(HCONV hConv);
// XTYP_REQUEST answers a data handle the caller frees; the other types answer
// TRUE when the server acknowledged. *pdwResult gets DDE_FACK or 0.
HDDEDATA DdeClientTransaction(const BYTE *pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt, UINT wType,
                              DWORD dwTimeout, DWORD *pdwResult);

// Registered formats are process-wide numbers from 0xC000; they travel between
// processes by name.
UINT RegisterClipboardFormatA(const char *lpszFormat);
int GetClipboardFormatNameA(UINT format, char *lpszFormatName, int cchMaxCount);
