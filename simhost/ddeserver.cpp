/*
 * Runs a DDE server on the Windows DDEML. start registers the service name, and DDEML then calls
 * the static ddeCallback, which hands each transaction to transaction() for dispatch. Linked items
 * live in links, keyed by item name and guarded by tableMutex: XTYP_ADVSTART creates an item or
 * counts one more link, and XTYP_ADVSTOP counts one down. Each update round calls collectValues to
 * fill every item's newValue and then postAdvises. postAdvises compares newValue with lastValue
 * against abstol and reltol and calls DdePostAdvise. DDEML then fetches the data through
 * XTYP_ADVREQ, as CF_TEXT or as one XlTable cell built in xlCell.
 */
#include "ddeserver.h"

#include "ddeitem.h"
#include "ddeservicesocket.h"
#include "mainwindow.h"
#include "simulation.h"

#include <QRegExp>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char serviceName[] = "corvane";
const char logFileName[] = "ddelog.txt";
const char logBanner[] = "Corvane DDE 2.00";
const char xlTableFormat[] = "XlTable";
// The buffer for a registered clipboard format name, including its terminator.
constexpr int formatNameLimit = 64;
// Significant digits of every value sent as text; for example, 1/3 becomes "0.3333333333".
constexpr int valueDigits = 10;
// Compared with the low word of data1 in XTYP_ADVREQ.
constexpr ULONG_PTR lateAcknowledgement = CADV_LATEACK;

HDDEDATA boolAnswer(bool value)
{
    // For XTYP_CONNECT and XTYP_ADVSTART, DDEML reads the returned handle as a TRUE or FALSE
    // answer.
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(value ? TRUE : FALSE));
}

HDDEDATA acknowledgement(bool done)
{
    // DDE_FACK tells the client the poke or execute was processed; null tells it the transaction
    // was not.
    return done ? reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK)) : nullptr;
}

QString withoutLineEnd(QString text)
{
    // Strips one trailing newline and any carriage returns before it, so "5\r\n" becomes "5". Text
    // without a trailing newline is unchanged.
    return text.remove(QRegExp(QStringLiteral("[\r]*\n$")));
}

QByteArray local(const QString &text)
{
    // Log format arguments are passed as %s, so names and values go out in the local 8-bit
    // encoding.
    return text.toLocal8Bit();
}

} // namespace

DDEServer::DDEServer()
{
    // The log file opens at construction only when the server is enabled and CORVANELOGDDE is set
    // in the environment.
    if (enabled() && environmentHas(QStringLiteral("CORVANELOGDDE")))
        DDEServer::openLogFile();
    // Writes these six 16-bit words little-endian into bytes 0 to 11 of xlCell. createDataHandle
    // later puts the value as a double into bytes 12 to 19, filling the 20-byte cell.
    const quint16 header[] = {0x0010, 4, 1, 1, 0x0001, 8};
    for (std::size_t i = 0; i < sizeof header / sizeof header[0]; ++i)
        qToLittleEndian(header[i], xlCell + 2 * i);
}

DDEServer::~DDEServer()
{
    // Each deleted item frees its own string handle in its destructor.
    qDeleteAll(links);
}

bool DDEServer::openLogFile()
{
    return SimServer::openLogFile(logFileName, logBanner);
}

bool DDEServer::hasLinks()
{
    const std::lock_guard<std::mutex> lock(tableMutex);
    return !links.isEmpty();
}

void DDEServer::warnLastError(const char *format)
{
    logMessage(LogWarning, format, DdeGetLastError(idInst));
}

