#include "hdf5lock.h"

#include "hdf5mutex.h"

Hdf5ErrorsSilenced::Hdf5ErrorsSilenced()
{
    if (H5Eget_auto2(H5E_DEFAULT, &m_printer, &m_printerData) < 0) {
        m_printer = nullptr;
        m_printerData = nullptr;
    }
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

Hdf5ErrorsSilenced::~Hdf5ErrorsSilenced()
{
    // The failures met in the scope were handled through results; left on the
    // stack, their messages would be lost with the thread that read the file.
    H5Eclear2(H5E_DEFAULT);
    H5Eset_auto2(H5E_DEFAULT, m_printer, m_printerData);
}

Hdf5Lock::Hdf5Lock()
    : m_locker(&hdf5Mutex)
{
}
