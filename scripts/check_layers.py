#!/usr/bin/env python3
"""Checks app/src against the application's layers.

Every folder of app/src (each feature folder of screens/ on its own) belongs to one layer of
the table below, lowest first. A file may include files of its own layer and of the layers
below; an include that runs up fails, and so does a set of folders that include each other
in a circle (within a layer too), and a set of files that do: a header and the .cpp of the same
name are one unit there, so a circle through a .cpp counts as well. A file may not forward-declare a class of a higher layer
either (that is an include that runs up, only hidden), nor define members of a class of
another folder; and screens do not fetch the services they are handed with instance().
Each failure names the file and line.

Each layer is also a static library of app/CMakeLists.txt (vardelo_core .. vardelo_startup, named
beside the table) that links the layer below and sees only its own folders and those below, so
the build itself refuses an include that runs up; this check adds what the build cannot see.

    scripts/check_layers.py [APP_SRC]        (default: app/src beside this script)
"""
import bisect
import collections
import os
import re
import sys

# Lowest first. A folder not in the table is an error: a new folder takes its place here.
LAYERS = [
    ("core", ["core", "licences"]),  # vardelo_core: value notifier, futures, navigator: Qt and the libraries only
    ("platform", ["platform"]),  # vardelo_platform: the operating system: paths, links, programs, signals
    ("settings", ["settings"]),  # vardelo_settings: stored preferences, theme, version
    ("logging", ["logging"]),  # vardelo_logging
    ("utils", ["utils", "webview"]),  # vardelo_utils
    ("session", ["session"]),  # vardelo_session: ApiClient, tokens, sign-in, local database instance
    ("models", ["models"]),  # vardelo_models: dataset, file, opened-dataset and selection state; the port
    ("gateway", ["gateway"]),  # vardelo_gateway: the port over the session and the database
    ("services", ["sync", "services"]),  # vardelo_services
    ("widgets", ["widgets"]),  # vardelo_widgets
    ("screen kits", ["screens/admin_kit"]),  # vardelo_screen_kits
    ("features", [  # vardelo_features
        "screens/browser", "screens/launch", "screens/links", "screens/opened_dataset",
        "screens/periphery", "screens/schema_mgmt", "screens/scope_mgmt", "screens/sign_in",
        "screens/sync", "screens/sync_agent_dialog", "screens/tabs",
        "screens/user_and_groups_mgmt", "screens/user_me",
    ]),
    ("home", ["screens/home"]),  # vardelo_home: the home page and title bar that host the features
    ("shell", ["screens"]),  # vardelo_shell: main window, router, launch screen
    ("startup", ["startup"]),  # vardelo_startup: the composition root
]

# Includes allowed to run up, each with its reason: "file -> included file": reason.
EXCEPTIONS = {}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Services a screen is handed by its host; it never fetches them itself with Name::instance().
SCREEN_REFUSED_INSTANCES = ["ApiClient", "SyncMgr", "TourOverlay", "QuerySelectionNotifier", "LocalDbManager"]
# Free functions that hand out such a service; a screen does not call them either.
SCREEN_REFUSED_CALLS = ["datasetApi", "datasetLocalDb"]

# Comments, raw strings, strings and character literals: their text is not code.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^()\\\s"]{0,16})\(.*?\)\1"'
                   r'|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
PREPROCESSOR = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.M)
BOUNDARY = re.compile(r'[{};]')
NAMESPACE_HEAD = re.compile(r'(?<![\w:])namespace\b([\w:\s]*)$')
EXTERN_C_HEAD = re.compile(r'(?<![\w:])extern\s*""\s*$')
CLASS_HEAD = re.compile(r'(?<![\w:])(enum\s+)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(?:[A-Z][A-Z0-9_]*\s+)*'
                        r'((?:\w+\s*::\s*)*)(\w+)\s*(?:final\s*)?(?::(?!:)[^{]*)?$')
