#pragma once

#include "dde.h"

#include <QByteArray>
#include <QList>
#include <QProcess>

#include <functional>

// Every test process gets a QCoreApplication and a private runtime folder,
// which the servers and clients it starts inherit.
QByteArray testRuntimeFolder();

// Runs `work` on `count` threads of their own, let go at the same moment, and
// gives what each returned (in no order); a thread that did not end in time
// gives nothing.
QList<QByteArray> onThreadsAtOnce(int count, const std::function<QByteArray()> &work, int timeoutMs = 120000);

// Runs the event loop until `done` holds or the time is up.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 60000);

// The test server program, serving `service`.
class ServerProcess
{
public:
    explicit ServerProcess(const QByteArray &service);
    ~ServerProcess();

    // Started and registered ("ready") within the time limit.
    bool start();
    bool waitForLine(const QByteArray &line, int timeoutMs = 60000);
    int count(const QByteArray &prefix);
    QList<QByteArray> lines();
    void kill();
    // Exit code after a normal end within the time limit, else -1.
    int waitForExit(int timeoutMs = 60000);

private:
    void readLines();

    QByteArray service;
    QProcess process;
    QByteArray pending;
    QList<QByteArray> seen;
};

// One client instance on the calling thread, collecting advise data.
class ClientInstance
{
public:
    ClientInstance();
    ~ClientInstance();

    HCONV connect(const QByteArray &service, const QByteArray &topic = "default");
    // The answer's bytes; empty when refused.
    QByteArray request(HCONV conversation, const QByteArray &item, UINT format = CF_TEXT);
    bool poke(HCONV conversation, const QByteArray &item, const QByteArray &bytes, UINT format = CF_TEXT);
    bool execute(HCONV conversation, const QByteArray &command);
    bool advise(HCONV conversation, const QByteArray &item, UINT type, UINT format = CF_TEXT);
    HSZ string(const QByteArray &text);

    struct Advise
    {
        HCONV conversation;
        QByteArray item;
        QByteArray text;
    };
    QList<Advise> advises;
    QList<HCONV> conversations;
    QList<HCONV> disconnected;
    DWORD id = 0;

private:
    static HDDEDATA callback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item, HDDEDATA data,
                             ULONG_PTR, ULONG_PTR);
    QList<HSZ> strings;
};

// Bytes of a text with its terminating zero, as text data travels.
QByteArray textData(const QByteArray &text);
