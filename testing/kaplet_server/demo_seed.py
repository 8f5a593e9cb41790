#!/usr/bin/python3
"""Fills a running loopback Kaplet server with demo data for the run command.

The files are made here, at start: HDF5 files by h5py, netCDF-4 files by netCDF4, PNG
images, a PDF page, an HTML page, Markdown, a notebook, Python code, JSON and text. They
reach the server through its control endpoint POST /__test__/seed, so every screen of the
application has something to show. Recent datasets are dated relative to today.

Usage: demo_seed.py --port PORT
"""

import argparse
import base64
import datetime as dt
import functools
import io
import json
import os
import struct
import tempfile
import urllib.request
import zlib

import numpy as np

SCOPE_PHYSICS = "5e7c1a00-0000-4000-8000-000000000010"
SCOPE_MATERIALS = "5e7c1a00-0000-4000-8000-000000000012"
SCHEMA_UUID = "5e7c1a00-0000-4000-8000-000000000003"
BUCKET_UUID = "5e7c1a00-0000-4000-8000-000000000002"


def uid(n):
    return "5e7c1a00-0000-4000-8000-%012d" % n


def b64(data):
    return base64.b64encode(data).decode("ascii")


# ---------------------------------------------------------------- file makers

def png(width, height, pixel):
    """An RGB PNG; pixel(x, y) -> (r, g, b) as arrays over the whole grid."""
    y, x = np.mgrid[0:height, 0:width]
    r, g, b = pixel(x / max(width - 1, 1), y / max(height - 1, 1))
    rgb = np.stack([np.clip(c * 255, 0, 255).astype(np.uint8) for c in (r, g, b)], axis=-1)
    raw = b"".join(b"\x00" + rgb[row].tobytes() for row in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def image_set():
    """Six micrographs of made-up samples: different patterns and colours."""
    def rings(cx, cy, f, tint):
        def pixel(x, y):
            d = np.hypot(x - cx, y - cy)
            v = 0.5 + 0.5 * np.cos(d * f * np.pi)
            return v * tint[0], v * tint[1], v * tint[2]
        return pixel

    def grains(seed, tint):
        rng = np.random.default_rng(seed)
        pts = rng.random((40, 2))

        def pixel(x, y):
            # The nearest point, one plane at a time (a stack of 40 planes is slow to build).
            d = np.full(x.shape, np.inf)
            for px, py in pts:
                np.minimum(d, np.hypot(x - px, y - py), out=d)
            v = np.clip(1.0 - d * 6, 0, 1) ** 0.7
            return 0.15 + v * tint[0], 0.15 + v * tint[1], 0.15 + v * tint[2]
        return pixel

    return [
        ("grain_overview.png", png(640, 480, grains(1, (0.8, 0.7, 0.5)))),
        ("grain_detail.png", png(640, 480, grains(2, (0.5, 0.7, 0.9)))),
        ("interference_a.png", png(512, 512, rings(0.5, 0.5, 18, (0.9, 0.5, 0.2)))),
        ("interference_b.png", png(512, 512, rings(0.3, 0.6, 30, (0.3, 0.8, 0.5)))),
        ("surface_scan.png", png(800, 400, lambda x, y: (x, 0.5 + 0.5 * np.sin(12 * y + 4 * x), 1 - x))),
        ("calibration_grid.png", png(400, 400, lambda x, y: ((np.floor(x * 8) + np.floor(y * 8)) % 2,) * 3)),
    ]


def thumbnail():
    return png(320, 200, lambda x, y: (0.2 + 0.6 * x, 0.3 + 0.5 * np.sin(6 * x) ** 2 * (1 - y), 0.7 - 0.4 * y))


@functools.lru_cache(maxsize=None)
def huge_claiming_png(side=30000):
    """A 1-bit PNG whose header claims side x side pixels; its zero rows compress to about
    100 KB, while decoding it whole would take gigabytes."""
    row = b"\x00" * (1 + side // 8)
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()

    def chunk(kind, body):
        body = kind + body
        return struct.pack(">I", len(body) - 4) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


# A drawing that is no PNG at all, asking for a canvas of 10^10 pixels.
SVG_NAMED_PNG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000">'
                 b'<rect width="100000" height="100000" fill="#c33"/>'
                 b'<circle cx="50000" cy="50000" r="30000" fill="#fc3"/></svg>')


def hdf5_diffraction(path):
    import h5py
    with h5py.File(path, "w") as f:
        theta = np.linspace(10, 90, 4000)
        peaks = sum(a * np.exp(-((theta - c) / w) ** 2) for a, c, w in
                    ((1000, 28.4, 0.3), (600, 47.3, 0.35), (350, 56.1, 0.4), (120, 69.1, 0.5), (180, 76.4, 0.5)))
        rng = np.random.default_rng(7)
        counts = peaks + 40 + rng.normal(0, 6, theta.size)
        ds_theta = f.create_dataset("two_theta", data=theta)
        ds_theta.attrs["units"] = "deg"
        ds_theta.attrs["long_name"] = "2$\\theta$"
        ds_theta.make_scale("two_theta")
        ds = f.create_dataset("intensity", data=counts)
        ds.attrs["units"] = "counts"
        ds.dims[0].attach_scale(ds_theta)
        # A detector image: rings around the beam centre.
        y, x = np.mgrid[-256:256, -256:256]
        r = np.hypot(x, y)
        image = 200 * np.exp(-((r - 120) / 6) ** 2) + 120 * np.exp(-((r - 190) / 8) ** 2) + rng.random(r.shape) * 10
        ds_image = f.create_dataset("detector/image", data=image.astype(np.float32), compression="gzip", shuffle=True)
        ds_image.attrs["units"] = "counts"
        # Pixel coordinates as dimension scales: only a variable with scales is plotted.
        for axis, name in ((0, "pixel_y"), (1, "pixel_x")):
            scale = f.create_dataset("detector/" + name, data=np.arange(image.shape[axis], dtype=np.int32))
            scale.attrs["units"] = "px"
            scale.make_scale(name)
            ds_image.dims[axis].attach_scale(scale)
        f["detector"].attrs["distance_mm"] = 150.0
        f.attrs["instrument"] = "XRD"
        f.attrs["snapshot"] = json.dumps({"source": {"voltage_kV": 40, "current_mA": 30},
                                          "scan": {"start": 10, "stop": 90, "points": 4000}})


def netcdf_temperature(path):
    import netCDF4
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        nc.createDimension("time", None)
        nc.createDimension("x", 60)
        nc.createDimension("y", 40)
        t = nc.createVariable("time", "f8", ("time",))
        t.units = "s"
        x = nc.createVariable("x", "f8", ("x",))
        x.units = "mm"
        y = nc.createVariable("y", "f8", ("y",))
        y.units = "mm"
        temp = nc.createVariable("temperature", "f4", ("time", "y", "x"), zlib=True)
        temp.units = "K"
        temp.long_name = "Sample temperature"
        heater = nc.createVariable("heater_power", "f8", ("time",))
        heater.units = "W"
        x[:] = np.linspace(0, 30, 60)
        y[:] = np.linspace(0, 20, 40)
        times = np.arange(0, 200, 1.0)
        t[:] = times
        yy, xx = np.meshgrid(y[:], x[:], indexing="ij")
        for i, time in enumerate(times):
            centre = 5 + 20 * i / len(times)
            temp[i, :, :] = 290 + 30 * np.exp(-((xx - centre) ** 2 + (yy - 10) ** 2) / 40) * (1 - np.exp(-time / 50))
        heater[:] = 10 + 5 * np.sin(times / 15)
        nc.title = "Temperature sweep"


def netcdf_film(path):
    import netCDF4
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        nc.createDimension("depth", 300)
        nc.createDimension("frequency", 128)
        d = nc.createVariable("depth", "f8", ("depth",))
        d.units = "nm"
        f = nc.createVariable("frequency", "f8", ("frequency",))
        f.units = "GHz"
        d[:] = np.linspace(0, 150, 300)
        f[:] = np.linspace(1, 20, 128)
        sig = nc.createVariable("reflectivity", "f8", ("depth", "frequency"))
        dd, ff = np.meshgrid(d[:], f[:], indexing="ij")
        sig[:] = np.cos(dd / 10 + ff / 3) * np.exp(-dd / 120)
        rate = nc.createVariable("growth_rate", "f8", ("depth",))
        rate.units = "nm/min"
        rate[:] = 2 + 0.3 * np.sin(d[:] / 12)


def pdf_page(title, lines):
    """A one-page PDF with text in Helvetica; offsets computed so readers accept it."""
    text = ["BT /F1 20 Tf 72 740 Td (%s) Tj ET" % title]
    ypos = 700
    for line in lines:
        text.append("BT /F1 12 Tf 72 %d Td (%s) Tj ET" % (ypos, line.replace("(", "\\(").replace(")", "\\)")))
        ypos -= 18
    stream = "\n".join(text).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(out.tell())
        out.write(b"%d 0 obj\n" % i + body + b"\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for off in offsets:
        out.write(b"%010d 00000 n \n" % off)
    out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))
    return out.getvalue()


