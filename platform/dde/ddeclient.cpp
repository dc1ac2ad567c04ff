// ddeclient: talks to a DDE service from the command line.
//   ddeclient [options] SERVICE request ITEM
//   ddeclient [options] SERVICE poke ITEM VALUE
//   ddeclient [options] SERVICE execute COMMAND
//   ddeclient [options] SERVICE advise ITEM
// Text is printed as it is; data of other formats as hexadecimal bytes.
// Exit codes: 0 done, 1 refused by the server or advise ended early,
// 2 bad usage or no conversation.

#include "dde.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

enum ExitCode { Done = 0, Refused = 1, Failed = 2 };

// State shared between run() and the DDE callback, which gets no user pointer; the callback
// updates the advise counts and records a disconnect here.
struct Session
{
    DWORD instance = 0;
    HCONV conversation = nullptr;
    UINT format = CF_TEXT;
    DWORD timeout = 5000;
    // 0 means no limit; otherwise the advise loop ends once this many updates are printed.
    int advisesWanted = 0;
    int advisesSeen = 0;
    // Set by the disconnect callback so advise() does not try to stop a link that is gone.
    bool serverGone = false;
};

Session session;

QByteArray printable(const QByteArray &bytes, UINT format)
{
    // Text ends at its first NUL byte. Other formats print as spaced lowercase hexadecimal, so the
    // bytes 0x01 0xAB give "01 ab".
    if (format == CF_TEXT) {
        const int end = bytes.indexOf('\0');
        return end < 0 ? bytes : bytes.left(end);
    }
    return bytes.toHex(' ');
}

QByteArray dataText(HDDEDATA data, UINT format)
{
    DWORD size = 0;
    const LPBYTE bytes = DdeAccessData(data, &size);
    if (!bytes)
        return {};
    // The bytes are copied before the handle is released, so the text outlives the access.
    const QByteArray copy(reinterpret_cast<const char *>(bytes), int(size));
    DdeUnaccessData(data);
    return printable(copy, format);
}

QByteArray stringText(HSZ handle)
{
    // Room for the longest string handle text plus its terminator; the returned length leaves the
    // terminator out.
    char text[DDE_MAX_STRING + 1];
    const DWORD length = DdeQueryStringA(session.instance, handle, text, sizeof text, CP_WINANSI);
    return QByteArray(text, int(length));
}

HDDEDATA callback(UINT type, UINT format, HCONV, HSZ, HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_ADVDATA) {
        // Updates already read when the count was reached still arrive, until the loop stops.
        const bool wanted = session.advisesWanted == 0 || session.advisesSeen < session.advisesWanted;
        if (wanted) {
            std::printf("%s %s\n", stringText(item).constData(), dataText(data, format).constData());
            std::fflush(stdout);
            ++session.advisesSeen;
        }
        if (session.advisesWanted > 0 && session.advisesSeen >= session.advisesWanted)
            QCoreApplication::quit();
        // Every advise update is acknowledged with DDE_FACK, printed or not.
        return reinterpret_cast<HDDEDATA>(quintptr(DDE_FACK));
    }
    if (type == XTYP_DISCONNECT) {
        session.serverGone = true;
        // Clearing the handle keeps run() from disconnecting a conversation that has already
        // ended.
        session.conversation = nullptr;
        QCoreApplication::quit();
    }
    return nullptr;
}

void reportFailure(const char *what)
{
    std::fprintf(stderr, "ddeclient: %s failed (error 0x%x)\n", what, DdeGetLastError(session.instance));
}

// Sends a transaction on a string handle for `itemName`; returns the answer.
HDDEDATA transact(const QByteArray &itemName, UINT type, const QByteArray &data)
{
    // An empty item name sends no item handle, which is how execute goes out; the handle is freed
    // once the answer is back.
    const HSZ item = itemName.isEmpty() ? nullptr : DdeCreateStringHandleA(session.instance, itemName.constData(), CP_WINANSI);
    const HDDEDATA answer = DdeClientTransaction(reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size()),
                                                 session.conversation, item, session.format, type, session.timeout,
                                                 nullptr);
    if (item)
        DdeFreeStringHandle(session.instance, item);
    return answer;
}

QByteArray withTerminator(const QString &text)
{
    // Poke and execute data carry a NUL terminator, as text data does; characters outside Latin-1
    // become question marks.
    QByteArray bytes = text.toLatin1();
    bytes.append('\0');
    return bytes;
}

int request(const QString &item)
{
    const HDDEDATA answer = transact(item.toLatin1(), XTYP_REQUEST, {});
    if (!answer) {
        reportFailure("request");
        return Refused;
    }
    std::printf("%s\n", dataText(answer, session.format).constData());
    // The request's answer belongs to the caller, so it is freed here.
    DdeFreeDataHandle(answer);
    return Done;
}

