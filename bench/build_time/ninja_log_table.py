#!/usr/bin/env python3
"""Tables for bench/BUILD.md from the .ninja_log of one complete build.

    ninja_log_table.py build/.ninja_log [other/.ninja_log]

Prints the 30 heaviest compile steps, every link step (with -v; else the 15 heaviest) and the
totals, in wall seconds per step. On a build run alone with -j2 on two cores, a step's wall
time is close to its CPU time. With a second log, a column shows the same step there.
"""
import collections
import sys

LINK_SUFFIXES = (".a", ".so")


def read(path):
    """Output -> seconds, one output per command (the first it names); later runs win."""
    commands = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5:
                continue
            start, end, _, out, command_hash = parts
            key = (start, end, command_hash)
            if key not in commands:
                commands[key] = out
    steps = {}
    for (start, end, _), out in commands.items():
        steps[out] = (int(end) - int(start)) / 1000.0
    return steps, len(commands)


def kind(out):
    if "_autogen" in out or out.endswith((".cmake", ".cpp", ".h", "timestamp", "verify_globs")):
        return "other"
    if out.endswith(".gch"):
        return "header"
    if out.endswith(".o"):
        return "compile"
    if out.endswith(LINK_SUFFIXES) or "/" in out and "." not in out.rsplit("/", 1)[1]:
        return "link"
    if "." not in out:
        return "link"  # programs in the build folder itself
    return "other"


def unit_name(out):
    # foo/CMakeFiles/target.dir/src/a.cpp.o -> foo/src/a.cpp
    # foo/CMakeFiles/target.dir/Unity/unity_3_cxx.cxx.o -> foo: target, batch 3
    if "/Unity/unity_" in out and ".dir/" in out:
        head, rest = out.rsplit(".dir/Unity/unity_", 1)
        target = head.rsplit("/", 1)[1]
        folder = head.split("/CMakeFiles/", 1)[0] if "/CMakeFiles/" in head else ""
        return f"{folder}: {target}, batch {rest.split('_', 1)[0]}"
    if "/CMakeFiles/" in out and ".dir/" in out:
        head, rest = out.split("/CMakeFiles/", 1)
        rest = rest.split(".dir/", 1)[1]
        out = head + "/" + rest
    elif out.startswith("CMakeFiles/") and ".dir/" in out:
        out = out.split(".dir/", 1)[1]
    return out[:-2] if out.endswith(".o") else out


def main():
    args = [a for a in sys.argv[1:] if a != "-v"]
    every_link = "-v" in sys.argv
    steps, count = read(args[0])
    other = read(args[1])[0] if len(args) > 1 else None
    groups = collections.defaultdict(list)
    for out, seconds in steps.items():
        groups[kind(out)].append((seconds, out))
    for rows in groups.values():
        rows.sort(reverse=True)

    def table(title, rows):
        head = f"| s | {title} |" + (" other s |" if other is not None else "")
        print(head)
        print("|---:|---|" + ("---:|" if other is not None else ""))
        for seconds, out in rows:
            line = f"| {seconds:.1f} | {unit_name(out)} |"
            if other is not None:
                line += f" {other[out]:.1f} |" if out in other else " |"
            print(line)
        print()

    table("unit", groups["compile"][:30])
    table("link step", groups["link"] if every_link else groups["link"][:15])
    total = 0.0
    for name in ("compile", "header", "link", "other"):
        rows = groups[name]
        seconds = sum(s for s, _ in rows)
        total += seconds
        print(f"{name}: {len(rows)} steps, {seconds / 60:.1f} step-minutes")
    print(f"total: {count} commands, {total / 60:.1f} step-minutes")


if __name__ == "__main__":
    main()
