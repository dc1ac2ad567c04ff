#pragma once

// Makes a write past the limit on the size of files (ulimit -f) fail with
// EFBIG, which the program reports like any failed write, instead of ending
// the process with SIGXFSZ and losing what it holds. Every program of the
// suite that writes files calls it first thing in main().
void failWritesPastTheFileSizeLimit();