int acknowledged(const char *what, const QByteArray &item, UINT type, const QByteArray &data)
{
    if (transact(item, type, data))
        return Done;
    reportFailure(what);
    return Refused;
}

int advise(QCoreApplication &app, const QString &item, int count, int durationMs)
{
    // The advise loop must be accepted before the event loop starts; a refusal ends the command at
    // once.
    if (acknowledged("advise start", item.toLatin1(), XTYP_ADVSTART, {}) != Done)
        return Refused;
    session.advisesWanted = count;
    // When set, the duration timer ends the event loop whether or not enough updates have come.
    if (durationMs > 0)
        QTimer::singleShot(durationMs, &app, &QCoreApplication::quit);
    app.exec();
    // A lost server means the conversation is gone, so no advise stop is sent.
    if (session.serverGone) {
        std::fprintf(stderr, "ddeclient: the server went away\n");
        return Refused;
    }
    if (acknowledged("advise stop", item.toLatin1(), XTYP_ADVSTOP, {}) != Done)
        return Refused;
    // With count 3, a duration that ends after two updates gives Refused; with count 0, any clean
    // stop is Done.
    return count > 0 && session.advisesSeen < count ? Refused : Done;
}

int run(QCoreApplication &app, const QCommandLineParser &parser)
{
    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(1);
    // poke needs service, command, item and value; the other commands need service, command and
    // one argument.
    const int needed = command == QLatin1String("poke") ? 4 : 3;
    if (arguments.size() != needed
        || !QStringList{"request", "poke", "execute", "advise"}.contains(command)) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return Failed;
    }
    bool timeoutOk = false;
    bool countOk = false;
    bool durationOk = false;
    session.timeout = parser.value("timeout").toUInt(&timeoutOk);
    const int count = parser.value("count").toInt(&countOk);
    const int durationMs = parser.value("duration").toInt(&durationOk);
    const QString formatName = parser.value("format");
    // Any name but text is turned into a registered format number; a result of 0 is refused below.
    session.format = formatName == QLatin1String("text") ? CF_TEXT : RegisterClipboardFormatA(qPrintable(formatName));
    if (!timeoutOk || !countOk || !durationOk || session.timeout == 0 || session.format == 0 || count < 0
        || durationMs < 0) {
        std::fprintf(stderr, "ddeclient: bad option value\n");
        return Failed;
    }

    if (DdeInitializeA(&session.instance, callback, 0, 0) != DMLERR_NO_ERROR) {
        std::fprintf(stderr, "ddeclient: cannot initialise\n");
        return Failed;
    }
    const HSZ service = DdeCreateStringHandleA(session.instance, qPrintable(arguments.at(0)), CP_WINANSI);
    const HSZ topic = DdeCreateStringHandleA(session.instance, qPrintable(parser.value("topic")), CP_WINANSI);
    session.conversation = DdeConnect(session.instance, service, topic, nullptr);
    int result = Failed;
    if (!session.conversation)
        reportFailure("connect");
    else if (command == QLatin1String("request"))
        result = request(arguments.at(2));
    else if (command == QLatin1String("poke"))
        result = acknowledged("poke", arguments.at(2).toLatin1(), XTYP_POKE, withTerminator(arguments.at(3)));
    else if (command == QLatin1String("execute"))
        result = acknowledged("execute", {}, XTYP_EXECUTE, withTerminator(arguments.at(2)));
    else
        result = advise(app, arguments.at(2), count, durationMs);
    // Cleanup runs in reverse order of setup, whatever the command's outcome.
    if (session.conversation)
        DdeDisconnect(session.conversation);
    DdeFreeStringHandle(session.instance, service);
    DdeFreeStringHandle(session.instance, topic);
    DdeUninitialize(session.instance);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Talks to a DDE service: request, poke, execute or advise."));
    parser.addHelpOption();
    parser.addOptions({
        {"topic", "Topic of the conversation (default: default).", "name", "default"},
        {"format", "Data format: text (the default), or the name of a registered format such as XlTable.", "name",
         "text"},
        {"timeout", "Longest wait for each answer, in milliseconds (default: 5000).", "ms", "5000"},
        {"count", "advise: stop after this many updates (0: no limit).", "n", "0"},
        {"duration", "advise: stop after this long (0: no limit).", "ms", "0"},
    });
    parser.addPositionalArgument("service", "Service name.");
    parser.addPositionalArgument("command", "request ITEM | poke ITEM VALUE | execute COMMAND | advise ITEM");
    // process() prints help or an error and ends the program on its own when the options ask for
    // it.
    parser.process(app);
    return run(app, parser);
}
