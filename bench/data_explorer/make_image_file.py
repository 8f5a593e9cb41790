"""Writes a netCDF-4 file with one SIDE x SIDE float32 image over two coordinates.

    make_image_file.py <path> <side>
"""
import sys

import netCDF4
import numpy as np

path, side = sys.argv[1], int(sys.argv[2])
with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
    nc.createDimension("row", side)
    nc.createDimension("col", side)
    row = nc.createVariable("row", "f8", ("row",))
    row.units = "m"
    row[:] = np.arange(side, dtype="f8") * 0.5
    col = nc.createVariable("col", "f8", ("col",))
    col.units = "m"
    col[:] = np.arange(side, dtype="f8") * 0.25
    image = nc.createVariable("image", "f4", ("row", "col"))
    image.units = "V"
    r = np.arange(side, dtype="f4")
    for start in range(0, side, 1000):
        stop = min(side, start + 1000)
        image[start:stop, :] = np.sin(r[start:stop, None] * 0.01) * np.cos(r[None, :] * 0.02)
