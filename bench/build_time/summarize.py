#!/usr/bin/env python3
"""Tables for bench/BUILD.md from the per-step CPU log of cpu_launcher.sh.

    summarize.py build-cold/cpu.log [build-cold]

Prints the 30 heaviest compile steps, the 15 heaviest link steps and the totals, in CPU
seconds (user + system). With the build folder, paths are shown relative to it.
"""
import os
import sys


def main():
    log = sys.argv[1]
    root = os.path.abspath(sys.argv[2]) + "/" if len(sys.argv) > 2 else ""
    compiles, links, pchs = [], [], []
    for line in open(log, encoding="utf-8", errors="replace"):
        parts = line.split(maxsplit=3)
        if len(parts) != 4:
            continue
        try:
            cpu = float(parts[0]) + float(parts[1])
        except ValueError:
            continue  # "Command exited with non-zero status" lines
        out = parts[3].strip()
        if root and out.startswith(root):
            out = out[len(root):]
        if out.endswith(".gch"):
            pchs.append((cpu, out))
        elif out.endswith(".o"):
            compiles.append((cpu, out))
        else:
            links.append((cpu, out))
    total = sum(c for c, _ in compiles + links + pchs)
    print("| CPU s | unit |\n|---:|---|")
    for cpu, out in sorted(compiles, reverse=True)[:30]:
        print(f"| {cpu:.1f} | {out} |")
    print("\n| CPU s | link step |\n|---:|---|")
    for cpu, out in sorted(links, reverse=True)[:15]:
        print(f"| {cpu:.1f} | {out} |")
    print()
    for name, rows in (("compile", compiles), ("precompiled headers", pchs), ("link", links)):
        print(f"{name}: {len(rows)} steps, {sum(c for c, _ in rows) / 60:.1f} CPU-min")
    print(f"total: {total / 60:.1f} CPU-min, {total / 120:.1f} min on 2 cores")


if __name__ == "__main__":
    main()
