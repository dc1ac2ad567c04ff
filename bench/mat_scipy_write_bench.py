"""The scipy side of the MAT write benchmark: builds the same variables as the
C++ side, untimed, then times one scipy.io.savemat of them under the same
untimed preparation, and prints "<milliseconds>".

usage: mat_scipy_write_bench.py large|small <variables> <path> <warm-up bytes> plain|sync

sync also writes the file and its folder to disk, as our saves do.
"""
import os
import sys
import time

import numpy as np
import scipy.io as sio

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vrx_h5py_bench import settle, sync_to_disk  # noqa: E402

LARGE_ROWS = 4080
LARGE_COLUMNS = 4000
SMALL_COUNT = 10


def variables(case, count):
    if case == "large":
        base = np.arange(LARGE_ROWS * LARGE_COLUMNS, dtype=np.float64).reshape(LARGE_ROWS, LARGE_COLUMNS)
        return {f"a{i}": base * (i + 1) for i in range(count)}
    column = np.arange(SMALL_COUNT, dtype=np.float64).reshape(SMALL_COUNT, 1)
    return {f"v{i:06d}": column + i for i in range(count)}


def main(case, count, path, warm_bytes, mode):
    data = variables(case, count)
    if os.path.exists(path):
        os.remove(path)
    settle(warm_bytes)
    start = time.perf_counter()
    sio.savemat(path, data, do_compression=False)
    if mode == "sync":
        sync_to_disk(path)
    elapsed = time.perf_counter() - start
    print(f"{elapsed * 1000.0:.3f}")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5])
