"""The h5py side of the VRX benchmark: writes or reads a benchmark file once,
under the same untimed preparation as the C++ side, and prints
"<milliseconds> <page faults> <huge page faults> <MiB returned to the host> <MiB dirty at start>".

usage: vrx_h5py_bench.py write|write-sync|read large|many <path> <warm-up bytes>

write-sync also writes the file and its folder to disk, as our saves do.
"""
import mmap
import os
import resource
import sys
import time

import h5py
import numpy as np

LARGE_DATASETS = 4
LARGE_COUNT = 64 * 1024 * 1024
GROUPS = 1000
DATASETS_PER_GROUP = 100
SMALL_COUNT = 16
PAGE_SIZE = 4096


def large_values():
    return [np.arange(LARGE_COUNT, dtype=np.float64) * (i + 1) for i in range(LARGE_DATASETS)]


def write_large(path, values):
    with h5py.File(path, "w") as f:
        for i, data in enumerate(values):
            dataset = f.create_dataset(f"d{i}", data=data)
            dataset.attrs["UNIT"] = np.bytes_(b"m")


def many_values():
    return np.arange(SMALL_COUNT, dtype=np.float64)


def write_many(path, values):
    with h5py.File(path, "w") as f:
        for g in range(GROUPS):
            group = f.create_group(f"g{g:04d}")
            for d in range(DATASETS_PER_GROUP):
                dataset = group.create_dataset(f"d{d:03d}", data=values)
                dataset.attrs["UNIT"] = np.bytes_(b"m")


def read_all(path, _values):
    found = []

    def visit(name, obj):
        attributes = {key: obj.attrs[key] for key in obj.attrs}
        if isinstance(obj, h5py.Dataset):
            found.append((obj[()], attributes))

    with h5py.File(path, "r") as f:
        f.visititems(visit)


def sync_to_disk(path):
    for name in (path, os.path.dirname(os.path.abspath(path))):
        descriptor = os.open(name, os.O_RDONLY)
        os.fsync(descriptor)
        os.close(descriptor)


def small_file(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def keyed_value(listing, key):
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0] in (key, key + ":"):
            return int(fields[1])
    return -1


def counters():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    reported = small_file("/sys/module/page_reporting/parameters/reported_kib").strip()
    memory = small_file("/proc/meminfo")
    return (usage.ru_minflt + usage.ru_majflt,
            keyed_value(small_file("/proc/vmstat"), "thp_fault_alloc"),
            int(reported) if reported else -1,
            keyed_value(memory, "Dirty") + keyed_value(memory, "Writeback"))


def settle(warm_bytes):
    """The C++ side's settleSystem: sync, then touch and free fresh memory."""
    os.sync()
    # Private, as on the C++ side: shared anonymous memory gets no huge pages.
    memory = mmap.mmap(-1, warm_bytes, flags=mmap.MAP_PRIVATE)
    if hasattr(mmap, "MADV_HUGEPAGE"):
        memory.madvise(mmap.MADV_HUGEPAGE)
    np.frombuffer(memory, dtype=np.uint8)[::PAGE_SIZE] = 1
    memory.close()


def main(mode, case, path, warm_bytes):
    if mode in ("write", "write-sync"):
        values = large_values() if case == "large" else many_values()
        work = write_large if case == "large" else write_many
        # Each write makes a new file, as on the C++ side.
        if os.path.exists(path):
            os.remove(path)
    else:
        values = None
        work = read_all

    def step():
        work(path, values)
        if mode == "write-sync":
            sync_to_disk(path)

    timed_step(step, warm_bytes)


def timed_step(step, warm_bytes):
    """Settles, runs `step` once and prints its time and counters in the form
    the C++ side reads."""
    settle(warm_bytes)
    before = counters()
    start = time.perf_counter()
    step()
    elapsed = time.perf_counter() - start
    after = counters()
    reported = (after[2] - before[2]) // 1024 if before[2] >= 0 and after[2] >= 0 else -1
    print(f"{elapsed * 1000.0:.3f} {after[0] - before[0]} {after[1] - before[1]} {reported} {before[3] // 1024}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]))
