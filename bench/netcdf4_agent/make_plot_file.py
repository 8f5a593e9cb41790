"""Writes a benchmark's netCDF-4 file to the given path.

    make_plot_file.py <path>                 the plot computation file
    make_plot_file.py <path> <side> [f4|f8]  only the image, SIDE x SIDE, float64 by default

"signal" is a line of 10^7 float64 points over the evenly spaced coordinate "x" (seconds),
"signal32" the same line stored as float32;
"image" is a 2000 x 2000 float64 grid over the coordinates "row" and "col".
"""
import os
import sys

import netCDF4
import numpy as np

N, SIDE = 10_000_000, 2000


def write_image(nc, side, dtype):
    nc.createDimension("row", side)
    nc.createDimension("col", side)
    row = nc.createVariable("row", "f8", ("row",))
    row.units = "m"
    row[:] = np.arange(side, dtype="f8") * 0.5
    col = nc.createVariable("col", "f8", ("col",))
    col.units = "m"
    col[:] = np.arange(side, dtype="f8") * 0.25
    image = nc.createVariable("image", dtype, ("row", "col"))
    image.units = "V"
    r = np.arange(side, dtype=dtype)
    # In bands of rows, so a large image never stands in memory whole.
    for start in range(0, side, 1000):
        stop = min(side, start + 1000)
        image[start:stop, :] = np.sin(r[start:stop, None] * 0.01) * np.cos(r[None, :] * 0.02)


with netCDF4.Dataset(sys.argv[1], "w", format="NETCDF4") as nc:
    if len(sys.argv) > 2:
        write_image(nc, int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else "f8")
    else:
        nc.createDimension("x", N)
        x = nc.createVariable("x", "f8", ("x",))
        x.units = "s"
        x[:] = np.arange(N, dtype="f8") * 1e-3
        s = nc.createVariable("signal", "f8", ("x",))
        s.units = "V"
        s[:] = np.sin(np.arange(N, dtype="f8") * 1e-4)
        s32 = nc.createVariable("signal32", "f4", ("x",))
        s32.units = "V"
        s32[:] = np.sin(np.arange(N, dtype="f8") * 1e-4).astype("f4")
        write_image(nc, SIDE, "f8")

# Flushed to disk before anything is timed, so no write-back runs during the reads.
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fsync(fd)
os.close(fd)
