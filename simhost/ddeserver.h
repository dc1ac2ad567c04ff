#pragma once

#include "dde.h"
#include "simserver.h"

#include <QMap>
#include <QString>

#include <atomic>

class DdeItem;

// The remote-control transport: the DDE service "corvane", under any topic,
// with requests, pokes, executes and advise loops on the model's variables and
// the host's special items, in CF_TEXT or as one "XlTable" cell. All DDE calls
// and callbacks run on the GUI thread.
class DDEServer : public SimServer
{
public:
    static constexpr int textLimit = 128;

    DDEServer();
    ~DDEServer() override;

    void collectValues(bool fromSim) override;
    void postAdvises() override;
    void start() override;
    void stop() override;
    QString specialValue(const QString &name) override;
    bool setSpecialValue(const QString &name, double *value) override;
    bool openLogFile() override;
    bool hasLinks() override;

    static HDDEDATA ddeCallback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item, HDDEDATA data,
                                ULONG_PTR data1, ULONG_PTR data2);

    bool linkItem(const QString &name);
    void unlinkItem(const QString &name);
    // The item linked under the name, or none; the caller holds the table lock.
    DdeItem *findLink(const QString &name);
    HDDEDATA createDataHandle(UINT format, HSZ item, const QString &text);
    // False when the data is no zero-terminated text of at most textLimit - 1 bytes.
    bool readTransactionText(char destination[textLimit], HDDEDATA data);

    DWORD instanceId() const { return idInst; }

private:
    HDDEDATA transaction(UINT type, UINT format, HSZ item, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
    // The item's name; false (after the warning "<what>: DdeQueryStringA failed ...") when it cannot be read or is too long.
    bool itemName(HSZ item, const char *what, QString &name);
    bool specialNumber(const QString &name, double &value);
    HDDEDATA answerAdviseRequest(UINT format, HSZ item, ULONG_PTR data1);
    HDDEDATA answerRequest(UINT format, HSZ item);
    HDDEDATA answerExecute(HDDEDATA data);
    HDDEDATA answerPoke(HSZ item, HDDEDATA data);
    void reportMonitorError(HDDEDATA data);
    void release(HDDEDATA data, const char *what);
    void warnLastError(const char *format);

    DWORD idInst = 0;
    QMap<QString, DdeItem *> links;
    std::atomic<double> abstol{0.0};
    std::atomic<double> reltol{0.0};
    HSZ serviceHandle = nullptr;
    unsigned char xlCell[20] = {};
};
