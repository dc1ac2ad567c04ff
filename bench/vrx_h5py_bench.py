"""The h5py side of the VRX benchmark: writes or reads the benchmark files and
prints the best time in milliseconds.

usage: vrx_h5py_bench.py write|read large|many <path> <repeats>
"""
import os
import sys
import time

import h5py
import numpy as np

LARGE_DATASETS = 4
LARGE_COUNT = 64 * 1024 * 1024
GROUPS = 1000
DATASETS_PER_GROUP = 100
SMALL_COUNT = 16


def write_large(path):
    values = [np.arange(LARGE_COUNT, dtype=np.float64) * (i + 1) for i in range(LARGE_DATASETS)]
    start = time.perf_counter()
    with h5py.File(path, "w") as f:
        for i, data in enumerate(values):
            dataset = f.create_dataset(f"d{i}", data=data)
            dataset.attrs["UNIT"] = np.bytes_(b"m")
    return time.perf_counter() - start


def write_many(path):
    values = np.arange(SMALL_COUNT, dtype=np.float64)
    start = time.perf_counter()
    with h5py.File(path, "w") as f:
        for g in range(GROUPS):
            group = f.create_group(f"g{g:04d}")
            for d in range(DATASETS_PER_GROUP):
                dataset = group.create_dataset(f"d{d:03d}", data=values)
                dataset.attrs["UNIT"] = np.bytes_(b"m")
    return time.perf_counter() - start


def read_all(path):
    start = time.perf_counter()
    found = []

    def visit(name, obj):
        attributes = {key: obj.attrs[key] for key in obj.attrs}
        if isinstance(obj, h5py.Dataset):
            found.append((obj[()], attributes))

    with h5py.File(path, "r") as f:
        f.visititems(visit)
    return time.perf_counter() - start


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def main(mode, case, path, repeats):
    if mode == "write":
        # Each write makes a new file, as on the C++ side.
        write = write_large if case == "large" else write_many
        work = lambda: remove(path) or write(path)
    else:
        work = lambda: read_all(path)
    best = min(work() for _ in range(repeats))
    print(f"{best * 1000.0:.3f}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]))