void DDEServer::start()
{
    // MF_ERRORS routes DDEML errors to XTYP_MONITOR. The skip flags suppress the registration,
    // unregistration and connect-confirm callbacks, which transaction() would otherwise log as
    // unexpected.
    const DWORD flags = MF_ERRORS | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS | CBF_SKIP_CONNECT_CONFIRMS;
    QByteArray reason;
    bool ok = false;
    // The chain stops at the first failing step. Only a busy service name gives a reason text,
    // which names the service and the socket folder already serving it.
    if (const UINT error = DdeInitializeA(&idInst, ddeCallback, flags, 0)) {
        idInst = 0;
        logMessage(LogError, "DdeInitialize failed with error %x", error);
    } else if (!(serviceHandle = DdeCreateStringHandleA(idInst, serviceName, CP_WINANSI))) {
        logMessage(LogError, "DdeCreateStringHandleA failed with error %x", DdeGetLastError(idInst));
    } else if (!DdeNameService(idInst, serviceHandle, nullptr, DNS_REGISTER)) {
        const UINT error = DdeGetLastError(idInst);
        logMessage(LogError, "DdeNameService failed with error %x", error);
        if (error == DMLERR_BUSY)
            reason = QByteArray("the DDE service name \"") + serviceName + "\" is already served, from the socket folder "
                + ddeServiceFolder(false).path;
    } else {
        ok = true;
    }
    if (ok) {
        logMessage(LogInformation, "DDE server started");
        const DdeServiceFolder folder = ddeServiceFolder(false);
        // Started, but the service folder differs from the usual one, so the path actually used is
        // logged.
        if (folder.path != folder.usual)
            logMessage(LogWarning, "%s is not a private folder of this user; the service listens in %s",
                       folder.usual.constData(), folder.path.constData());
        return;
    }
    if (!reason.isEmpty())
        logMessage(LogError, "%s", reason.constData());
    logMessage(LogError, "failed to start DDE server");
    cleanup();
    // What the status bar keeps, after the lines of the stop.
    if (!reason.isEmpty())
        logMessage(LogError, "DDE server not started: %s", reason.constData());
}

void DDEServer::stop()
{
    // The table is taken out under the lock and deleted outside it, so item destructors free their
    // handles without holding tableMutex. This must happen before DdeUninitialize, because the
    // items free their handles through idInst.
    QMap<QString, DdeItem *> gone;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        gone.swap(links);
    }
    qDeleteAll(gone);
    // idInst is zero when initialization failed or the server was already stopped, so a second
    // stop skips the DDEML calls.
    if (idInst) {
        if (serviceHandle) {
            if (!DdeNameService(idInst, serviceHandle, nullptr, DNS_UNREGISTER))
                warnLastError("DdeNameService (DSN_UNREGISTER) failed with error %x");
            if (!DdeFreeStringHandle(idInst, serviceHandle))
                warnLastError("DdeFreeStringHandle failed with error %x");
            serviceHandle = nullptr;
        }
        if (!DdeUninitialize(idInst))
            warnLastError("DdeUninitialize failed with error %x");
        idInst = 0;
        logMessage(LogInformation, "DDE server stopped");
    }
    // Clearing the flag lets transactions be answered again after a later start.
    stopping.store(false);
}

// Returns false for names that are not special items; linkItem uses this to tell special items
// from model variables. status_ gives 1 when running, 11 when paused and 0 otherwise, plus 100
// while the simulation time is 0, so paused at time 0 gives 111.
bool DDEServer::specialNumber(const QString &name, double &value)
{
    MainWindow *w = window.load();
    if (name == QLatin1String("delayed_")) {
        value = simulation->delayed();
    } else if (name == QLatin1String("status_")) {
        const Simulation::State state = simulation->state();
        value = state == Simulation::Running ? 1 : state == Simulation::Paused ? 11 : 0;
        if (simulation->simulationTime() == 0.0)
            value += 100;
    } else if (name == QLatin1String("time_")) {
        value = simulation->simulationTime();
    } else if (name == QLatin1String("tscale_")) {
        // Without a window, tscale_ reads as 0 and realtime_ as 0.
        value = w ? w->slowDownValue() : 0.0;
    } else if (name == QLatin1String("realtime_")) {
        value = w && w->isRealtimeChecked() ? 1 : 0;
    } else if (name == QLatin1String("abstol_")) {
        value = abstol.load();
    } else if (name == QLatin1String("reltol_")) {
        value = reltol.load();
    } else {
        return false;
    }
    return true;
}

