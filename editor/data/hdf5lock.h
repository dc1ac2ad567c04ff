#pragma once

#include <QMutexLocker>

#include <hdf5.h>

// Keeps the library from printing its error stack in the scope, for a caller
// that holds hdf5Mutex and handles every failure through the calls' results.
class Hdf5ErrorsSilenced
{
public:
    Hdf5ErrorsSilenced();
    ~Hdf5ErrorsSilenced();
    Hdf5ErrorsSilenced(const Hdf5ErrorsSilenced &) = delete;
    Hdf5ErrorsSilenced &operator=(const Hdf5ErrorsSilenced &) = delete;

private:
    H5E_auto2_t m_printer = nullptr;
    void *m_printerData = nullptr;
};

// Holds hdf5Mutex for one whole file operation and keeps the library from
// printing its error stack meanwhile: every failure is handled through the
// calls' results. Both are undone on every way out of the scope.
class Hdf5Lock
{
public:
    Hdf5Lock();
    Hdf5Lock(const Hdf5Lock &) = delete;
    Hdf5Lock &operator=(const Hdf5Lock &) = delete;

private:
    QMutexLocker m_locker;
    Hdf5ErrorsSilenced m_silenced;
};
