#!/usr/bin/env python3
"""Builds two tiny coroutines with the project's compiler and runs them for both values of a flag.

1. The form check_coroutine_forms.py requires (an if/else of two awaits) must run exactly the
   arm that the flag chooses, on every compiler.
2. The form it refuses (co_await of a conditional) runs both arms on GCC 12, the fault the
   check guards against. The test states what the compiler does with it; on GCC 12 it expects
   the fault, so a compiler that has been mended (or broken otherwise) fails here and is seen:
   the rule and its note in bench/BUILD.md can then be looked at again.

    scripts/compiler_faults_test.py [--cxx COMPILER] [--flags "..."]
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

COMMON = r"""
#include <coroutine>
#include <cstdio>
struct Aw { int v; bool await_ready() { return true; } void await_suspend(std::coroutine_handle<>) {} int await_resume() { return v; } };
struct Task { struct promise_type { Task get_return_object() { return {}; } std::suspend_never initial_suspend() { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; } void return_void() {} void unhandled_exception() {} }; };
Aw a(int w) { std::printf("true arm ran\n"); return Aw{w}; }
Aw b(int w) { std::printf("false arm ran\n"); return Aw{w + 1}; }
"""

CONDITIONAL = COMMON + r"""
Task run(bool c) { int r = co_await (c ? a(1) : b(1)); std::printf("cond=%d result=%d\n", c, r); }
int main() { run(false); run(true); }
"""

IF_ELSE = COMMON + r"""
Task run(bool c) {
  int r = 0;
  if (c)
    r = co_await a(1);
  else
    r = co_await b(1);
  std::printf("cond=%d result=%d\n", c, r);
}
int main() { run(false); run(true); }
"""

# What one arm per value prints: the false arm for cond 0, the true arm for cond 1.
ONE_ARM = ["false arm ran", "cond=0 result=2", "true arm ran", "cond=1 result=1"]
# What GCC 12 prints for the conditional: both arms for each value, the right result.
BOTH_ARMS = ["true arm ran", "false arm ran", "cond=0 result=2",
             "true arm ran", "false arm ran", "cond=1 result=1"]


def build_and_run(cxx, flags, source, folder, name):
    src = os.path.join(folder, name + ".cpp")
    exe = os.path.join(folder, name)
    with open(src, "w") as f:
        f.write(source)
    built = subprocess.run([cxx, "-std=c++20", *flags, src, "-o", exe], capture_output=True, text=True)
    if built.returncode != 0:
        print("FAILED: %s does not build:\n%s" % (name, built.stdout + built.stderr))
        sys.exit(1)
    ran = subprocess.run([exe], capture_output=True, text=True, timeout=60)
    if ran.returncode != 0:
        print("FAILED: %s ends with %d:\n%s" % (name, ran.returncode, ran.stdout + ran.stderr))
        sys.exit(1)
    return ran.stdout.splitlines()


def compiler_version(cxx):
    out = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout
    first = out.splitlines()[0] if out else ""
    gnu = "Free Software Foundation" in out or re.search(r"\b(g\+\+|gcc|GCC)\b", first)
    number = re.search(r"(\d+)\.(\d+)(?:\.(\d+))?\s*$", first) or re.search(r"(\d+)\.(\d+)\.(\d+)", first)
    major = int(number.group(1)) if number else None
    return first, ("gcc" if gnu and "clang" not in out else "other"), major


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", default=os.environ.get("CXX", "c++"))
    parser.add_argument("--flags", default="-O2", help="flags of the project's build type")
    args = parser.parse_args()
    flags = shlex.split(args.flags)
    first, family, major = compiler_version(args.cxx)
    print("compiler:", first)
    with tempfile.TemporaryDirectory() as folder:
        if_else = build_and_run(args.cxx, flags, IF_ELSE, folder, "if_else")
        if if_else != ONE_ARM:
            print("FAILED: the if/else of two awaits does not run one arm per value:\n" + "\n".join(if_else))
            return 1
        print("if/else of two awaits: one arm per value")
        for level in sorted({"-O0", *[f for f in flags if f.startswith("-O")]}):
            rest = [f for f in flags if not f.startswith("-O")]
            conditional = build_and_run(args.cxx, rest + [level], CONDITIONAL, folder, "conditional" + level)
            if conditional == ONE_ARM:
                seen = "one arm per value"
            elif conditional == BOTH_ARMS:
                seen = "both arms for each value"
            else:
                print("FAILED: co_await of a conditional (%s) prints what neither form explains:\n%s"
                      % (level, "\n".join(conditional)))
                return 1
            print("co_await of a conditional (%s): %s" % (level, seen))
            if family == "gcc" and major == 12 and seen != "both arms for each value":
                print("FAILED: this GCC 12 runs one arm of a co_await conditional: the compiler has changed; "
                      "see whether the rule of check_coroutine_forms.py and its note in bench/BUILD.md still hold")
                return 1
    print("compiler_faults_test: the compiler behaves as the project's rule expects")
    return 0


if __name__ == "__main__":
    sys.exit(main())