QString DDEServer::specialValue(const QString &name)
{
    double value = 0;
    // A name that is not special gives an empty string.
    return specialNumber(name, value) ? QString::number(value, 'g', valueDigits) : QString();
}

// Only tscale_, realtime_, abstol_ and reltol_ can be set; delayed_, status_, time_ and unknown
// names return false. tscale_ needs a positive value and a window, realtime_ accepts exactly 0 or
// 1, and the tolerances must not be negative.
bool DDEServer::setSpecialValue(const QString &name, double *value)
{
    const double v = *value;
    MainWindow *w = window.load();
    if (name == QLatin1String("tscale_"))
        return v > 0 && w && w->setSlowDownFromRemote(v);
    if (name == QLatin1String("realtime_")) {
        if ((v != 0 && v != 1) || !w)
            return false;
        w->setRealtimeChecked(v == 1);
        return true;
    }
    if (name == QLatin1String("abstol_") || name == QLatin1String("reltol_")) {
        if (v < 0)
            return false;
        if (name == QLatin1String("abstol_")) {
            abstol.store(v);
        } else {
            reltol.store(v);
            if (v >= 1)
                logMessage(LogWarning, "Setting reltol >= 1 disables updates for values >= 1");
        }
        notifyUpdate(false);
        return true;
    }
    return false;
}

DdeItem *DDEServer::findLink(const QString &name)
{
    // QMap::value yields null for an unknown name.
    return links.value(name);
}

bool DDEServer::linkItem(const QString &name)
{
    // A name already linked only gains one more link, and the log shows the new count, as in
    // "Linked: x (2)".
    int count = 0;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        if (DdeItem *item = findLink(name))
            count = ++item->count;
    }
    if (count) {
        logMessage(LogInformation, "Linked: %s (%d)", local(name).constData(), count);
        return true;
    }
    DdeItem *item = nullptr;
    double current = 0;
    // Special names are checked first, so a model variable with a special name is linked as the
    // special item.
    if (specialNumber(name, current)) {
        item = new DdeItem(DdeItem::specialTypeIx, -1, 0, this, name);
    } else if ((item = simulation->createLinkItem(name, this)) && !simulation->getValueByName(name, current)) {
        // An item without its value would send a made-up one first.
        delete item;
        item = nullptr;
    }
    if (!item) {
        logMessage(LogWarning, "failed to link: %s", local(name).constData());
        return false;
    }
    // Until the first gathering the item holds the value it has now.
    item->lastValue = item->newValue = current;
    // The string handle is made here, before the item is shared. If it fails, the item stays
    // linked and postAdvises skips it while handle() keeps retrying.
    item->handle();
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        links.insert(name, item);
    }
    logMessage(LogInformation, "Linked: %s", local(name).constData());
    return true;
}

void DDEServer::unlinkItem(const QString &name)
{
    DdeItem *removed = nullptr;
    int count = 0;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        DdeItem *item = findLink(name);
        // Stopping an advise on an unknown name does nothing.
        if (!item)
            return;
        Q_ASSERT(item->count > 0);
        count = --item->count;
        // The item is removed only when its last link goes, so two ADVSTARTs need two ADVSTOPs.
        if (count == 0) {
            links.remove(name);
            removed = item;
        }
    }
    logMessage(LogInformation, "Unlinked: %s (%d)", local(name).constData(), count);
    // Deletion happens after the lock is released, because the destructor calls into DDEML.
    delete removed;
}

