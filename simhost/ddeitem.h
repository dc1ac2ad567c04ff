#pragma once

#include "dde.h"

#include <QString>

class DDEServer;

// One item that clients hold advise loops on: a model variable, or with
// typeIx 7 one of the server's special items.
class DdeItem
{
public:
    static constexpr int specialTypeIx = 7;

    DdeItem(int typeIx, int index, int sign, DDEServer *server, const QString &name);
    ~DdeItem();
    DdeItem(const DdeItem &) = delete;
    DdeItem &operator=(const DdeItem &) = delete;

    // The item's string handle, made on first use; none when that fails.
    HSZ handle();

    int typeIx;
    int index;
    int sign;
    double lastValue = 0;
    double newValue = 0;
    int count = 1;
    bool force = true;

private:
    DDEServer *server;
    QString itemName;
    HSZ itemHandle = nullptr;
};
