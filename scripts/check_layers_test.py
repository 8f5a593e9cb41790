#!/usr/bin/env python3
"""The layer check against small trees: what it must refuse and name, and what it lets pass."""
import contextlib
import os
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

print("check_layers_test: all cases passed")
