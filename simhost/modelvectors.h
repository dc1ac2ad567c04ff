#pragma once

// The model's vector table: seven vectors of doubles by type index. A
// variable's value is sign × vecPs[typeIx][index].
constexpr int IxState = 0;
constexpr int IxAux = 4;
constexpr int IxPar = 6;
constexpr int vectorCount = 7;

// A value that waits to be written into the model at its next parameter update.
struct PendingUpdate
{
    int typeIx;
    int index;
    int sign;
    double value;
};
