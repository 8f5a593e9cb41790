"""Writes a 7000 x 7000 float32 image, gzip-compressed in chunks of 500 x 500, as an
instrument program writes one with h5py, over the dimension scales "row" and "col"; one cell
is hot. With "reference", reads it back with h5py and numpy instead and prints the seconds that
the read and the extremes took.

usage: make_gzip_image.py <file>            write the file
       make_gzip_image.py <file> reference  time h5py + numpy on it
       make_gzip_image.py <file> checksum   CRC-32 of h5py's values as float64 bytes
"""
import os
import sys
import time
import zlib

import h5py
import numpy as np

SIDE, CHUNK = 7000, 500

if len(sys.argv) > 2 and sys.argv[2] == "checksum":
    with h5py.File(sys.argv[1], "r") as f:
        print(zlib.crc32(f["image"][...].astype("<f8").tobytes()))
    sys.exit(0)

if len(sys.argv) > 2 and sys.argv[2] == "reference":
    start = time.perf_counter()
    with h5py.File(sys.argv[1], "r") as f:
        image = f["image"][...]
        low, high = np.nanmin(image), np.nanmax(image)
    print("%.3f %.6g %.6g" % (time.perf_counter() - start, low, high))
    sys.exit(0)

with h5py.File(sys.argv[1], "w") as f:
    row = f.create_dataset("row", data=np.arange(SIDE, dtype="f8") * 0.5)
    row.attrs["units"] = "m"
    row.make_scale("row")
    col = f.create_dataset("col", data=np.arange(SIDE, dtype="f8") * 0.25)
    col.attrs["units"] = "m"
    col.make_scale("col")
    image = f.create_dataset("image", shape=(SIDE, SIDE), dtype="f4", chunks=(CHUNK, CHUNK), compression="gzip")
    image.attrs["units"] = "V"
    c = np.arange(SIDE, dtype="f8")
    for r0 in range(0, SIDE, CHUNK):
        r = np.arange(r0, r0 + CHUNK, dtype="f8")
        image[r0:r0 + CHUNK] = (np.sin(r[:, None] * 0.01) * np.cos(c[None, :] * 0.02)).astype("f4")
    image[3456, 4321] = 1000.0
    image.dims[0].attach_scale(row)
    image.dims[1].attach_scale(col)
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fsync(fd)
os.close(fd)
