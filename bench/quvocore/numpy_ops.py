"""Times numpy on the quvocore benchmark's operations and data (best of N runs).

Arguments: data folder, repeats, sizes (comma-separated). Reads a_<n>.bin, b_<n>.bin,
c_<n>.bin (float64, 1000 rows) and row_<n>.bin (one row) and prints "operation size seconds".
"""
import os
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
            for _ in range(repeats):
                start = time.perf_counter()
                op()
                best = min(best, time.perf_counter() - start)
            print(name, n, best, flush=True)


if __name__ == "__main__":
    main()
