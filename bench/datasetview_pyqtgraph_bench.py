"""The peer side of bench_dataset_view: pyqtgraph's plot widget, as its users
set it up, drawing the same data in one process per run.

Usage: datasetview_pyqtgraph_bench.py curve|image|scaled-image
Prints: first-picture ms, its CPU ms, repaint ms, its CPU ms, peak memory
growth in KiB, one line.
"""
import os
import resource
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
os.environ.setdefault("PYQTGRAPH_QT_LIB", "PyQt5")

import numpy as np
import pyqtgraph as pg
from pyqtgraph.Qt import QtWidgets

CURVE_POINTS = 10_000_000
CURVE_STEP = 1e-3
IMAGE_ROWS = 2000
IMAGE_COLUMNS = 20000
SCALED_ROWS = 2000
SCALED_COLUMNS = 3000


def clocks():
    return time.perf_counter(), time.process_time()


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def curve_data():
    # Built a block at a time, so that making the data leaves no large
    # temporary in the peak: the same values as the C++ side.
    x = np.empty(CURVE_POINTS)
    y = np.empty(CURVE_POINTS)
    block = 1 << 16
    for start in range(0, CURVE_POINTS, block):
        i = np.arange(start, min(start + block, CURVE_POINTS))
        x[start:start + len(i)] = i * CURVE_STEP
        y[start:start + len(i)] = np.sin(i * 0.001) + np.where(i % 9973 == 0, 5.0, 0.0)
    return x, y


def image_data():
    rows = np.arange(IMAGE_ROWS, dtype=np.float32)[:, None]
    columns = np.arange(IMAGE_COLUMNS, dtype=np.float32)[None, :]
    return np.sin(rows * 0.01) * np.cos(columns * 0.001)


def scaled_image_data():
    """The float64 values of the C++ side and its column scale, whose steps
    grow from 1 to 3; an ImageItem spreads the columns evenly over it."""
    rows = np.arange(SCALED_ROWS, dtype=np.float64)[:, None]
    columns = np.arange(SCALED_COLUMNS, dtype=np.float64)[None, :]
    scale = np.arange(SCALED_COLUMNS, dtype=np.float64)
    scale = scale + scale * scale / SCALED_COLUMNS
    return np.sin(rows * 0.01) * np.cos(columns * 0.001), scale


def viridis_lut():
    return pg.colormap.get("viridis").getLookupTable(nPts=256, alpha=False)


def main():
    kind = sys.argv[1]
    app = pg.mkQApp()
    window = pg.PlotWidget()
    window.resize(1200, 750)
    window.show()
    app.processEvents()
    window.repaint()

    scale = None
    if kind == "curve":
        data = curve_data()
    elif kind == "image":
        data = image_data()
    else:
        data, scale = scaled_image_data()
    lut = None if kind == "curve" else viridis_lut()
    app.processEvents()
    before = peak_kib()

    wall, cpu = clocks()
    if kind == "curve":
        # Set on the item after plot(): the same options passed to plot()
        # leave pyqtgraph 0.13 drawing every point (seconds per repaint).
        item = window.plot(data[0], data[1])
        item.setDownsampling(auto=True, method="peak")
        item.setClipToView(True)
    else:
        item = pg.ImageItem(data.T, lut=lut, levels=(-1.0, 1.0))
        if scale is not None:
            item.setRect(float(scale[0]), 0.0, float(scale[-1] - scale[0]), float(data.shape[0]))
        window.addItem(item)
    app.processEvents()
    window.repaint()
    first = clocks()

    window.resize(1400, 800)
    app.processEvents()
    window.repaint()
    repainted = clocks()

    print("%.3f %.3f %.3f %.3f %d" % ((first[0] - wall) * 1e3, (first[1] - cpu) * 1e3,
                                      (repainted[0] - first[0]) * 1e3, (repainted[1] - first[1]) * 1e3,
                                      peak_kib() - before))


if __name__ == "__main__":
    main()
