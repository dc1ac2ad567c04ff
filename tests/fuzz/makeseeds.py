"""Writes seed inputs for the reader fuzzers: HDF5 files from h5py, CSV tables
from pandas and MAT 4 result files, each small, into <folder>/{vrx,csv,result}."""
import os
import struct
import sys

import h5py
import numpy as np
import pandas as pd


def vrx_seeds(folder):
    with h5py.File(os.path.join(folder, "rich.h5"), "w") as f:
        f.attrs["COMMENT"] = "file comment"
        f.attrs["several"] = np.array([b"a", b"bc"])
        group = f.create_group("group")
        group.attrs["COMMENT"] = "\u00b5 group"
        rows = f.create_dataset("rows", data=np.arange(3, dtype=np.float64))
        rows.make_scale("Row")
        columns = f.create_dataset("columns", data=np.arange(4, dtype=np.float32))
        columns.make_scale()
        values = group.create_dataset("values", data=np.arange(12, dtype=np.float64).reshape(3, 4))
        values.attrs["UNIT"] = "m"
        values.attrs["DISPLAY_UNIT"] = "mm"
        values.attrs["NAME"] = "Length"
        values.attrs["RELATIVE_QUANTITY"] = "TRUE"
        values.dims[0].attach_scale(rows)
        values.dims[1].attach_scale(columns)
        group.create_dataset("counts", data=np.array([[1, -2], [3, 4]], dtype=np.int32))
        group.create_dataset("big", data=np.array([4000000000, 1], dtype=np.uint32))
        group["hard"] = values
        group["soft"] = h5py.SoftLink("/rows")
        f.create_dataset("scalar", data=np.float64(2.5))
        f.create_dataset("empty", shape=(0, 3), dtype=np.float64)
        f.create_dataset("bytes", data=np.arange(4, dtype=np.int8))
    with h5py.File(os.path.join(folder, "chunked.h5"), "w") as f:
        f.create_dataset("deflated", data=np.linspace(0, 1, 64).reshape(8, 8), chunks=(4, 4), compression="gzip")
        f.create_dataset("filled", shape=(16,), dtype=np.float32, chunks=(4,), fillvalue=7)
        f.create_dataset("text", data="a string")
        f.create_dataset("compound", data=np.zeros(2, dtype=[("a", "<i4"), ("b", "<f8")]))
    with h5py.File(os.path.join(folder, "latest.h5"), "w", libver="latest") as f:
        group = f.create_group("g")
        group.create_dataset("x", data=np.arange(5, dtype=np.int32))
        group.attrs.create("vlen", "variable text", dtype=h5py.string_dtype())
        f["loop"] = group


def csv_seeds(folder):
    frame = pd.DataFrame({"t": np.linspace(0, 1, 6), "x": np.arange(6) * 1.5, "y": [1e-300, -2, np.nan, np.inf, 0, 3]})
    frame.to_csv(os.path.join(folder, "plain.csv"), index=False)
    frame.to_csv(os.path.join(folder, "windows.csv"), index=False, lineterminator="\r\n")
    frame.to_csv(os.path.join(folder, "quoted.csv"), index=False, quoting=1)
    with open(os.path.join(folder, "ragged.csv"), "wb") as f:
        f.write(b' t , "x" ,y\n0,1,2\n3\n\n4,5,6,7\nabc,,"7"\n+1e5, -.5 ,0x10\n')


def mat4(name, rows, columns, values, type_digit=0, text=False):
    kind = 1 if text else 0
    header = struct.pack("<5i", type_digit * 10 + kind, rows, columns, 0, len(name) + 1)
    body = np.asarray(values, dtype="<f8" if type_digit == 0 else "<f4").tobytes(order="F")
    return header + name.encode() + b"\0" + body


def mat4_text(name, strings):
    width = max(len(s) for s in strings)
    grid = np.array([[ord(c) for c in s.ljust(width)] for s in strings], dtype=float)
    return mat4(name, grid.shape[0], grid.shape[1], grid, text=True)


def result_seeds(folder):
    names = ["time", "a.x", "a.k", "b"]
    descriptions = ["Time in [s]", "Position [m|mm]", "Gain", "Count [:#(type=Integer)]"]
    for order in ("binTrans", "binNormal"):
        trans = order == "binTrans"
        info = np.array([[0, 1, 0, 0], [2, 2, 0, 0], [1, 2, 0, 0], [2, -3, 0, 0]], dtype=float)
        data1 = np.array([[0, 5.0], [1, 5.0]])
        data2 = np.array([[0, 1, 2], [0, 0.5, 1], [1, 2, 3]], dtype=float)
        blob = mat4_text("Aclass", ["Atrajectory", "1.1", "", order])
        if trans:
            grid = lambda strings: np.array([[ord(c) for c in s.ljust(32)] for s in strings], dtype=float).T
            blob += mat4("name", 32, len(names), grid(names), text=True)
            blob += mat4("description", 32, len(descriptions), grid(descriptions), text=True)
            blob += mat4("dataInfo", 4, 4, info.T)
            blob += mat4("data_1", 2, 2, data1.T)
            blob += mat4("data_2", 3, 3, data2.T)
        else:
            blob += mat4_text("name", names) + mat4_text("description", descriptions)
            blob += mat4("dataInfo", 4, 4, info) + mat4("data_1", 2, 2, data1, type_digit=1)
            blob += mat4("data_2", 3, 3, data2)
        with open(os.path.join(folder, order + ".mat"), "wb") as f:
            f.write(blob)


def main(folder):
    for kind, write in (("vrx", vrx_seeds), ("csv", csv_seeds), ("result", result_seeds)):
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
        write(os.path.join(folder, kind))


if __name__ == "__main__":
    main(sys.argv[1])
