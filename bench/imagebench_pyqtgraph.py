"""The peer side of bench_image: pyqtgraph's ImageItem colouring the same
values through a 256-entry viridis lookup table, as its users draw an image.

Usage: imagebench_pyqtgraph.py SIDE
Prints the wall and CPU milliseconds of one setImage and render after an
untimed warm-up, one line.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
os.environ.setdefault("PYQTGRAPH_QT_LIB", "PyQt5")

import numpy as np
import pyqtgraph as pg


def main():
    side = int(sys.argv[1])
    pg.mkQApp()
    k = np.arange(side * side, dtype=np.float64)
    # values[i * side + j] is column i, row j, as the C++ side lays them out.
    values = np.sin(k * 0.001).reshape(side, side)
    lut = pg.colormap.get("viridis").getLookupTable(nPts=256, alpha=False)
    item = pg.ImageItem()
    item.setImage(values, lut=lut, levels=(-1.0, 1.0))
    item.render()
    wall, cpu = time.perf_counter(), time.process_time()
    item.setImage(values, lut=lut, levels=(-1.0, 1.0))
    item.render()
    print("%.3f %.3f" % ((time.perf_counter() - wall) * 1e3, (time.process_time() - cpu) * 1e3))


if __name__ == "__main__":
    main()