FORWARD = re.compile(r'(?<![\w:])(enum\s+|friend\s+)?(?:class|struct)\s+(?:[A-Z][A-Z0-9_]*\s+)*(\w+)\s*$')
EXPLICIT_INSTANTIATION = re.compile(r'\btemplate\s+(?:class|struct)\b')
ATTRIBUTE = re.compile(r'\[\[.*?\]\]', re.S)
LEADING_MACRO = re.compile(r'^\s*[A-Z][A-Z0-9_]*\s*\(')
OPERATOR = re.compile(r'\boperator\b\s*(\(\s*\)|[^(]*)')
NOT_A_DEFINITION = {"using", "typedef", "friend", "namespace", "static_assert", "class", "struct", "union",
                    "enum", "return", "extern"}
TRAILING_QUALIFIED = re.compile(r'((?:\w+\s*::\s*)+)(~\s*)?(\w+)\s*$')


def blank(m):
    text = m.group(0)
    keep = "\n" * text.count("\n")
    return ('""' if text[0] in "\"'R" else " ") + keep


def clean(text):
    """The code of a file: comments, literals and preprocessor lines blanked, line breaks kept."""
    return PREPROCESSOR.sub(lambda m: "\n" * m.group(0).count("\n"), NOISE.sub(blank, text))


def without_template_args(text):
    while True:
        shorter = re.sub(r'<[^<>{};]*>', ' ', text)
        if shorter == text:
            return text
        text = shorter


