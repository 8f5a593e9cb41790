"""Times numpy on the quvocore benchmark's operations and data (best of N runs).

Arguments: data folder, repeats, sizes (comma-separated). Reads a_<n>.bin, b_<n>.bin,
c_<n>.bin (float64, 1000 rows) and row_<n>.bin (one row) and prints "operation size seconds
faults": the best time and the minor page faults of that call.
"""
import os
import resource
import sys
import time

import numpy as np

ROWS = 1000


def normalize(a):
    lo = np.nanmin(a)
    hi = np.nanmax(a)
    r = a - lo
    r /= hi - lo
    return r


def main():
    folder, repeats = sys.argv[1], int(sys.argv[2])
    sizes = [int(s) for s in sys.argv[3].split(",")]
    for n in sizes:
        def load(name, shape):
            return np.fromfile(os.path.join(folder, "%s_%d.bin" % (name, n)), dtype=np.float64).reshape(shape)

        a = load("a", (ROWS, n // ROWS))
        b = load("b", (ROWS, n // ROWS))
        c = load("c", (ROWS, n // ROWS))
        row = load("row", (n // ROWS,))
        flat = a.ravel()
        ops = {
            "add_broadcast": lambda: a + row,
            "multiply": lambda: a * b,
            "nanmean_axis0": lambda: np.nanmean(c, axis=0),
            "normalize": lambda: normalize(a),
            "histogram_lin": lambda: np.histogram(a, bins=100, range=(-40.0, 40.0)),
            "rfft": lambda: np.fft.rfft(flat),
            "rfft2": lambda: np.fft.rfft2(a),
        }
        for name, op in ops.items():
            op()  # warm-up
            best = float("inf")
            best_faults = 0
            for _ in range(repeats):
                faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
                start = time.perf_counter()
                op()
                seconds = time.perf_counter() - start
                faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
                if seconds < best:
                    best, best_faults = seconds, faults
            print(name, n, best, best_faults, flush=True)


if __name__ == "__main__":
    main()
