"""The peer side of the read benchmark: h5py reading every dataset of a MAT
7.3 file, or pandas.read_csv reading a CSV file, once, under the same untimed
preparation as the C++ side; prints what vrx_h5py_bench.py prints.

usage: read_peer_bench.py h5py|pandas <path> <warm-up bytes>
"""
import sys

import h5py
import pandas

from vrx_h5py_bench import timed_step


def read_datasets(path):
    found = []

    def visit(_name, obj):
        if isinstance(obj, h5py.Dataset):
            found.append(obj[()])

    with h5py.File(path, "r") as f:
        f.visititems(visit)


def read_csv(path):
    pandas.read_csv(path)


def main(peer, path, warm_bytes):
    work = read_datasets if peer == "h5py" else read_csv
    timed_step(lambda: work(path), warm_bytes)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
