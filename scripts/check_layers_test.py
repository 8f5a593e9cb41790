#!/usr/bin/env python3
"""The layer check against small trees: what it must refuse and name, and what it lets pass."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, os.path.join(HERE, "check_layers.py"), root],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


def expect(cond, what, out):
    if not cond:
        print("FAILED:", what)
        print(out)
        sys.exit(1)


# Down includes, a library header and a feature reaching a kit: accepted.
code, out = run({
    "core/a.h": "#pragma once\n",
    "session/s.h": '#include "core/a.h"\n#include "rest/future.h"\n',
    "screens/admin_kit/k.h": '#include "session/s.h"\n',
    "screens/browser/b.cpp": '#include "screens/admin_kit/k.h"\n#include "b.h"\n',
    "screens/browser/b.h": "",
})
expect(code == 0, "a tree that includes downward passes", out)

# An include that runs up: refused with its file and line.
code, out = run({
    "core/a.h": "#pragma once\n",
    "session/s.cpp": '#include "core/a.h"\n\n#include "screens/router.h"\n',
    "screens/router.h": "",
})
expect(code == 1 and "session/s.cpp:3: includes screens/router.h" in out, "an upward include is named", out)

# Two features of one layer that include each other: a circle, with both lines.
code, out = run({
    "screens/browser/b.h": '#include "screens/tabs/t.h"\n',
    "screens/tabs/t.h": "\n#include \"screens/browser/b.h\"\n",
})
expect(code == 1 and "circle" in out and "screens/browser/b.h:1" in out and "screens/tabs/t.h:2" in out,
       "a circle between features is named", out)

# A folder the table does not know.
code, out = run({"elsewhere/x.h": ""})
expect(code == 1 and "elsewhere" in out, "an unknown folder is refused", out)
print("check_layers_test: all cases passed")
