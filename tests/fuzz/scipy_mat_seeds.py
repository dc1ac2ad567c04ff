#!/usr/bin/python3
"""Writes the scipy.io part of the MAT reader's seed corpus into the folder
given as the only argument: MAT 4, MAT 5 plain and compressed, with the
classes the reader takes and those it refuses."""
import os
import sys

import numpy as np
import scipy.io
import scipy.sparse

folder = sys.argv[1]
variables = {
    "d": np.arange(6.0).reshape(2, 3),
    "s": np.float32([1.5, -2.5]),
    "i8": np.int8([[-1, 2], [3, -4]]),
    "u16": np.uint16([1, 65535]),
    "i64": np.int64([1 << 40]),
    "t": "text",
    "rows": np.array(["ab", "cd"]),
    "e": np.zeros((0, 3)),
    "c": np.array([1 + 2j, 3 - 4j]),
    "b": np.array([True, False]),
    "cell": np.array([np.arange(2.0), "x"], dtype=object),
    "st": {"a": 1.0, "b": {"c": "inner"}},
    "arr": np.zeros((1, 2), dtype=[("f", object)]),
    "sp": scipy.sparse.csc_matrix(np.eye(3)),
}
scipy.io.savemat(os.path.join(folder, "scipy5.mat"), variables)
scipy.io.savemat(os.path.join(folder, "scipy5z.mat"), variables, do_compression=True)
scipy.io.savemat(os.path.join(folder, "scipy4.mat"),
                 {"d": variables["d"], "t": "text", "e": np.zeros((0, 1))}, format="4")
