#!/usr/bin/python3
"""The run command's demo data: every file reaches alice through the server and opens with
the tool that reads its kind."""

import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.realpath(__file__))
SERVER = os.path.join(HERE, "..", "kaplet_server.py")
SEEDER = os.path.join(HERE, "..", "demo_seed.py")


class DemoSeedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = subprocess.Popen([sys.executable, SERVER, "--serve-forever"], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True)
        cls.port = int(cls.server.stdout.readline())
        cls.base = "http://127.0.0.1:%d" % cls.port
        subprocess.run([sys.executable, SEEDER, "--port", str(cls.port)], check=True, stdout=subprocess.DEVNULL,
                       timeout=300)
        form = urllib.parse.urlencode({"grant_type": "password", "username": "alice",
                                       "password": "alice-pass"}).encode()
        with urllib.request.urlopen(cls.base + "/api/v3/token", data=form) as answer:
            cls.token = json.load(answer)["access_token"]

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        cls.server.wait()
        cls.server.stdout.close()

    def api(self, path, body=None):
        request = urllib.request.Request(self.base + path, headers={
            "Authorization": "Bearer " + self.token, "Content-Type": "application/json"},
            data=None if body is None else json.dumps(body).encode(), method="GET" if body is None else "POST")
        with urllib.request.urlopen(request) as answer:
            return json.load(answer)

    def test_every_demo_file_downloads_and_opens(self):
        datasets = self.api("/api/v2/datasets/search/", {})
        names = {d["name"] for d in datasets}
        for expected in ("Temperature sweep", "Diffraction of sample A", "Microscopy of grains", "Thin film growth"):
            self.assertIn(expected, names)
        seen = set()
        with tempfile.TemporaryDirectory() as tmp:
            for dataset in datasets:
                for f in dataset["files"]:
                    self.assertEqual(f["status"], "secured", f["filename"])
                    with urllib.request.urlopen(f["S3_link"]) as answer:
                        content = answer.read()
                    self.assertEqual(hashlib.md5(content).hexdigest(), f["md5_checksum"], f["filename"])
                    self.assertEqual(len(content), f["size"])
                    ext = os.path.splitext(f["filename"])[1].lower()
                    seen.add(ext)
                    path = os.path.join(tmp, f["uuid"] + ext)
                    with open(path, "wb") as out:
                        out.write(content)
                    if dataset["name"].startswith("Hostile"):
                        self.check_hostile(f["filename"], content)
                    else:
                        self.check_opens(ext, path, content)
        for ext in (".h5", ".nc", ".png", ".pdf", ".html", ".md", ".ipynb", ".py", ".json", ".txt", ".log"):
            self.assertIn(ext, seen)

    def check_hostile(self, filename, content):
        # What the file claims and what it is differ on purpose.
        if content.startswith(b"<svg"):
            self.assertTrue(filename.endswith(".png"))
        elif content.startswith(b"\x89PNG\r\n\x1a\n"):
            width, height = struct.unpack(">II", content[16:24])
            self.assertGreaterEqual(width * height, 30000 * 30000)
            self.assertLess(len(content), 1 << 20)
        else:
            self.assertGreater(len(filename.encode("utf-8")), 255)

    def check_opens(self, ext, path, content):
        if ext == ".h5":
            import h5py
            with h5py.File(path, "r") as f:
                self.assertEqual(f["intensity"].shape, (4000,))
                image = f["detector/image"]
                self.assertEqual(image.shape, (512, 512))
                # Each dimension carries a pixel scale of its length: the plot engine takes
                # only variables with scales.
                for axis, name in ((0, "pixel_y"), (1, "pixel_x")):
                    self.assertEqual(len(image.dims[axis]), 1, name)
                    scale = image.dims[axis][0]
                    self.assertEqual(scale.name, "/detector/" + name)
                    self.assertEqual(scale.shape, (512,))
                    self.assertEqual(scale[0], 0)
                    self.assertEqual(scale[-1], 511)
        elif ext == ".nc":
            import netCDF4
            with netCDF4.Dataset(path) as nc:
                self.assertTrue(any(v.ndim >= 2 for v in nc.variables.values()))
        elif ext == ".png":
            self.assertTrue(content.startswith(b"\x89PNG\r\n\x1a\n"))
        elif ext == ".pdf":
            self.assertTrue(content.startswith(b"%PDF-"))
            xref = int(content.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
            self.assertTrue(content[xref:].startswith(b"xref"))
        elif ext in (".ipynb", ".json"):
            json.loads(content)


if __name__ == "__main__":
    unittest.main()
