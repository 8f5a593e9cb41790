#!/usr/bin/env python3
"""Refuses coroutine statements that this project's compiler gets wrong.

GCC 12 evaluates both arms of a conditional that is the operand of co_await:
`co_await (ready ? pause(wait) : delayFor(wait))` calls pause() and delayFor() both, whichever
way `ready` points, and awaits the arm it should. An empty std::function in the arm that should
not run then throws, and every other arm's work is done twice. Such an await is written as an
if/else of two awaits; this check fails on every co_await whose operand is a conditional, and
names the file and line. scripts/compiler_faults_test.py shows the compiler's behaviour itself.

    scripts/check_coroutine_forms.py [ROOT]        (default: the project beside this script)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hh", ".hpp", ".ipp")
# Build trees, installed packages and the test runner's output hold no sources of ours.
SKIPPED_DIRS = re.compile(r"^(build.*|node_modules|Testing|__pycache__|\..*)$")

# Comments, raw strings, strings and character literals: their text is not code. Each is
# replaced by blanks of its length (line breaks kept), so offsets and lines stay right.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^()\\\s"]{0,16})\(.*?\)\1"'
                   r'|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
CO_AWAIT = re.compile(r"(?<![\w$])co_await(?![\w$])")
OPENERS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = {")", "]", "}"}


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def code_of(text):
    return NOISE.sub(blank, text)


def awaited_conditionals(code):
    """Offsets of every co_await whose operand, in parentheses, is a conditional."""
    found = []
    for match in CO_AWAIT.finditer(code):
        i = match.end()
        while i < len(code) and code[i].isspace():
            i += 1
        if i >= len(code) or code[i] != "(":
            continue
        # The operand is the parenthesised expression: a `?` at its own level makes it a
        # conditional; one inside a nested call's arguments does not.
        depth = 0
        for j in range(i, len(code)):
            c = code[j]
            if c in OPENERS:
                depth += 1
            elif c in CLOSERS:
                depth -= 1
                if depth == 0:
                    break
            elif c == "?" and depth == 1:
                found.append(match.start())
                break
            elif c == ";":
                break
    return found


def check_text(text):
    """Problems of one file's text: (line, message) pairs."""
    code = code_of(text)
    problems = []
    for offset in awaited_conditionals(code):
        line = code.count("\n", 0, offset) + 1
        problems.append((line, "co_await takes a conditional: GCC 12 runs both arms; "
                               "write the two awaits as an if/else"))
    return problems


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not SKIPPED_DIRS.match(d))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def check(root):
    problems = []
    count = 0
    for path in source_files(root):
        count += 1
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, message in check_text(text):
            problems.append("%s:%d: %s" % (os.path.relpath(path, root), line, message))
    return problems, count


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.normpath(root)
    problems, count = check(root)
    for p in problems:
        print(p)
    if problems:
        print("check_coroutine_forms: %d statement(s) the compiler gets wrong" % len(problems))
        return 1
    if count == 0:
        print("check_coroutine_forms: no source files under %s" % root)
        return 1
    print("check_coroutine_forms: %d files, no co_await of a conditional" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
