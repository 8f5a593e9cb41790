"""Times h5py reading the benchmark's two selections (best of N runs); prints name and seconds."""
import sys
import time

import h5py

path, repeats = sys.argv[1], int(sys.argv[2])
selections = {
    "hyperslab": (slice(4096, 6144), slice(1024, 5120)),
    "strided": (slice(0, None, 4), slice(0, None, 4)),
}
with h5py.File(path, "r") as f:
    d = f["big"]
    for name, sel in selections.items():
        best = float("inf")
        for _ in range(repeats):
            start = time.perf_counter()
            a = d[sel]
            best = min(best, time.perf_counter() - start)
            del a
        print(name, best)
