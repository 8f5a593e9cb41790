#!/usr/bin/env python3
"""The layer check against small trees: what it must refuse and name, and what it lets pass."""
import contextlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(files):
    with tree(files) as root:
        done = subprocess.run([sys.executable, os.path.join(HERE, "check_layers.py"), root],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


@contextlib.contextmanager
def tree(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        yield root


def run_with(files, instances=None, calls=None):
    """The check in this process, with its lists of refused services replaced."""
    sys.path.insert(0, HERE)
    try:
        import check_layers
    finally:
        sys.path.remove(HERE)
    saved = check_layers.SCREEN_REFUSED_INSTANCES, check_layers.SCREEN_REFUSED_CALLS
    try:
        if instances is not None:
            check_layers.SCREEN_REFUSED_INSTANCES = instances
        if calls is not None:
            check_layers.SCREEN_REFUSED_CALLS = calls
        with tree(files) as root:
            problems, _ = check_layers.check(root)
        return problems, "\n".join(problems)
    finally:
        check_layers.SCREEN_REFUSED_INSTANCES, check_layers.SCREEN_REFUSED_CALLS = saved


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

# Files that include each other through their .cpp files: a header and its .cpp are one unit,
# so the circle is named with one include for each of its edges.
code, out = run({
    "models/a.h": "#pragma once\n",
    "models/a.cpp": '#include "models/a.h"\n#include "models/b.h"\n#include "b.h"\n',
    "models/b.h": "#pragma once\nclass A;\n",
    "models/b.cpp": '#include "models/b.h"\n\n#include "models/a.h"\n',
})
expect(code == 1 and "files include each other in a circle: models/a, models/b" in out
       and "  models/a -> models/b: models/a.cpp:2 includes models/b.h\n" in out
       and "  models/b -> models/a: models/b.cpp:3 includes models/a.h" in out
       and "models/a.cpp:3" not in out and "folders include" not in out,
       "a circle of two files through their .cpp files is named, one include per edge", out)

# Three units in a circle across folders of one layer, beside a unit that only hangs off it.
code, out = run({
    "widgets/x.h": '#include "widgets/y.h"\n',
    "widgets/y.cpp": '#include "widgets/y.h"\n#include "webview/z.h"\n',
    "widgets/y.h": "",
    "webview/z.cpp": '#include "webview/z.h"\n#include "widgets/x.h"\n',
    "webview/z.h": "",
    "widgets/leaf.cpp": '#include "widgets/x.h"\n',
})
expect(code == 1 and "files include each other in a circle: webview/z, widgets/x, widgets/y" in out
       and "widgets/x -> widgets/y: widgets/x.h:1" in out and "widgets/y -> webview/z: widgets/y.cpp:2" in out
       and "webview/z -> widgets/x: webview/z.cpp:2" in out and "leaf" not in out,
       "a circle of three files is named with each edge and nothing that hangs off it", out)

# An include is found beside its file before the root, as the compiler finds it: here that
# closes a circle the root's file of the same name would not.
code, out = run({
    "utils/x.h": '#include "webview/y.h"\n',
    "utils/webview/y.h": '#include "utils/x.h"\n',
    "webview/y.h": "",
})
expect(code == 1 and "files include each other in a circle: utils/webview/y, utils/x" in out,
       "an include is resolved beside its file first", out)
code, out = run({
    "utils/x.h": '#include "webview/y.h"\n',
    "utils/webview/y.h": "",
    "webview/y.h": '#include "utils/x.h"\n',
})
expect(code == 0, "the root's file of the same name is not reached from beside it", out)

# A .cpp that includes its own header, headers that include downward within a folder, and a
# forward declaration in place of an include: no circle.
code, out = run({
    "models/a.h": "#pragma once\nclass B;\n",
    "models/a.cpp": '#include "models/a.h"\n#include "models/b.h"\n',
    "models/b.h": '#include "c.h"\n',
    "models/b.cpp": '#include "models/b.h"\n',
    "models/c.h": "",
})
expect(code == 0, "files that include downward only pass", out)

# A folder the table does not know.
code, out = run({"elsewhere/x.h": ""})
expect(code == 1 and "elsewhere" in out, "an unknown folder is refused", out)

# The classes the cases below declare and define, each in its folder.
ROUTER = "namespace vardelo {\nclass Router : public QObject {\n  public:\n    void go();\n};\n}\n"
API = ("namespace vardelo {\n"
       "class ApiClient final : public QObject {\n"
       "  public:\n"
       "    struct Reply {\n        void parse();\n    };\n"
       "    static ApiClient& instance();\n"
       "    static const int kLimit;\n"
       "    enum Kind { kValue };\n"
       "};\n"
       "template <typename T>\nclass Box {\n    T get() const;\n};\n"
       "}  // namespace vardelo\n")

# Forward declarations of classes of a higher layer: refused with file and line, also in a
# nested namespace, as a struct and as a template.
code, out = run({
    "screens/router.h": ROUTER,
    "settings/cfg.h": "namespace a::b {\nstruct Cfg {\n    int x = 0;\n};\n}\n",
    "models/box.h": "namespace vardelo {\ntemplate <typename T>\nclass Holder {\n};\n}\n",
    "session/s.h": "#pragma once\nnamespace vardelo {\n\nclass Router;\n}\n",
    "core/c.h": "namespace a::b {\nstruct Cfg;\n}\n",
    "core/t.h": "namespace vardelo {\ntemplate <typename T>\nclass Holder;\n}\n",
    "core/e.h": "namespace vardelo {\nenum class Router : int {\n    kAway,\n};\n}\n",
})
expect(code == 1 and "session/s.h:4: forward-declares Router of shell (screens), above session (session)" in out,
       "a forward declaration of a higher class is named", out)
expect("core/c.h:2: forward-declares Cfg of settings (settings), above core (core)" in out,
       "a forward declaration in a nested namespace is named", out)
expect("core/t.h:3: forward-declares Holder of models (models), above core (core)" in out,
       "a forward declaration of a template is named", out)

# Forward declarations of the same layer or below, of library classes, in a class, as a friend,
# in comments and strings: accepted.
code, out = run({
    "session/api_client.h": API,
    "screens/router.h": ROUTER,
    "screens/tabs/t.h": "namespace vardelo {\nclass Tabs {\n};\n}\n",
    "screens/browser/b.h": ("class QWidget;\nnamespace fenlow {\nclass UserSettingsDao;\n}\n"
                            "namespace vardelo {\nclass Tabs;\nclass ApiClient;\n}\n"),
    "screens/home/h.h": "namespace vardelo {\nclass Tabs;\nstruct ApiClient;\n}\n",
    "screens/home/dao.h": "namespace vardelo {\nclass UserSettingsDao {\n};\n}\n",
    "session/s.h": ("namespace vardelo {\n"
                    "class Session {\n    friend class Router;\n    class Router;\n};\n"
                    "// class Router;\n/* class Router; */\n"
                    "inline const char* kText = \"class Router;\";\n"
                    "enum class Tabs;\n"
                    "extern template class Slot<int>;\n"
                    "}\n"),
    "screens/slot.h": "namespace vardelo {\ntemplate <typename T>\nclass Slot {\n};\n}\n",
})
expect(code == 0, "forward declarations of the same layer, below, of libraries and look-alikes pass", out)

# A simple name defined in several folders: the one of the declaration's namespace decides.
code, out = run({
    "widgets/entry.h": "namespace vardelo::ui {\nstruct Entry {\n};\n}\n",
    "screens/browser/entry.h": "namespace vardelo {\nnamespace {\n}\nstruct Entry {\n};\n}\n",
    "widgets/list.h": "namespace vardelo::ui {\nstruct Entry;\n}\n",
    "widgets/other.h": "namespace vardelo {\nstruct Entry;\n}\n",
    "models/m.h": "namespace vardelo {\nnamespace ui {\nstruct Entry;\n}\n}\n",
})
expect(code == 1 and "widgets/other.h:2: forward-declares Entry of features (screens/browser), above widgets" in out
       and "models/m.h:3: forward-declares Entry of widgets (widgets), above models (models)" in out
       and "widgets/list.h" not in out, "a forward declaration is matched in its namespace first", out)

# Members defined outside the folder of their class: functions, constructors, destructors,
# static data, operators, qualified and template forms and members of a nested class.
code, out = run({
    "session/api_client.h": API,
    "gateway/ops.cpp": (
        "#include \"session/api_client.h\"\n"
        "namespace vardelo {\n"
        "QString ApiClient::getDataset(int id) {\n    return {};\n}\n"             # 3
        "ApiClient::ApiClient(int x) : x_{x}, y_(ApiClient::kLimit) {\n}\n"         # 6
        "ApiClient::~ApiClient() = default;\n"                                     # 8
        "const int ApiClient::kLimit = 5;\n"                                       # 9
        "bool ApiClient::operator==(const ApiClient& other) const {\n    return true;\n}\n"  # 10
        "void ApiClient::Reply::parse() {\n}\n"                                    # 13
        "template <typename T>\nT Box<T>::get() const {\n    return {};\n}\n"      # 15
        "}  // namespace vardelo\n"
        "extern \"C\" {\n"                                                         # 20
        "void vardelo::ApiClient::reset() {\n}\n"                                  # 21
        "}\n"
        "Q_DECLARE_METATYPE(vardelo::ApiClient::Reply)\n"
        "[[nodiscard]] int vardelo::ApiClient::afterMacro() {\n}\n"               # 25
        "template <>\nint vardelo::Box<std::pair<int, int>>::get() const {\n}\n"), # 28
})
for line, name, owner in [(3, "ApiClient::getDataset", "ApiClient"), (6, "ApiClient::ApiClient", "ApiClient"),
                          (8, "ApiClient::~ApiClient", "ApiClient"), (9, "ApiClient::kLimit", "ApiClient"),
                          (10, "ApiClient::operator==", "ApiClient"), (13, "ApiClient::Reply::parse", "Reply"),
                          (16, "Box::get", "Box"), (21, "vardelo::ApiClient::reset", "ApiClient"),
                          (25, "vardelo::ApiClient::afterMacro", "ApiClient"), (28, "vardelo::Box::get", "Box")]:
    expect(f"gateway/ops.cpp:{line}: defines {name} outside {owner}'s folder session" in out,
           f"the definition of {name} outside its folder is named", out)
expect(code == 1 and out.count("defines") == 10, "only the ten definitions are named", out)

# Look-alikes of member definitions: calls and values in bodies and initialisers, using, a
# lambda, a variable of a nested type, a qualified return type, a free function of a namespace,
# a class of the folder used across its files, a nested class of the folder, comments and strings.
code, out = run({
    "session/api_client.h": API,
    "session/api_client_calls.cpp": "namespace vardelo {\nvoid ApiClient::Reply::parse() {\n}\n"
                                    "const int ApiClient::kLimit = 3;\n}\n",
    "models/outer.h": "namespace vardelo {\nclass Outer {\n    struct Reply {\n        void parse();\n    };\n};\n}\n",
    "models/outer_parts.cpp": "namespace vardelo {\nvoid Outer::Reply::parse() {\n}\n}\n",
    "gateway/local.h": "namespace vardelo {\nclass Local : public ApiClient::Reply {\n  public:\n    Local();\n"
                       "    Local(int);\n    int a, b;\n};\n"
                       "namespace tools {\nvoid helper();\n}\n}\n",
    "gateway/local.cpp": (
        "#include \"session/api_client.h\"\n"
        "Q_DECLARE_METATYPE(vardelo::ApiClient::Reply)\n"
        "namespace vardelo {\n"
        "using Reply = ApiClient::Reply;\n"
        "using ApiClient::Reply;\n"
        "namespace {\n"
        "const int kCopy = ApiClient::kLimit;\n"
        "static auto& gApi = ApiClient::instance();\n"
        "auto call = [] { return ApiClient::instance().kLimit; };\n"
        "ApiClient::Reply gReply;\n"
        "ApiClient::Reply gOther{};\n"
        "int kinds[] = {ApiClient::kValue, ApiClient::Kind::kValue};\n"
        "}  // namespace\n"
        "ApiClient::Reply makeReply() {\n    ApiClient::instance();\n    return ApiClient::Reply{};\n}\n"
        "void tools::helper() {\n    ApiClient::Reply::parse();\n}\n"
        "Local::Local() : a{ApiClient::kLimit}, b(ApiClient::kValue) {\n"
        "    auto f = [this] { ApiClient::Reply().parse(); };\n}\n"
        "Local::Local(int) : a{1}, ApiClient::Reply() {\n}\n"
        "// void ApiClient::fake() {\n"
        "/* ApiClient::ApiClient() {} */\n"
        "const char* kText = \"void ApiClient::x() {\";\n"
        "const char* kRaw = R\"(void ApiClient::y() {)\";\n"
        "const char kQuote = '{';\n"
        "}  // namespace vardelo\n"),
    "screens/browser/reply.h": "namespace vardelo {\nclass Other {\n    struct Reply {\n    };\n};\n}\n",
})
expect(code == 0, "calls, values, nested classes and definitions within the folder pass", out)

# Screens fetching listed services with instance(), plain and qualified; in every screens folder.
code, out = run({
    "screens/home/h.cpp": "void f() {\n    auto& api = ApiClient::instance();\n}\n",
    "screens/sync/shared/s.cpp": "void g() {\n\n    sync_client::SyncMgr::instance().client();\n}\n",
    "screens/main_window.cpp": "void h() { vardelo::ApiClient :: instance (); }\n",
})
expect(code == 1 and "screens/home/h.cpp:2: screens are handed ApiClient, they do not fetch it with instance()" in out
       and "screens/sync/shared/s.cpp:3: screens are handed SyncMgr, they do not fetch it with instance()" in out
       and "screens/main_window.cpp:1: screens are handed ApiClient" in out,
       "a screen that fetches a service with instance() is named", out)

# instance() of other classes, of the services outside screens, in comments and strings: accepted.
code, out = run({
    "gateway/g.cpp": "void f() {\n    ApiClient::instance();\n    SyncMgr::instance();\n}\n",
    "screens/home/h.cpp": ("// ApiClient::instance() is not called here\n"
                           "void f() {\n"
                           "    MyApiClient::instance();\n"
                           "    ApiClientHolder::instance();\n"
                           "    auto fetch = &ApiClient::instance;\n"
                           "    const char* s = \"SyncMgr::instance()\";\n"
                           "}\n"),
})
expect(code == 0, "instance() of other classes, outside screens and in comments passes", out)

# The lists are easy to extend: a further service, and a free function that hands one out.
problems, out = run_with({
    "screens/browser/b.cpp": ("void f() {\n"
                              "    TourOverlay::instance().show();\n"
                              "    auto& api = datasetApi();\n"
                              "    holder.datasetApi();\n"
                              "    holder->datasetApi();\n"
                              "    Holder::datasetApi();\n"
                              "    mydatasetApi();\n"
                              "    datasetApiFor(1);\n"
                              "    // datasetApi();\n"
                              "}\n"),
}, instances=["ApiClient", "SyncMgr", "TourOverlay"], calls=["datasetApi"])
expect(problems == ["screens/browser/b.cpp:2: screens are handed TourOverlay, they do not fetch it with instance()",
                    "screens/browser/b.cpp:3: screens are handed what datasetApi() returns, they do not call it"],
       "a listed service and a listed free function are named, their look-alikes pass", out)
problems, out = run_with({"screens/browser/b.cpp": "void f() { datasetApi(); TourOverlay::instance(); }\n"})
expect(len(problems) == 2, "with the lists as shipped, both are refused", out)
problems, out = run_with({"screens/browser/b.cpp": "void f() { StorageService::instance(); }\n"})
expect(problems == [], "a service the screens are not handed may still be fetched", out)

# The build refuses what runs up as well: a tiny tree of layers made with the application's own
# CMake function, configured and built once as it should be, then with an include that runs
# up, one that reaches a folder of a higher layer beside its own, and a source listed in a
# higher layer than its folder.
CMAKE = sys.argv[sys.argv.index("--cmake") + 1] if "--cmake" in sys.argv else "cmake"
LAYERS_CMAKE = os.path.join(os.path.dirname(HERE), "app", "cmake", "VardeloLayers.cmake")
PROBE = {
    "CMakeLists.txt": (
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(layer_probe LANGUAGES CXX)\n"
        "include(\"%s\")\n"
        "set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)\n"
        "vardelo_layer(probe_core ROOT ${src} FOLDERS core)\n"
        "vardelo_layer(probe_session ROOT ${src} FOLDERS session BELOW probe_core)\n"
        "vardelo_layer(probe_features ROOT ${src} FOLDERS screens/browser BELOW probe_session)\n"
        "vardelo_layer(probe_shell ROOT ${src} FOLDERS screens BELOW probe_features)\n"
        "target_sources(probe_core PRIVATE src/core/a.cpp)\n"
        "target_sources(probe_session PRIVATE src/session/s.cpp)\n"
        "target_sources(probe_features PRIVATE src/screens/browser/b.cpp)\n"
        "target_sources(probe_shell PRIVATE src/screens/main_window.cpp)\n"
        "include(extra.cmake OPTIONAL)\n"
        "add_executable(probe main.cpp)\n"
        "target_link_libraries(probe PRIVATE probe_shell)\n") % LAYERS_CMAKE.replace("\\", "/"),
    "main.cpp": '#include "screens/main_window.h"\nint main() { return window() == 4 ? 0 : 1; }\n',
    "src/core/a.h": "#pragma once\nint a();\n",
    "src/core/a.cpp": '#include "core/a.h"\nint a() { return 1; }\n',
    "src/session/s.h": "#pragma once\nint s();\n",
    "src/session/s.cpp": '#include "session/s.h"\n#include "core/a.h"\nint s() { return a() + 1; }\n',
    "src/screens/browser/b.h": "#pragma once\nint b();\n",
    "src/screens/browser/b.cpp": '#include "screens/browser/b.h"\n#include "session/s.h"\nint b() { return s() + 1; }\n',
    "src/screens/main_window.h": "#pragma once\nint window();\n",
    "src/screens/main_window.cpp": ('#include "screens/main_window.h"\n#include "screens/browser/b.h"\n'
                                    "int window() { return b() + 1; }\n"),
}


def probe_build(root, build, configure):
    steps = []
    if configure:
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        steps.append([CMAKE, "-S", root, "-B", build] + generator)
    steps.append([CMAKE, "--build", build])
    out = ""
    for step in steps:
        done = subprocess.run(step, capture_output=True, text=True)
        out += done.stdout + done.stderr
        if done.returncode != 0:
            return False, out
    return True, out


def write(root, path, text):
    with open(os.path.join(root, path), "w") as f:
        f.write(text)


with tree(PROBE) as root:
    build = os.path.join(root, "build")
    ok, out = probe_build(root, build, configure=True)
    expect(ok, "the layers that include and link downward build", out)
    done = subprocess.run([os.path.join(build, "probe")], capture_output=True, text=True)
    expect(done.returncode == 0, "the program linked from the layers runs", done.stdout + done.stderr)

    write(root, "src/core/a.cpp", PROBE["src/core/a.cpp"] + '#include "session/s.h"\n')
    ok, out = probe_build(root, build, configure=False)
    expect(not ok and "session/s.h" in out, "the build refuses core including session", out)
    write(root, "src/core/a.cpp", PROBE["src/core/a.cpp"])

    write(root, "src/session/s.cpp", PROBE["src/session/s.cpp"] + '#include "screens/main_window.h"\n')
    ok, out = probe_build(root, build, configure=False)
    expect(not ok and "screens/main_window.h" in out,
           "the build refuses session including the shell, whose folder holds a lower layer's", out)
    write(root, "src/session/s.cpp", PROBE["src/session/s.cpp"] + '#include "screens/browser/b.h"\n')
    ok, out = probe_build(root, build, configure=False)
    expect(not ok and "screens/browser/b.h" in out, "the build refuses session including a feature", out)
    write(root, "src/session/s.cpp", PROBE["src/session/s.cpp"])

    ok, out = probe_build(root, build, configure=False)
    expect(ok, "without the upward includes the tree builds again", out)

    write(root, "src/core/late.cpp", '#include "screens/main_window.h"\n')
    write(root, "extra.cmake", "target_sources(probe_shell PRIVATE src/core/late.cpp)\n")
    ok, out = probe_build(root, build, configure=True)
    expect(not ok and "src/core/late.cpp is listed in probe_shell but its folder belongs to probe_core"
           in " ".join(out.split()),
           "a source listed in a higher layer than its folder is refused at configure time", out)

# The application's layer targets are the table's layers, in its order, each on the one below.
sys.path.insert(0, HERE)
import check_layers  # noqa: E402
sys.path.remove(HERE)
with open(os.path.join(os.path.dirname(HERE), "app", "CMakeLists.txt")) as f:
    app_cmake = re.sub(r"#[^\n]*", "", f.read())
targets = [(m.group(1), m.group(2).split(), m.group(3))
           for m in re.finditer(r"vardelo_layer\(\s*(\w+)\s+ROOT\s+\S+\s+FOLDERS\s+([^)]*?)(?:\s+BELOW\s+(\w+))?\s*\)",
                                app_cmake)]
expect([(name, folders) for name, folders, _ in targets]
       == [("vardelo_" + layer.replace(" ", "_"), folders) for layer, folders in check_layers.LAYERS],
       "app/CMakeLists.txt has a layer target for each layer of the table, in its order",
       "\n".join("%s: %s" % (name, folders) for name, folders, _ in targets))
expect(all(below == (targets[i - 1][0] if i else None) for i, (_, _, below) in enumerate(targets)),
       "each layer target links the one below it", "\n".join(map(str, targets)))

# In the application's own build (when given): a screen compiled as the features layer is, which
# calls a generated operation of the session or its accessor, does not build; the session's own
# public members do.
def option(name):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else None


BUILD_DIR, CXX = option("--build-dir"), option("--cxx")
commands_file = os.path.join(BUILD_DIR, "compile_commands.json") if BUILD_DIR else ""
if CXX and os.path.exists(commands_file):
    with open(commands_file) as f:
        entries = [e for e in json.load(f) if "vardelo_features.dir" in e.get("command", "")]
    if entries:
        words = shlex.split(entries[0]["command"])
        words = words[words.index(CXX):]
        flags = []
        skip = False
        for word in words[1:]:
            if skip:
                skip = False
            elif word in ("-o", "-c", "-MF", "-MT"):
                skip = True
            elif word != "-MD":
                flags.append(word)

        def compiles(body):
            with tree({"screens/browser/probe.cpp": '#include "session/api_client.h"\n' + body}) as root:
                done = subprocess.run([CXX] + flags + ["-fsyntax-only", os.path.join(root, "screens/browser/probe.cpp")],
                                      capture_output=True, text=True, cwd=entries[0]["directory"])
                return done.returncode == 0, done.stderr

        ok, out = compiles("void f(vardelo::ApiClient& s) { (void)s.authHttpClient(); (void)s.tokens(); }\n")
        expect(ok, "a screen may use the session's own members", out)
        ok, out = compiles("void f(vardelo::ApiClient& s) { (void)s.getDatasetsApi(); }\n")
        expect(not ok and "getDatasetsApi" in out, "a screen's call of a generated operation does not build", out)
        ok, out = compiles("void f(const vardelo::ApiClient& s) { (void)s.kaplet().getDatasetsApi(); }\n")
        expect(not ok and "private" in out, "a screen cannot reach the gateway's accessor", out)
    else:
        print("check_layers_test: no unit of vardelo_features in the build, the screen probe is skipped")

print("check_layers_test: all cases passed")
