"""Writes a small HDF5 file with h5py the way other programs write VRX data."""
import sys

import h5py
import numpy as np


def main(path):
    with h5py.File(path, "w") as f:
        f.attrs["COMMENT"] = "made with h5py"
        f.attrs["author"] = "lab \u00b5"
        group = f.create_group("group")
        group.attrs["COMMENT"] = "outer group"
        group.attrs["NAME"] = "a group's NAME stays an attribute"
        group.attrs["UNIT"] = "dropped on groups"
        inner = group.create_group("inner")
        inner.create_dataset("counts", data=np.array([[1, -2, 3], [2147483647, -2147483648, 0]], dtype=np.int32))

        rows = f.create_dataset("rows", data=np.array([1.0, 2.0], dtype=np.float64))
        rows.make_scale("Row")
        columns = f.create_dataset("columns", data=np.array([0.5, 1.0, 1.5], dtype=np.float64))
        columns.make_scale()

        temperature = group.create_dataset(
            "temperature", data=np.array([[280.5, 281.25, 290.0], [-1.5, 0.0, 3.75]], dtype=np.float32))
        temperature.attrs["UNIT"] = "K"
        temperature.attrs["DISPLAY_UNIT"] = "degC"
        temperature.attrs["RELATIVE_QUANTITY"] = "TRUE"
        temperature.attrs["NAME"] = "Coolant \u00b0C"
        temperature.attrs["COMMENT"] = "inlet"
        temperature.attrs["sensor"] = np.bytes_(b"PT100")
        temperature.dims[0].attach_scale(rows)
        temperature.dims[1].attach_scale(columns)


if __name__ == "__main__":
    main(sys.argv[1])
