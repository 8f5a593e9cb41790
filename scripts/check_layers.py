#!/usr/bin/env python3
"""Checks the include lines of app/src against the application's layers.

Every folder of app/src (each feature folder of screens/ on its own) belongs to one layer of
the table below, lowest first. A file may include files of its own layer and of the layers
below; an include that runs up fails, and so does a set of folders that include each other
in a circle (within a layer too). Each failure names the file and line.

    scripts/check_layers.py [APP_SRC]        (default: app/src beside this script)
"""
import collections
import os
import re
import sys

# Lowest first. A folder not in the table is an error: a new folder takes its place here.
LAYERS = [
    ("core", ["core", "licences"]),  # value notifier, futures, navigator: Qt and the libraries only
    ("platform", ["platform"]),  # the operating system: paths, links, programs, signals
    ("settings", ["settings"]),  # stored preferences, theme, version
    ("logging", ["logging"]),
    ("utils", ["utils", "webview"]),
    ("session", ["session"]),  # ApiClient, tokens, sign-in, local database instance
    ("models", ["models"]),  # dataset, file, opened-dataset and selection state; the port
    ("gateway", ["gateway"]),  # the port over the session and the database
    ("services", ["sync", "services"]),
    ("widgets", ["widgets"]),
    ("screen kits", ["screens/admin_kit"]),
    ("features", [
        "screens/browser", "screens/launch", "screens/links", "screens/opened_dataset",
        "screens/periphery", "screens/schema_mgmt", "screens/scope_mgmt", "screens/sign_in",
        "screens/sync", "screens/sync_agent_dialog", "screens/tabs",
        "screens/user_and_groups_mgmt", "screens/user_me",
    ]),
    ("home", ["screens/home"]),  # the home page and title bar that host the features
    ("shell", ["screens"]),  # main window, router, launch screen
    ("startup", ["startup"]),  # the composition root
]

# Includes allowed to run up, each with its reason: "file -> included file": reason.
EXCEPTIONS = {}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel):
    parts = rel.split("/")
    if len(parts) == 1:
        return "."
    if parts[0] == "screens":
        return "screens" if len(parts) == 2 else "screens/" + parts[1]
    return parts[0]


def source_files(root):
    out = []
    for d, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            if f.endswith((".h", ".cpp")):
                out.append(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/"))
    return out


def includes(root, files):
    """(file, line number, included file) for each include of a file of root."""
    known = set(files)
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as src:
            for number, line in enumerate(src, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if target not in known:
                    near = os.path.normpath(os.path.join(os.path.dirname(f), target)).replace(os.sep, "/")
                    if near not in known:
                        continue  # a library's header
                    target = near
                yield f, number, target


def cycles(edges):
    """Folder sets that reach each other (strongly connected, more than one folder)."""
    graph = collections.defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    for start in sorted(graph):
        if start in index:
            continue
        # Iterative Tarjan: the include graph may be deep.
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = len(index)
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph[w]))))
                    advanced = True
                    break
                if w in on_stack:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                comp = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.append(w)
                    if w == v:
                        break
                if len(comp) > 1:
                    found.append(sorted(comp))
    return found


def check(root):
    layer_of = {}
    for rank, (_, folders) in enumerate(LAYERS):
        for folder in folders:
            layer_of[folder] = rank
    files = source_files(root)
    problems = []
    for f in files:
        if folder_of(f) not in layer_of:
            problems.append(f"{f}: folder {folder_of(f)!r} has no layer in scripts/check_layers.py")
    edges = collections.defaultdict(list)
    for f, number, target in includes(root, files):
        a, b = folder_of(f), folder_of(target)
        if a == b or a not in layer_of or b not in layer_of:
            continue
        if f"{f} -> {target}" in EXCEPTIONS:
            continue
        edges[(a, b)].append(f"{f}:{number}")
        if layer_of[b] > layer_of[a]:
            problems.append(f"{f}:{number}: includes {target}, which runs up from "
                            f"{LAYERS[layer_of[a]][0]} ({a}) to {LAYERS[layer_of[b]][0]} ({b})")
    for comp in cycles(edges):
        lines = [f"folders include each other in a circle: {', '.join(comp)}"]
        for (a, b), where in sorted(edges.items()):
            if a in comp and b in comp:
                lines.append(f"  {a} -> {b}: {', '.join(where[:5])}" + (" ..." if len(where) > 5 else ""))
        problems.append("\n".join(lines))
    return problems, len(files)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "src")
    problems, count = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} problem(s) in {count} files")
        return 1
    print(f"check_layers: {count} files, no include runs up, no folder circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
