#pragma once

#include <QMutex>

// Serialises every use of the HDF5 library in the process, for a whole file
// operation including the closing of the file. Not recursive.
extern QMutex hdf5Mutex;
