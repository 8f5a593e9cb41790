# Files of many small variables for bench_listing: <folder>
#   wide_<layout>_<n>.h5     n variables in one group
#   grouped_<layout>.h5      10,000 variables in 100 groups of 100
# layout "latest" is the group format SWMR and netCDF-4 use (links in a B-tree and heap),
# "earliest" the original symbol table. Every variable points to the scale x through
# "DIMENSION_LIST" as netCDF-4 and h5py's dimension scales write it.
#   netcdf_<n>.nc            n one-dimensional variables written by netCDF-C (through
#                            netCDF4-python) on one dimension without a coordinate variable
import os
import sys

import h5py
import netCDF4
import numpy as np


def variables(group, x, count, start):
    refs = np.empty((1,), dtype=h5py.vlen_dtype(h5py.ref_dtype))
    refs[0] = np.array([x.ref], dtype=h5py.ref_dtype)
    for i in range(start, start + count):
        v = group.create_dataset("v%05d" % i, data=np.arange(4.0) + i)
        v.attrs.create("DIMENSION_LIST", refs)
        v.attrs["units"] = "V"


def netcdf(folder, n):
    with netCDF4.Dataset(os.path.join(folder, "netcdf_%d.nc" % n), "w") as f:
        f.createDimension("x", 4)
        for i in range(n):
            v = f.createVariable("v%05d" % i, "f8", ("x",))
            v.units = "V"
            v[:] = np.arange(4.0) + i


def main():
    folder = sys.argv[1]
    for n in (1000, 2000, 10000):
        netcdf(folder, n)
    for layout in ("earliest", "latest"):
        for n in (1000, 10000):
            with h5py.File(os.path.join(folder, "wide_%s_%d.h5" % (layout, n)), "w", libver=layout) as f:
                x = f.create_dataset("x", data=np.arange(4.0))
                x.make_scale("x")
                variables(f, x, n, 0)
        with h5py.File(os.path.join(folder, "grouped_%s.h5" % layout), "w", libver=layout) as f:
            x = f.create_dataset("x", data=np.arange(4.0))
            x.make_scale("x")
            for g in range(100):
                variables(f.create_group("g%03d" % g), x, 100, 100 * g)


if __name__ == "__main__":
    main()
