#pragma once

#include <hdf5.h>

// Holds hdf5Mutex for one whole file operation and keeps the library from
// printing its error stack meanwhile: every failure is handled through the
// calls' results. Both are undone on every way out of the scope.
class Hdf5Lock
{
public:
    Hdf5Lock();
    ~Hdf5Lock();
    Hdf5Lock(const Hdf5Lock &) = delete;
    Hdf5Lock &operator=(const Hdf5Lock &) = delete;

private:
    H5E_auto2_t m_printer = nullptr;
    void *m_printerData = nullptr;
};