def skip_balanced(text, at, opening, closing):
    """The index after the bracket that closes the one at text[at]."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def member_definition(stmt):
    """(qualifiers, member, offset) when a namespace-level statement defines a qualified name, as
    in `R X::f(`, `X::X(`, `X::~X(`, `T X::member =` or `template <...> R X<T>::f(`; the offset
    is where the declaration starts after its template heads and macros."""
    s = ATTRIBUTE.sub(lambda m: " " * len(m.group(0)), stmt)
    while True:
        s = s.lstrip()
        if s.startswith("template") and s[8:].lstrip().startswith("<"):
            s = s[skip_balanced(s, s.index("<"), "<", ">"):]
        elif LEADING_MACRO.match(s):  # a macro without its semicolon, such as Q_DECLARE_METATYPE(X)
            s = s[skip_balanced(s, s.index("("), "(", ")"):]
        else:
            break
    offset = len(stmt) - len(s)
    if not s or s[0] in ",:":  # the rest of a constructor's initialisers
        return None
    first = re.match(r'\w+', s)
    if first and first.group(0) in NOT_A_DEFINITION:
        return None
    op = OPERATOR.search(s)
    op_name = None
    if op:
        symbol = re.sub(r'\s+', ' ', op.group(1)).strip()
        conversion = symbol[:1].isalnum() or symbol[:1] == "_"
        op_name = "operator" + (" " + symbol if conversion else symbol.replace(" ", ""))
        s = s[:op.start()] + "operator" + s[op.end():]
    depth = 0
    cut = len(s)
    for i, ch in enumerate(s):
        if ch in "<([":
            if depth == 0 and ch in "([":
                cut = i
                break
            depth += 1
        elif ch in ">)]":
            depth = max(0, depth - 1)
        elif ch == "=" and depth == 0:
            cut = i
            break
    m = TRAILING_QUALIFIED.search(without_template_args(s[:cut]))
    if not m:
        return None
    qualifiers = [q for q in re.split(r'\s*::\s*', m.group(1)) if q]
    member = ("~" if m.group(2) else "") + m.group(3)
    if member == "operator" and op_name:
        member = op_name
    return qualifiers, member, offset


def line_finder(text):
    newlines = [i for i, ch in enumerate(text) if ch == "\n"]
    return lambda offset: bisect.bisect_left(newlines, offset) + 1


def declarations(text, anonymous):
    """Class definitions (at namespace level and nested in classes), namespace-level forward
    declarations and namespace-level definitions of qualified names of one cleaned file:
    (kind, name, scope, qualifiers, line). Braces of namespaces and extern "C" are transparent;
    function bodies and initialisers are not looked into."""
    line_of = line_finder(text)
    stack = []  # (kind, names): "ns", "class" or "other"
    others = 0
    classes = 0
    start = 0
    found = []
    for b in BOUNDARY.finditer(text):
        ch, at = b.group(0), b.start()
        if ch == "}":
            if stack:
                kind, _ = stack.pop()
                others -= kind == "other"
                classes -= kind == "class"
            start = at + 1
            continue
        if others:
            if ch == "{":
                stack.append(("other", []))
                others += 1
            start = at + 1
            continue
        stmt = text[start:at]
        start = at + 1
        scope = tuple(n for _, names in stack for n in names)
        lead = len(stmt) - len(stmt.lstrip())
        if ch == "{":
            ns = NAMESPACE_HEAD.search(stmt)
            if ns:
                names = [n for n in re.split(r'\s*::\s*|\s+', ns.group(1).strip()) if n and n != "inline"]
                stack.append(("ns", names or [anonymous]))
                continue
            if EXTERN_C_HEAD.search(stmt):
                stack.append(("ns", []))
                continue
            head = None if "operator" in stmt else CLASS_HEAD.search(without_template_args(stmt))
            if head and not head.group(1):
                qualifiers = [q for q in re.split(r'\s*::\s*', head.group(2)) if q]
                name = head.group(3)
                named = re.search(r'\b(?:class|struct)\s+(?:\w+\s+)*(?:\w+\s*::\s*)*' + re.escape(name) + r'\b',
                                  stmt)
                at_class = start - 1 - len(stmt) + (named.start() if named else lead)
                found.append(("class", name, scope + tuple(qualifiers), qualifiers, line_of(at_class)))
                stack.append(("class", qualifiers + [name]))
                classes += 1
                continue
            stack.append(("other", []))
            others += 1
        if classes:
            continue
        if ch == ";" and not EXPLICIT_INSTANTIATION.search(stmt):
            fwd = FORWARD.search(without_template_args(stmt))
            if fwd and not fwd.group(1):
                name = fwd.group(2)
                named = re.search(r'\b(?:class|struct)\s+(?:\w+\s+)*' + re.escape(name) + r'\s*$', stmt)
                at_name = start - 1 - len(stmt) + (named.start() if named else lead)
                found.append(("forward", name, scope, [], line_of(at_name)))
                continue
        defined = member_definition(stmt)
        if defined:
            qualifiers, member, offset = defined
            found.append(("member", member, scope, qualifiers, line_of(start - 1 - len(stmt) + offset)))
    return found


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
    """(file, line number, included file) for each include of a file of root, found as the
    compiler finds it: beside the including file first, then under the root."""
    known = set(files)
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as src:
            for number, line in enumerate(src, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                near = os.path.normpath(os.path.join(os.path.dirname(f), target)).replace(os.sep, "/")
                if near in known:
                    target = near
                elif target not in known:
                    continue  # a library's header
                yield f, number, target


def unit_of(rel):
    """A header and its .cpp are one unit: x.h and x.cpp are x."""
    return os.path.splitext(rel)[0]


def cycles(edges):
    """Node sets that reach each other (strongly connected, more than one node)."""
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


def lookup(defs, name, scope):
    """The definitions a name written in scope may mean: those of the same scope when there are
    any, or else every class of that simple name."""
    found = defs.get(name, [])
    exact = [d for d in found if d[0] == scope]
    return exact or found


def class_problems(root, files, layer_of):
    defs = collections.defaultdict(list)  # simple name -> [(scope, folder)]
    seen = []
    screen_uses = []
    # An empty list refuses nothing (an empty alternation would match everywhere).
    instances = calls = None
    if SCREEN_REFUSED_INSTANCES:
        names = "|".join(map(re.escape, SCREEN_REFUSED_INSTANCES))
        instances = re.compile(r'\b(' + names + r')\s*::\s*instance\s*\(')
    if SCREEN_REFUSED_CALLS:
        calls = re.compile(r'\b(' + "|".join(map(re.escape, SCREEN_REFUSED_CALLS)) + r')\s*\(')
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as src:
            text = clean(src.read())
        folder = folder_of(f)
        for kind, name, scope, qualifiers, line in declarations(text, f"(anonymous namespace of {f})"):
            if kind == "class":
                defs[name].append((scope, folder))
            else:
                seen.append((f, folder, kind, name, scope, qualifiers, line))
        if f.startswith("screens/"):
            line_at = line_finder(text)
            for m in instances.finditer(text) if instances else ():
                screen_uses.append((f, line_at(m.start()), m.group(1)))
            for m in calls.finditer(text) if calls else ():
                before = text[:m.start()].rstrip()
                if before.endswith((".", "->", "::")):
                    continue  # a member of something else
                screen_uses.append((f, line_at(m.start()), m.group(1)))
    # Namespaces that hold classes of app/src: a forward declaration elsewhere is of a library.
    own_scopes = {scope[:i] for found in defs.values() for scope, _ in found for i in range(len(scope) + 1)}
    problems = []
    for f, folder, kind, name, scope, qualifiers, line in seen:
        if kind == "forward":
            if scope not in own_scopes or folder not in layer_of:
                continue
            candidates = [g for _, g in lookup(defs, name, scope) if g in layer_of]
            if not candidates:
                continue
            lowest = min(candidates, key=lambda g: layer_of[g])
            if layer_of[lowest] > layer_of[folder]:
                problems.append(f"{f}:{line}: forward-declares {name} of {LAYERS[layer_of[lowest]][0]} "
                                f"({lowest}), above {LAYERS[layer_of[folder]][0]} ({folder})")
        else:
            owner = qualifiers[-1]
            candidates = sorted({g for _, g in lookup(defs, owner, scope + tuple(qualifiers[:-1]))})
            if candidates and folder not in candidates:
                problems.append(f"{f}:{line}: defines {'::'.join(qualifiers)}::{name} outside {owner}'s folder "
                                f"{' or '.join(candidates)}")
    for f, line, name in screen_uses:
        if name in SCREEN_REFUSED_INSTANCES:
            problems.append(f"{f}:{line}: screens are handed {name}, they do not fetch it with instance()")
        else:
            problems.append(f"{f}:{line}: screens are handed what {name}() returns, they do not call it")
    return problems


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
    unit_edges = collections.defaultdict(list)
    for f, number, target in includes(root, files):
        if unit_of(f) != unit_of(target):
            unit_edges[(unit_of(f), unit_of(target))].append(f"{f}:{number} includes {target}")
        a, b = folder_of(f), folder_of(target)
        if a == b or a not in layer_of or b not in layer_of:
            continue
        if f"{f} -> {target}" in EXCEPTIONS:
            continue
        edges[(a, b)].append(f"{f}:{number}")
        if layer_of[b] > layer_of[a]:
            problems.append(f"{f}:{number}: includes {target}, which runs up from "
                            f"{LAYERS[layer_of[a]][0]} ({a}) to {LAYERS[layer_of[b]][0]} ({b})")
    problems += class_problems(root, files, layer_of)
    for comp in cycles(edges):
        lines = [f"folders include each other in a circle: {', '.join(comp)}"]
        for (a, b), where in sorted(edges.items()):
            if a in comp and b in comp:
                lines.append(f"  {a} -> {b}: {', '.join(where[:5])}" + (" ..." if len(where) > 5 else ""))
        problems.append("\n".join(lines))
    for comp in cycles(unit_edges):
        members = set(comp)
        lines = [f"files include each other in a circle: {', '.join(comp)}"]
        for (a, b), where in sorted(unit_edges.items()):
            if a in members and b in members:
                lines.append(f"  {a} -> {b}: {where[0]}")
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
    print(f"check_layers: {count} files, no include runs up, no folder or file circle, no class reached across the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
