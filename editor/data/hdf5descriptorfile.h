#pragma once

#include <hdf5.h>

class BackgroundWriteback;

// A file-access property list that makes HDF5 create its file through
// `descriptor`, an open, writable descriptor that the caller owns and closes.
// Large parts of what is written go on to the disk through `writeback` while
// the library writes on; the caller still syncs the file, then finishes
// `writeback` and checks it, before it relies on the file.
// The library never learns of a failed write: a library that did could not
// close the file again, and would free it twice, at the close and at exit.
// Instead the first failure's errno goes to `*firstError` and every later
// write is skipped; the caller checks it while and after it writes.
// A failure that `writeback` reports meanwhile counts as a failed write.
// Returns a negative id on failure; the caller closes the list with H5Pclose.
// Call with hdf5Mutex held.
hid_t descriptorFileAccess(int descriptor, BackgroundWriteback *writeback, int *firstError);
