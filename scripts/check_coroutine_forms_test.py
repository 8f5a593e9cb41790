#!/usr/bin/env python3
"""The coroutine-form check against small trees: what it must refuse and name, and what it lets pass."""
import contextlib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


@contextlib.contextmanager
def tree(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        yield root


def run(files):
    with tree(files) as root:
        done = subprocess.run([sys.executable, os.path.join(HERE, "check_coroutine_forms.py"), root],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def expect(cond, what, out):
    if not cond:
        print("FAILED:", what)
        print(out)
        sys.exit(1)


HEAD = "Future<Unit> Session::refresh() {\n"
TAIL = "    co_return Unit{};\n}\n"

# Caught: the form of the fault, on one line and spread over lines, with nested calls in its arms.
caught = {
    "one line": "    co_await (pause ? pause(wait) : delayFor(wait));\n",
    "spread": "    co_await (\n        deps_.pause\n            ? deps_.pause(wait)\n            : delayFor(wait));\n",
    "assigned": "    const int r = co_await ((ready) ? f(g(1), 2) : (h(3)));\n",
    "template arms": "    auto x = co_await(flag ? make<Future<int>>() : other<int>());\n",
}
for name, body in caught.items():
    code, out = run({"src/s.cpp": "#include <x>\n" + HEAD + body + TAIL})
    expect(code == 1 and "src/s.cpp:3: co_await takes a conditional" in out,
           "the %s form is refused with its file and line" % name, out)

# One refusal per statement, each with its own line, in headers too.
code, out = run({"lib/a.h": HEAD + "    co_await (a ? x() : y());\n\n    co_await (b ? x() : y());\n" + TAIL})
expect(code == 1 and "lib/a.h:2:" in out and "lib/a.h:4:" in out and "2 statement(s)" in out,
       "two statements are two refusals", out)

# Passing: the if/else of two awaits, a conditional in an argument of the awaited call or
# after the await, a conditional awaited in comments and strings, co_await's own condition.
passing = (
    "    if (deps_.pause)\n        co_await deps_.pause(wait);\n    else\n        co_await delayFor(wait);\n"
    "    co_await update(datasets, hide ? -1 : 0);\n"
    "    const int n = co_await count() + (more ? 1 : 0);\n"
    "    // co_await (pause ? pause(wait) : delayFor(wait));\n"
    "    /* co_await (a ? b() : c()); */\n"
    "    log(\"co_await (a ? b() : c())\");\n"
    "    const char* raw = R\"x(co_await (a ? b() : c()))x\";\n"
    "    const int k = (co_await ready()) ? 1 : 2;\n"
    "    co_await (pending);\n"
    "    co_await (pick(ready ? 1 : 2));\n"
    "    co_await_like (a ? b() : c());\n"
)
code, out = run({"src/ok.cpp": HEAD + passing + TAIL, "src/ok.h": "#pragma once\n"})
expect(code == 0 and "2 files" in out, "the sound forms pass", out)

# Build trees and installed packages are not read; an empty tree is a mistake of the caller.
code, out = run({"src/ok.cpp": HEAD + TAIL,
                 "build/gen.cpp": HEAD + caught["one line"] + TAIL,
                 "node_modules/m/x.h": HEAD + caught["one line"] + TAIL})
expect(code == 0 and "1 files" in out, "build trees and packages are skipped", out)
code, out = run({"README.md": "nothing to compile\n"})
expect(code == 1 and "no source files" in out, "a tree without sources fails", out)

print("check_coroutine_forms_test: all cases passed")