void DDEServer::collectValues(bool fromSim)
{
    Q_ASSERT(busyUpdateHandling.load());
    // The special values read the window's copies and the pacing clock, so
    // they are taken before the table lock.
    static const char *const specialNames[] = {"abstol_", "delayed_", "realtime_", "reltol_",
                                               "status_", "time_",    "tscale_"};
    QMap<QString, double> specials;
    for (const char *special : specialNames) {
        double value = 0;
        const QString name = QString::fromLatin1(special);
        if (specialNumber(name, value))
            specials.insert(name, value);
    }
    const std::lock_guard<std::mutex> lock(tableMutex);
    // Special items take their freshly read value, or keep the old one if it could not be read.
    // Model items are updated only when fromSim is true.
    for (auto it = links.begin(); it != links.end(); ++it) {
        DdeItem *item = it.value();
        if (item->typeIx == DdeItem::specialTypeIx)
            item->newValue = specials.value(it.key(), item->newValue);
        else if (fromSim)
            item->newValue = simulation->valueOf(*item);
    }
}

void DDEServer::postAdvises()
{
    Q_ASSERT(busyUpdateHandling.load());
    busyUpdateHandling.store(false);
    QVector<DdeItem *> changed;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        const double absolute = abstol.load();
        const double relative = reltol.load();
        for (DdeItem *item : qAsConst(links)) {
            // force starts true, so a newly linked item gets one advise regardless of the
            // tolerances.
            bool send = item->force;
            item->force = false;
            if (!send) {
                // With abstol 0.01, last 0.5 and new 0.52: c is 0.52, below 1, and d is 0.02,
                // above 0.01, so the item is sent. With reltol 0.001, last 100 and new 100.05: d/c
                // is about 0.0005, so it is not sent and lastValue stays 100.
                const double c = std::max(std::fabs(item->lastValue), std::fabs(item->newValue));
                const double d = std::fabs(item->newValue - item->lastValue);
                send = (c < 1 && d > absolute) || (c >= 1 && d / c > relative);
            }
            if (send) {
                // lastValue is the value XTYP_ADVREQ sends; an unsent change is compared again
                // from the old lastValue next round.
                item->lastValue = item->newValue;
                changed.append(item);
            }
        }
    }
    // The clients ask for the data from inside DdePostAdvise, and their
    // requests take the table lock. Only this thread deletes items.
    for (DdeItem *item : qAsConst(changed)) {
        const HSZ handle = item->handle();
        if (handle && !DdePostAdvise(idInst, nullptr, handle))
            warnLastError("DdePostAdvise failed with error %x");
    }
}

HDDEDATA DDEServer::ddeCallback(UINT type, UINT format, HCONV, HSZ, HSZ item, HDDEDATA data, ULONG_PTR data1,
                                ULONG_PTR data2)
{
    // DDEML can only call a plain function, so the callback reaches the server through the
    // SimServer singleton.
    return static_cast<DDEServer *>(SimServer::instance())->transaction(type, format, item, data, data1, data2);
}

HDDEDATA DDEServer::transaction(UINT type, UINT format, HSZ item, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    // While the server is stopping, new advise loops and data transactions are refused. ADVSTOP
    // and disconnects are still handled, so link counts keep falling.
    const bool refused = stopping.load();
    QString name;
    switch (type) {
    // Every topic is accepted under the service.
    case XTYP_CONNECT:
        logMessage(LogInformation, "Client connected");
        return boolAnswer(true);
    case XTYP_WILDCONNECT:
        // A null answer offers no conversations to wildcard connects.
        return nullptr;
    case XTYP_DISCONNECT:
        logMessage(LogInformation, "Client disconnected");
        return nullptr;
    case XTYP_ADVSTART:
        if (refused || !itemName(item, "XTYP_ADVSTART", name))
            return boolAnswer(false);
        return boolAnswer(linkItem(name));
    case XTYP_ADVSTOP:
        if (itemName(item, "XTYP_ADVSTOP", name))
            unlinkItem(name);
        return nullptr;
    case XTYP_ADVREQ:
        return refused ? nullptr : answerAdviseRequest(format, item, data1);
    case XTYP_REQUEST:
        return refused ? nullptr : answerRequest(format, item);
    case XTYP_EXECUTE:
        return refused ? nullptr : answerExecute(data);
    case XTYP_POKE:
        return refused ? nullptr : answerPoke(item, data);
    case XTYP_MONITOR:
        // Monitor callbacks are reported only for DDEML errors.
        if (data2 == MF_ERRORS)
            reportMonitorError(data);
        return nullptr;
    default:
        logMessage(LogWarning, "Unexpected DDE callback uType=%x", type);
        return nullptr;
    }
}

