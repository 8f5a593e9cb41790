"""Writes a 1 GiB chunked float64 dataset "/big" of shape (16384, 8192) to the given path."""
import os
import sys

import h5py
import numpy as np

ROWS, COLS, BLOCK = 16384, 8192, 512
with h5py.File(sys.argv[1], "w") as f:
    d = f.create_dataset("big", shape=(ROWS, COLS), dtype="f8", chunks=(256, 256))
    cols = np.arange(COLS, dtype="f8")
    for r in range(0, ROWS, BLOCK):
        d[r:r + BLOCK, :] = np.arange(r, r + BLOCK, dtype="f8")[:, None] * COLS + cols

# Flushed to disk before anything is timed, so no write-back runs during the reads.
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fsync(fd)
os.close(fd)
