"""Writes the plot computation benchmark's netCDF-4 file to the given path.

"signal" is a line of 10^7 float64 points over the evenly spaced coordinate "x" (seconds),
"signal32" the same line stored as float32;
"image" is a 2000 x 2000 float64 grid over the coordinates "row" and "col".
With a second argument SIDE the file holds only the image, SIDE x SIDE.
"""
import os
import sys

import netCDF4
import numpy as np

N, SIDE = 10_000_000, 2000
if len(sys.argv) > 2:
    SIDE = int(sys.argv[2])
    with netCDF4.Dataset(sys.argv[1], "w", format="NETCDF4") as nc:
        nc.createDimension("row", SIDE)
        nc.createDimension("col", SIDE)
        row = nc.createVariable("row", "f8", ("row",))
        row.units = "m"
        row[:] = np.arange(SIDE, dtype="f8") * 0.5
        col = nc.createVariable("col", "f8", ("col",))
        col.units = "m"
        col[:] = np.arange(SIDE, dtype="f8") * 0.25
        image = nc.createVariable("image", "f8", ("row", "col"))
        image.units = "V"
        r = np.arange(SIDE, dtype="f8")
        image[:] = np.sin(r[:, None] * 0.01) * np.cos(r[None, :] * 0.02)
    fd = os.open(sys.argv[1], os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)
    sys.exit(0)
with netCDF4.Dataset(sys.argv[1], "w", format="NETCDF4") as nc:
    nc.createDimension("x", N)
    nc.createDimension("row", SIDE)
    nc.createDimension("col", SIDE)
    x = nc.createVariable("x", "f8", ("x",))
    x.units = "s"
    x[:] = np.arange(N, dtype="f8") * 1e-3
    s = nc.createVariable("signal", "f8", ("x",))
    s.units = "V"
    s[:] = np.sin(np.arange(N, dtype="f8") * 1e-4)
    s32 = nc.createVariable("signal32", "f4", ("x",))
    s32.units = "V"
    s32[:] = np.sin(np.arange(N, dtype="f8") * 1e-4).astype("f4")
    row = nc.createVariable("row", "f8", ("row",))
    row.units = "m"
    row[:] = np.arange(SIDE, dtype="f8") * 0.5
    col = nc.createVariable("col", "f8", ("col",))
    col.units = "m"
    col[:] = np.arange(SIDE, dtype="f8") * 0.25
    image = nc.createVariable("image", "f8", ("row", "col"))
    image.units = "V"
    r = np.arange(SIDE, dtype="f8")
    image[:] = np.sin(r[:, None] * 0.01) * np.cos(r[None, :] * 0.02)

# Flushed to disk before anything is timed, so no write-back runs during the reads.
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fsync(fd)
os.close(fd)