bool DDEServer::itemName(HSZ item, const char *what, QString &name)
{
    char text[textLimit];
    // With a null buffer the call returns the name's length without terminator. The limit then
    // lets a 127-byte name through and rejects a 128-byte one. The second read must return the
    // same length.
    const DWORD length = DdeQueryStringA(idInst, item, nullptr, 0, CP_WINANSI);
    // A longer name would be cut and could then name another item.
    const bool fits = length > 0 && length < DWORD(textLimit);
    if (!fits || DdeQueryStringA(idInst, item, text, sizeof text, CP_WINANSI) != length) {
        const UINT error = DdeGetLastError(idInst);
        logMessage(LogWarning, "%s: DdeQueryStringA failed with error %x", what,
                   error ? error : DMLERR_INVALIDPARAMETER);
        return false;
    }
    name = QString::fromLocal8Bit(text, int(length));
    return true;
}

HDDEDATA DDEServer::answerAdviseRequest(UINT format, HSZ item, ULONG_PTR data1)
{
    QString name;
    if (!itemName(item, "XTYP_ADVREQ", name))
        return nullptr;
    double value = 0;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        const DdeItem *linked = findLink(name);
        if (!linked)
            return nullptr;
        // The value sent is lastValue, the one postAdvises last chose to send, read under the
        // lock.
        value = linked->lastValue;
    }
    if ((data1 & 0xFFFF) == lateAcknowledgement)
        return nullptr;
    const HDDEDATA handle = createDataHandle(format, item, QString::number(value, 'g', valueDigits));
    if (!handle) {
        // Format failures in createDataHandle are already logged and leave no DDE error, so only a
        // DDEML failure is logged here.
        if (const UINT error = DdeGetLastError(idInst))
            logMessage(LogWarning, "XTYP_ADVREQ: DdeCreateDataHandle failed with error %x", error);
    }
    return handle;
}

HDDEDATA DDEServer::answerRequest(UINT format, HSZ item)
{
    QString name;
    if (!itemName(item, "XTYP_REQUEST", name))
        return nullptr;
    // valueAsString yields an empty string for unknown names, and then no data is returned.
    const QString value = valueAsString(name);
    if (value.isEmpty())
        return nullptr;
    const HDDEDATA handle = createDataHandle(format, item, value);
    if (!handle) {
        if (const UINT error = DdeGetLastError(idInst))
            logMessage(LogWarning, "XTYP_REQUEST: DdeCreateDataHandle failed with error %x", error);
    }
    return handle;
}

HDDEDATA DDEServer::answerExecute(HDDEDATA data)
{
    // Zero-filled, so a failed read logs an empty command.
    char command[textLimit] = {};
    const bool done = readTransactionText(command, data) && executeCommand(QString::fromLocal8Bit(command));
    release(data, "XTYP_EXECUTE");
    if (done)
        logMessage(LogInformation, "executed: %s", command);
    else
        logMessage(LogWarning, "failed command: %s", command);
    return acknowledgement(done);
}

HDDEDATA DDEServer::answerPoke(HSZ item, HDDEDATA data)
{
    char value[textLimit] = {};
    // The data is read before the name, so release runs on both the failure and the success path.
    const bool read = readTransactionText(value, data);
    QString name;
    if (!itemName(item, "XTYP_POKE", name)) {
        release(data, "XTYP_POKE");
        return nullptr;
    }
    const QString valueText = QString::fromLocal8Bit(value);
    const bool done = read && setValueByName(name, valueText, 0);
    // The log shows the value without its line end, so each entry stays one line.
    const QByteArray shown = local(withoutLineEnd(valueText));
    if (done)
        logMessage(LogInformation, "set %s = %s", local(name).constData(), shown.constData());
    else
        logMessage(LogWarning, "failed to set %s = %s", local(name).constData(), shown.constData());
    release(data, "XTYP_POKE");
    return acknowledgement(done);
}