HTML_REPORT = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Run report</title>
<style>body{font-family:sans-serif;margin:2em;color:#222} table{border-collapse:collapse}
td,th{border:1px solid #bbb;padding:4px 10px} th{background:#eef}</style></head>
<body><h1>Run report: temperature sweep</h1>
<p>The sweep ran for 200 s with the heater modulated around 10 W.</p>
<table><tr><th>Quantity</th><th>Value</th></tr>
<tr><td>Peak temperature</td><td>319.6 K</td></tr>
<tr><td>Ambient</td><td>290.0 K</td></tr>
<tr><td>Frames</td><td>200</td></tr></table>
<p>See also <a href="https://example.org/methods">the methods page</a>.</p>
</body></html>
"""

MARKDOWN_NOTES = """# Analysis notes

The diffraction pattern of **sample A** shows five peaks; the strongest at 28.4°.

## Steps

1. Background subtracted with a constant of 40 counts.
2. Peaks fitted with Gaussians.
3. Widths compared with the instrument resolution.

| Peak | Position (deg) | Width |
|------|----------------|-------|
| 1    | 28.4           | 0.30  |
| 2    | 47.3           | 0.35  |

Reference: [instrument manual](https://example.org/manual).

```python
peaks = find_peaks(intensity, height=100)
```
"""

PYTHON_CODE = '''"""Peak fitting for the diffraction runs."""
import numpy as np


def gaussian(x, amplitude, centre, width):
    return amplitude * np.exp(-((x - centre) / width) ** 2)


def fit_peak(x, y, guess):
    # A few Gauss-Newton steps are enough for well separated peaks.
    params = np.array(guess, dtype=float)
    for _ in range(20):
        a, c, w = params
        g = gaussian(x, a, c, w)
        jac = np.stack([g / a, g * 2 * (x - c) / w**2, g * 2 * (x - c) ** 2 / w**3], axis=1)
        step, *_ = np.linalg.lstsq(jac, y - g, rcond=None)
        params += step
    return params


if __name__ == "__main__":
    xs = np.linspace(20, 40, 400)
    print(fit_peak(xs, gaussian(xs, 1000, 28.4, 0.3), (900, 28, 0.5)))
'''


def notebook():
    cells = [
        {"cell_type": "markdown", "metadata": {}, "source": ["# Quick look\n", "Plot of the heater power."]},
        {"cell_type": "code", "execution_count": 1, "metadata": {}, "outputs": [
            {"output_type": "stream", "name": "stdout", "text": ["mean power: 10.02 W\n"]}],
         "source": ["import numpy as np\n", "power = 10 + 5 * np.sin(np.arange(200) / 15)\n",
                    "print(f'mean power: {power.mean():.2f} W')"]},
    ]
    return json.dumps({"cells": cells, "metadata": {"kernelspec": {"name": "python3", "display_name": "Python 3",
                                                                   "language": "python"}},
                       "nbformat": 4, "nbformat_minor": 5}, indent=1).encode("utf-8")


def settings_json():
    return json.dumps({
        "instrument": {"name": "XRD-2", "source": "Cu K-alpha", "wavelength_nm": 0.15406},
        "scan": {"start_deg": 10, "stop_deg": 90, "step_deg": 0.02, "dwell_s": 0.5},
        "detector": {"type": "area", "pixels": [512, 512], "binning": 1, "cooled": True},
        "operators": ["alice", "bob"],
        "manual": "https://example.org/manual",
        "notes": None,
    }, indent=2).encode("utf-8")


# ---------------------------------------------------------------- the seed

def build_seed(tmp):
    today = dt.datetime.now(dt.timezone.utc).replace(microsecond=0)

    def ago(days, hours=0):
        return (today - dt.timedelta(days=days, hours=hours)).strftime("%Y-%m-%dT%H:%M:%S.000Z")

    counter = [400]

    def file(name, filename, kind, content, creator="alice", collected=None, ranking=0):
        counter[0] += 1
        return {"uuid": uid(counter[0]), "version_id": 1, "name": name, "filename": filename, "type": kind,
                "creator": creator, "collected": collected or ago(1), "ranking": ranking,
                "content_base64": b64(content)}

    diffraction = os.path.join(tmp, "diffraction.h5")
    hdf5_diffraction(diffraction)
    sweep = os.path.join(tmp, "temperature_sweep.nc")
    netcdf_temperature(sweep)
    film = os.path.join(tmp, "film.nc")
    netcdf_film(film)

    def read(path):
        with open(path, "rb") as fh:
            return fh.read()

    pdf = pdf_page("Sample preparation protocol", [
        "1. Clean the substrate in acetone and isopropanol.",
        "2. Mount the sample on the holder (torque 0.2 N m).",
        "3. Align the beam on the calibration grid.",
        "4. Start the scan from the acquisition software.",
    ])
    images = image_set()

    datasets = [
        {"uuid": uid(150), "name": "Temperature sweep", "creator": "alice", "collected": ago(0, 3),
         "scope_uuid": SCOPE_PHYSICS, "description": "Heater sweep with a moving hot spot.",
         "keywords": ["thermal", "sweep"], "ranking": 1, "attributes": {"sample": "C", "instrument": "SEM"},
         "files": [file("temperature_sweep", "temperature_sweep.nc", "HDF5_NETCDF", read(sweep), collected=ago(0, 3)),
                   file("run_report", "run_report.html", "UNKNOWN", HTML_REPORT.encode("utf-8")),
                   file("quick_look", "quick_look.ipynb", "UNKNOWN", notebook()),
                   file("__thumbnail_1", "__thumbnail_1.png", "UNKNOWN", thumbnail(), ranking=-1)]},
        {"uuid": uid(151), "name": "Diffraction of sample A", "creator": "alice", "collected": ago(1, 2),
         "scope_uuid": SCOPE_PHYSICS, "description": "Powder diffraction, five peaks.",
         "keywords": ["xrd", "sample-a"], "ranking": 0, "attributes": {"sample": "A", "instrument": "XRD"},
         "files": [file("diffraction", "diffraction.h5", "HDF5", read(diffraction), collected=ago(1, 2)),
                   file("settings", "settings.json", "JSON", settings_json()),
                   file("analysis_notes", "analysis_notes.md", "TEXT", MARKDOWN_NOTES.encode("utf-8")),
                   file("fit_peaks", "fit_peaks.py", "TEXT", PYTHON_CODE.encode("utf-8")),
                   file("log", "acquisition.log", "TEXT",
                        "".join("%s scan point %d ok\n" % (ago(1, 2), i) for i in range(300)).encode("utf-8"))]},
        {"uuid": uid(152), "name": "Microscopy of grains", "creator": "alice", "collected": ago(2, 5),
         "scope_uuid": SCOPE_PHYSICS, "description": "Six micrographs of the grain structure.",
         "keywords": ["sem", "images"], "ranking": 0, "attributes": {"sample": "B", "instrument": "SEM"},
         "files": [file(os.path.splitext(n)[0], n, "UNKNOWN", data) for n, data in images]
                  + [file("protocol", "protocol.pdf", "UNKNOWN", pdf)]},
        {"uuid": uid(153), "name": "Thin film growth", "creator": "bob", "collected": ago(3),
         "scope_uuid": SCOPE_MATERIALS, "description": "Reflectivity over depth and frequency.",
         "keywords": ["film"], "ranking": 0, "attributes": {"substrate": "Si", "run": "7"},
         "files": [file("film", "film.nc", "HDF5_NETCDF", read(film), creator="bob"),
                   file("protocol", "protocol.pdf", "UNKNOWN", pdf, creator="bob")]},
        # Hostile files: thumbnails that claim a huge size or are not PNG at all, and names
        # longer than one path component may be (304 bytes; 90 CJK characters).
        {"uuid": uid(154), "name": "Hostile thumbnails and long names", "creator": "alice", "collected": ago(0, 1),
         "scope_uuid": SCOPE_PHYSICS, "description": "Files a careless server could hand out.",
         "keywords": ["hostile"], "ranking": 0, "attributes": {"sample": "H"},
         "files": [file("__thumbnail_1", "__thumbnail_1.png", "UNKNOWN", huge_claiming_png(), ranking=-1),
                   file("__thumbnail_2", "__thumbnail_2.png", "UNKNOWN", SVG_NAMED_PNG, ranking=-1),
                   file("__thumbnail_3", "__thumbnail_3.png", "UNKNOWN", SVG_NAMED_PNG, ranking=-1),
                   file("huge_claim", "huge_claim.png", "UNKNOWN", huge_claiming_png()),
                   file("drawing", "drawing.png", "UNKNOWN", SVG_NAMED_PNG),
                   file("long_name", "r" * 300 + ".txt", "TEXT", b"A file whose name takes 304 bytes.\n"),
                   file("cjk_name", "\u6f22" * 90 + ".txt", "TEXT", "90 CJK characters.\n".encode("utf-8"))]},
    ]
    return {
        "scopes": [{"uid": SCOPE_MATERIALS, "name": "Materials", "description": "Thin films and coatings",
                    "bucket_uuid": BUCKET_UUID, "users": ["admin", "alice", "bob"]}],
        "datasets": datasets,
    }


VERSIONS = {
    "latest_version": "0.1.0-beta",
    "minimum_supported_version": "0.0.1",
    "releases_url": "https://docs.halvane.example/vardelo_releases.html",
    "versions": {
        "0.0.9": {"release_date": "2026-10-01", "status": "released", "deprecated": False, "force_update": False,
                  "changelog": "Sign-in, transfers and the local database.",
                  "features": ["Single sign-on", "Downloads with digest checks"]},
        "0.1.0-beta": {"release_date": "2026-12-01", "status": "released", "deprecated": False,
                       "force_update": False, "changelog": "The dataset browser and the file viewers.",
                       "features": ["Dataset tabs", "Plots of HDF5 and netCDF files", "Image gallery"]},
    },
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        seed = build_seed(tmp)
    request = urllib.request.Request("http://127.0.0.1:%d/__test__/seed" % args.port,
                                     data=json.dumps(seed).encode("utf-8"),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=30) as answer:
        print(answer.read().decode("utf-8"))
    # The versions document of the updates dialog: the running version is the newest, so
    # nothing is forced or offered at sign-in.
    versions = {"path": "/vardelo_versions.json", "json": VERSIONS}
    request = urllib.request.Request("http://127.0.0.1:%d/__test__/set_document" % args.port,
                                     data=json.dumps(versions).encode("utf-8"),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=30) as answer:
        print(answer.read().decode("utf-8"))


if __name__ == "__main__":
    main()
