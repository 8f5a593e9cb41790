"""The benchmark's reads and reductions with h5py and numpy; prints name and best seconds.

usage: numpy_plot.py <file> <repeats> <window min> <window max>

line:    read the coordinate and the line, the coordinate values of the result, the x and y
         ranges, the window indices on the evenly spaced x, and the thinned slices.
heatmap: read the grid and its coordinates, the cell edges and ranges, the colour of every cell
         from the initial colour stops, the vertex positions, colours and 16-bit indices in
         patches of 16384 cells, the 1000-bin value histogram, and the values as one list.
"""
import math
import sys
import time

import h5py
import numpy as np

STOPS = [(0.0, 0xFF000004), (0.25, 0xFF57106E), (0.5, 0xFFBC3754), (0.75, 0xFFF98E09), (1.0, 0xFFFCFFA4)]
PATCH = 16384


def limits(a):
    lo, hi = np.nanmin(a), np.nanmax(a)
    if not (np.isfinite(lo) and np.isfinite(hi)):
        return 0.0, 1.0
    if lo == hi:
        return lo - 1, hi + 1
    return lo, hi


def step_for(m):
    k = math.ceil(m / 4000)
    return 1 if k == 0 else 2 ** int(math.log(k) / math.log(2))


def line(f, wmin, wmax):
    x = f["x"][...]
    y = f["signal"][...]
    axis = x * 1.0
    xr = limits(x)
    yr = limits(y)
    n = x.size
    dx = x[1] - x[0]
    assert abs((x[0] + (n - 1) * dx - x[-1]) / (x[0] + (n - 1) * dx)) < 1e-9
    i1, i2 = int((wmin - x[0]) / dx), int((wmax - x[0]) / dx)
    margin = int(0.2 * abs(i2 - i1))
    lo = min(max(min(i1, i2) - margin, 0), n)
    hi = min(max(max(i1, i2) + margin, 0), n)
    step = step_for(hi - lo)
    start = lo - lo % step
    if hi - start < 5 * step:
        start, hi = start - 2 * step, hi + 2 * step
    start, hi = max(start, 0), min(hi, n)
    return axis, xr, yr, x[start:hi:step].copy(), y[start:hi:step].copy()


def edges(c):
    e = np.empty(c.size + 1)
    e[0] = c[0] - (c[1] - c[0]) / 2
    e[1:-1] = (c[:-1] + c[1:]) / 2
    e[-1] = c[-1] + (c[-1] - c[-2]) / 2
    return e


def normalize(a):
    lo, hi = np.nanmin(a), np.nanmax(a)
    return np.zeros_like(a) if hi == lo else (a - lo) / (hi - lo)


def heatmap(f):
    v = f["image"][...]
    xs = f["col"][...]
    ys = f["row"][...]
    xe, ye = edges(xs), edges(ys)
    zmin, zmax = limits(v)
    values = np.array([p * (zmax - zmin) + zmin for p, _ in STOPS])
    flat = v.ravel()
    color = np.zeros(flat.size, dtype=np.uint32)
    for shift in (24, 16, 8, 0):
        chan = np.array([(c >> shift) & 0xFF for _, c in STOPS], dtype="f8")
        color |= np.clip(np.floor(np.interp(flat, values, chan) + 0.5), 0, 255).astype(np.uint32) << shift
    color[~np.isfinite(flat)] = 0xFF000000
    xn = normalize(xe).astype(np.float32)
    yn = (1 - normalize(ye)).astype(np.float32)
    ny, nx = v.shape
    pos = np.empty((ny, nx, 8), dtype=np.float32)
    pos[:, :, 0] = xn[None, :-1]
    pos[:, :, 1] = yn[:-1, None]
    pos[:, :, 2] = xn[None, 1:]
    pos[:, :, 3] = yn[:-1, None]
    pos[:, :, 4] = xn[None, :-1]
    pos[:, :, 5] = yn[1:, None]
    pos[:, :, 6] = xn[None, 1:]
    pos[:, :, 7] = yn[1:, None]
    pos = pos.reshape(-1, 8)
    colors = np.repeat(color, 4)
    base = (np.arange(PATCH, dtype=np.uint32) * 4)[:, None] + np.array([0, 1, 2, 1, 2, 3], dtype=np.uint32)
    full = base.astype(np.uint16).ravel()
    cells = flat.size
    patches = []
    for start in range(0, cells, PATCH):
        count = min(PATCH, cells - start)
        patches.append((pos[start:start + count].ravel().copy(), colors[4 * start:4 * (start + count)].copy(),
                        full[:6 * count].copy()))
    hist = normalize(np.histogram(flat, 1000, (zmin, zmax))[0].astype("f8"))
    return patches, hist, flat.copy(), xe, ye


def best(fn, repeats):
    t = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        result = fn()
        t = min(t, time.perf_counter() - start)
        del result
    return t


def main():
    path, repeats, wmin, wmax = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    with h5py.File(path, "r") as f:
        print("line", best(lambda: line(f, wmin, wmax), repeats), flush=True)
        print("heatmap", best(lambda: heatmap(f), repeats), flush=True)


if __name__ == "__main__":
    main()