void DDEServer::reportMonitorError(HDDEDATA data)
{
    DWORD size = 0;
    const LPBYTE bytes = DdeAccessData(data, &size);
    if (!bytes) {
        warnLastError("XTYP_MONITOR: DdeAccessData failed with error %x");
        return;
    }
    MONERRSTRUCT record{};
    // At most sizeof record bytes are copied; shorter data leaves the rest zero.
    std::memcpy(&record, bytes, std::min<std::size_t>(size, sizeof record));
    logMessage(LogWarning, "XTYP_MONITOR: MF_ERRORS: %x", record.wLastError);
    if (!DdeUnaccessData(data))
        warnLastError("XTYP_MONITOR: DdeUnaccessData failed with error %x");
}

void DDEServer::release(HDDEDATA data, const char *what)
{
    if (!DdeUnaccessData(data))
        logMessage(LogWarning, "%s: DdeUnaccessData failed with error %x", what, DdeGetLastError(idInst));
}

bool DDEServer::readTransactionText(char destination[textLimit], HDDEDATA data)
{
    DWORD size = 0;
    const LPBYTE bytes = DdeAccessData(data, &size);
    if (!bytes) {
        warnLastError("DdeAccessData failed with error %x");
        return false;
    }
    const char *chars = reinterpret_cast<const char *>(bytes);
    // strnlen stops at size, so data without a terminator gives length == size and is rejected.
    const std::size_t length = strnlen(chars, size);
    QByteArray text;
    // Narrow text ends exactly at the data's end, as "ab\0" with size 3.
    if (length + 1 == size) {
        text = QByteArray(chars, int(length));
    } else if (length + 1 < size) {
        // Extra bytes after the first zero are read as UTF-16LE. For example, 61 00 62 00 00 00
        // has strnlen 1 and size 6 and gives "ab", converted to the local 8-bit encoding.
        QVector<ushort> units;
        for (DWORD i = 0; i + 1 < size; i += 2) {
            const ushort unit = qFromLittleEndian<quint16>(bytes + i);
            if (!unit)
                break;
            units.append(unit);
        }
        text = QString::fromUtf16(units.constData(), units.size()).toLocal8Bit();
    } else {
        return false;
    }
    // With textLimit 128, at most 127 bytes plus the terminator fit the destination.
    if (text.size() > textLimit - 1)
        return false;
    std::memcpy(destination, text.constData(), std::size_t(text.size()));
    destination[text.size()] = '\0';
    return true;
}

HDDEDATA DDEServer::createDataHandle(UINT format, HSZ item, const QString &text)
{
    QByteArray bytes;
    if (format == CF_TEXT) {
        // CF_TEXT sends Latin-1 with a terminator, so "2.5" becomes 4 bytes.
        bytes = text.toLatin1();
        bytes.append('\0');
    } else {
        char formatName[formatNameLimit] = {};
        const int length = GetClipboardFormatNameA(format, formatName, sizeof formatName);
        // Any other format must be a registered clipboard format named exactly "XlTable"; anything
        // else is refused.
        if (length <= 0 || QByteArray(formatName, length) != xlTableFormat) {
            logMessage(LogWarning, "Requested clipboard format: %x not supported", format);
            return nullptr;
        }
        bool ok = false;
        const double value = text.toFloat(&ok);
        if (!ok) {
            logMessage(LogWarning, "Invalid numeric value: %s encountered", local(text).constData());
            return nullptr;
        }
        // The value fills bytes 12 to 19 of the shared xlCell after the fixed header, and the
        // whole 20-byte cell is sent.
        qToLittleEndian(value, xlCell + 12);
        bytes = QByteArray(reinterpret_cast<const char *>(xlCell), int(sizeof xlCell));
    }
    return DdeCreateDataHandle(idInst, reinterpret_cast<const BYTE *>(bytes.constData()), DWORD(bytes.size()), 0,
                               item, format, 0);
}
