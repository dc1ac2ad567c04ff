/*
 * Defines the one process-wide lock around all HDF5 calls.
 */
#include "hdf5mutex.h"

QMutex hdf5Mutex;
