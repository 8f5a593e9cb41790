"""HTTP scaffolding shared by the loopback stand-ins that tests talk to.

Standard library only; kaplet_server.py and sync_agent.py put this folder on sys.path from
their own location. It holds what both serve the same way: the reply and error types, the
request log, fault rules, the /__test__/<op> control endpoints, routing by path pattern, the
request handler base and the main loop (port on the first line of standard output, control
commands on standard input unless --serve-forever).
"""

import argparse
import base64
import datetime as dt
import hashlib
import http.server
import json
import os
import re
import sys
import threading
import time
import traceback
from urllib.parse import parse_qsl, unquote, urlsplit

UTC = dt.timezone.utc
LOG_BODY_LIMIT = 1 << 20


def fmt_dt(value):
    value = value.astimezone(UTC)
    return value.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (value.microsecond // 1000)


def now_iso():
    return fmt_dt(dt.datetime.now(UTC))


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


class HttpError(Exception):
    def __init__(self, status, detail, headers=None):
        super().__init__(str(detail))
        self.status = status
        self.detail = detail
        self.headers = headers or {}


class Reply:
    def __init__(self, status=200, body=None, headers=None, content_type="application/json", raw=None):
        self.status = status
        self.body = body
        self.headers = headers or {}
        self.content_type = content_type
        self.raw = raw


def fault_reply(fault, text_type=None):
    """The answer of a "status" fault rule: its "body" as JSON, or a text sent raw."""
    value = fault.get("body", {"detail": "injected fault"})
    status = int(fault.get("status", 500))
    if isinstance(value, str):
        return Reply(status, raw=value.encode("utf-8"), content_type=fault.get("content_type", text_type))
    return Reply(status, value, content_type=fault.get("content_type", "application/json"))


def compile_route(pattern):
    """"/a/{name}/b" to a regular expression with one named group a {name}, each one path segment."""
    regex, pos = "^", 0
    for m in re.finditer(r"\{(\w+)\}", pattern):
        regex += re.escape(pattern[pos:m.start()]) + "(?P<%s>[^/]+)" % m.group(1)
        pos = m.end()
    return re.compile(regex + re.escape(pattern[pos:]) + "$")


class LoopbackApp:
    """The request log, fault rules, routes and common control operations of a stand-in.

    A subclass keeps its own state: it defines reset, seed, state, set_document and
    _register_routes, and adds its own control operations in control_ops.
    """

    def __init__(self, base_url):
        self.base_url = base_url
        self.lock = threading.RLock()
        # Bumped at each reset: a request held or delayed across one belongs to a test that
        # has ended, and is refused rather than served from the next test's state.
        self.generation = 0
        # Bumped whenever the fault rules are set or cleared: it lets "hold" answers go.
        self.releases = 0
        self.released = threading.Condition(self.lock)
        self.log = []
        self.seq = 0
        self.routes = []
        # Rules from the environment (LOOPBACK_FAULTS, a JSON list) that stay through rule
        # changes, after the test's own, and start afresh at each reset (their "skip" and
        # "times" too): a whole suite run against, say, one late route.
        standing = json.loads(os.environ.get("LOOPBACK_FAULTS") or "[]")
        reset = self.reset

        def reset_with_standing(args=None):
            result = reset(args)
            with self.lock:
                self.standing_faults = [dict(r) for r in standing]
                self.generation += 1
            return result
        self.reset = reset_with_standing
        self._register_routes()
        self.reset({"seed": "default"})

    # ---- control operations (HTTP /__test__/<op> and standard input)

    def control_ops(self):
        return {
            "reset": self.reset,
            "seed": self.seed,
            "state": self.state,
            "requests": self.requests,
            "clear_requests": self.clear_requests,
            "faults": self.set_faults,
            "add_fault": self.add_fault,
            "clear_faults": lambda a: self.set_faults({"rules": []}),
            "set_document": self.set_document,
            "remove_document": self.remove_document,
            "base_url": lambda a: {"base_url": self.base_url},
        }

    def control(self, op, args):
        args = args or {}
        ops = self.control_ops()
        if op not in ops:
            raise HttpError(404, "Unknown test-control operation: " + op)
        return ops[op](args)

    def requests(self, args):
        since = int(args.get("since", 0))
        with self.lock:
            return [e for e in self.log if e["seq"] > since]

    def clear_requests(self, _args):
        with self.lock:
            self.log = []
        return {"cleared": True}

    def set_faults(self, args):
        rules = args.get("rules", [])
        with self.lock:
            self.faults = [dict(r) for r in rules]
            self.releases += 1
            self.released.notify_all()
        return {"faults": len(self.faults)}

    def hold(self, seconds):
        """Waits until the fault rules are next set or cleared, at most `seconds`: an answer
        a test lets go when it has seen what happens meanwhile."""
        with self.lock:
            seen = self.releases
            self.released.wait_for(lambda: self.releases != seen, timeout=seconds)

    def add_fault(self, args):
        with self.lock:
            self.faults.append(dict(args))
        return {"faults": len(self.faults)}

    def remove_document(self, args):
        with self.lock:
            self.documents.pop(args["path"], None)
        return {"path": args["path"]}

    # ---- request log and faults

    def log_body_limit(self):
        return LOG_BODY_LIMIT

    def log_request(self, method, raw_path, raw_query, query, headers, body):
        limit = self.log_body_limit()
        entry = {"method": method, "path": raw_path, "decoded_path": unquote(raw_path), "raw_query": raw_query,
                 "query": [list(p) for p in query], "headers": [list(h) for h in headers],
                 "body_size": len(body), "body_md5": md5_hex(body), "time": time.time()}
        shown = body[:limit]
        try:
            entry["body"] = shown.decode("utf-8")
        except UnicodeDecodeError:
            entry["body"] = None
            entry["body_base64"] = base64.b64encode(shown).decode("ascii")
        entry["body_truncated"] = len(body) > limit
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.log.append(entry)
        return entry

    def take_fault(self, method, path):
        """The first rule that matches the request, counted as used; None without one."""
        with self.lock:
            for rule in self.faults + self.standing_faults:
                if rule.get("method") and rule["method"].upper() != method:
                    continue
                if "path" in rule and rule["path"] != path and rule["path"] != unquote(path):
                    continue
                if "path_prefix" in rule and not path.startswith(rule["path_prefix"]):
                    continue
                if "path_regex" in rule and not re.search(rule["path_regex"], path):
                    continue
                # "skip": the rule lets that many matching requests through first (a late
                # second read, say, while the first is answered at once).
                skip = rule.get("skip")
                if skip:
                    rule["skip"] = skip - 1
                    continue
                times = rule.get("times")
                if times is not None:
                    if times <= 0:
                        continue
                    rule["times"] = times - 1
                rule["hits"] = rule.get("hits", 0) + 1
                return dict(rule)
        return None

    # ---- routes

    def route(self, method, pattern, **options):
        def register(fn):
            self.routes.append((method, compile_route(pattern), fn, options))
            return fn
        return register

    def find_route(self, method, raw_path):
        """The handler, its decoded path parameters and its route options; all None for an
        unknown path; HttpError 405 for a known path under another method."""
        path_known = False
        for m, regex, fn, options in self.routes:
            match = regex.match(raw_path)
            if match:
                path_known = True
                if m == method:
                    return fn, {k: unquote(v) for k, v in match.groupdict().items()}, options
        if path_known:
            raise HttpError(405, "Method Not Allowed")
        return None, None, None


class LoopbackHandler(http.server.BaseHTTPRequestHandler):
    """Parses a request, answers /__test__/<op>, logs the rest and hands it to serve_request."""

    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out as separate writes
    app = None  # set by run()

    def log_message(self, fmt, *args):  # stdout carries the control channel; keep quiet
        pass

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_PATCH(self):
        self.dispatch("PATCH")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def reply_payload(self, reply):
        if reply.raw is not None:
            return reply.raw
        if reply.body is None:
            return b""
        return json.dumps(reply.body).encode("utf-8")

    def sends_length(self, status):
        return status not in (204, 304) and status >= 200

    def send_reply(self, reply):
        payload = self.reply_payload(reply)
        self.send_response(reply.status)
        headers = reply.headers.items() if isinstance(reply.headers, dict) else reply.headers
        if reply.content_type and reply.status not in (204, 304):
            self.send_header("Content-Type", reply.content_type)
        for name, value in headers:
            self.send_header(name, value)
        if self.sends_length(reply.status):
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD" and payload and reply.status not in (204, 304):
            self.write_paced(payload)

    # Bytes a second for the answer's body (a "paced" fault), or None for all at once.
    pace = None
    # (bytes, seconds) of a "pause" fault: that much of the body, then silence, then the rest.
    pause = None

    def write_paced(self, payload):
        """The body at self.pace bytes a second, in tenths of a second; all at once without one."""
        pace, self.pace = self.pace, None
        pause, self.pause = self.pause, None
        if pause:
            after, seconds = pause
            try:
                self.wfile.write(payload[:after])
                self.wfile.flush()
                time.sleep(seconds)
                self.wfile.write(payload[after:])
            except OSError:
                self.close_connection = True
            return
        if not pace:
            self.wfile.write(payload)
            return
        piece = max(1, int(pace / 10))
        try:
            for start in range(0, len(payload), piece):
                self.wfile.write(payload[start:start + piece])
                self.wfile.flush()
                if start + piece < len(payload):
                    time.sleep(piece / pace)
        except OSError:
            self.close_connection = True

    def serve_request(self, method, raw_path, query, body):
        """Answers a logged request that is not a control operation."""
        raise NotImplementedError

    # The content type of a "status" rule's text body when the rule names none.
    fault_text_type = None

    def serve_fault(self, fault):
        """Carries out the fault actions both stand-ins know. True: the rule answered the
        request (or closed without an answer); False: the normal answer follows, late after
        "delay" or "hold", paced after "paced" or "pause", or shaped by an action of the stand-in's own.
        A request still delayed or held when the stand-in is reset is answered 503 and does
        nothing."""
        action = fault.get("action")
        if action in ("delay", "hold"):
            generation = self.app.generation
            if action == "delay":
                time.sleep(float(fault.get("seconds", 1)))
            else:
                # Answered once the test sets or clears the fault rules ("seconds": at most).
                self.app.hold(float(fault.get("seconds", 120)))
            if self.app.generation != generation:
                # An answer, not a close: a client sends a request closed unanswered again, and
                # that one would act on the next test's state.
                self.send_reply(Reply(503, {"detail": "The stand-in was reset while the request waited"}))
                return True
        elif action == "paced":
            self.pace = float(fault.get("rate", 250000))
        elif action == "pause":
            # The first "after" bytes of the normal answer's body, "seconds" of silence, the rest.
            self.pause = (int(fault.get("after", 0)), float(fault.get("seconds", 25)))
        elif action == "hang":
            time.sleep(float(fault.get("seconds", 30)))
            self.close_connection = True
            return True
        elif action == "drop":
            self.close_connection = True
            return True
        elif action == "status":
            # "seconds": the answer comes that late (an older answer overtaken by a newer one).
            if fault.get("seconds"):
                time.sleep(float(fault["seconds"]))
            reply = fault_reply(fault, self.fault_text_type)
            reply.headers = list((fault.get("headers") or {}).items())
            if "pause_after" in fault:  # the body with a silence in it, as the "pause" rule
                self.pause = (int(fault["pause_after"]), float(fault.get("pause_seconds", 25)))
            self.send_reply(reply)
            return True
        elif action == "endless":
            self.send_endless(fault.get("content_type", "application/json"))
            return True
        elif action == "trickle":
            self.send_trickle(fault)
            return True
        return False

    def send_endless(self, content_type="application/json"):
        """A chunked answer that never ends: it stops only when the client goes away."""
        self.send_response(200)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        piece = b"0," * 32768
        try:
            self.wfile.write(b"1\r\n[\r\n")
            while True:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        except OSError:
            pass
        self.close_connection = True

    def send_trickle(self, fault):
        """The rule's JSON "body" under its "status" (200), one byte every "interval" seconds."""
        payload = json.dumps(fault.get("body", {"detail": "slow"})).encode("utf-8")
        interval = float(fault.get("interval", 1.0))
        self.send_response(int(fault.get("status", 200)))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        try:
            for i in range(len(payload)):
                self.wfile.write(payload[i:i + 1])
                self.wfile.flush()
                if i + 1 < len(payload):
                    time.sleep(interval)
        except OSError:
            pass
        self.close_connection = True

    def dispatch(self, method):
        try:
            split = urlsplit(self.path)
            raw_path = split.path
            query = parse_qsl(split.query, keep_blank_values=True)
            header_pairs = list(self.headers.items())
            body = self.read_body()
        except (ValueError, OSError):
            self.close_connection = True
            return
        try:
            if raw_path.startswith("/__test__/"):
                return self.control_http(raw_path[len("/__test__/"):], query, body)
            self.app.log_request(method, raw_path, split.query, query, header_pairs, body)
            self.serve_request(method, raw_path, query, body)
        except HttpError as e:
            try:
                self.send_reply(Reply(e.status, {"detail": e.detail}, headers=e.headers))
            except OSError:
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        except Exception as e:  # a fault of the fake itself: answer 500 and tell stderr
            traceback.print_exc(file=sys.stderr)
            try:
                self.send_reply(Reply(500, {"detail": "Internal server error: %s" % e}))
            except OSError:
                self.close_connection = True

    def control_http(self, op, query, body):
        try:
            args = json.loads(body.decode("utf-8")) if body else dict(query)
            self.send_reply(Reply(200, self.app.control(op.strip("/"), args)))
        except HttpError as e:
            self.send_reply(Reply(e.status, {"detail": e.detail}))
        except (KeyError, ValueError, TypeError) as e:
            self.send_reply(Reply(400, {"detail": "Bad control request: %r" % (e,)}))


class LoopbackServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def run(description, handler_class, app_class):
    """The command line of a stand-in: serves on 127.0.0.1 and prints the port first."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--serve-forever", action="store_true",
                        help="ignore standard input and run until interrupted")
    args = parser.parse_args()

    server = LoopbackServer(("127.0.0.1", args.port), handler_class)
    port = server.server_address[1]
    handler_class.app = app_class("http://127.0.0.1:%d" % port)
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()

    if args.serve_forever:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
        return

    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            command = json.loads(line)
            result = {"ok": True, "result": handler_class.app.control(command.get("op", ""), command.get("args"))}
        except HttpError as e:
            result = {"ok": False, "status": e.status, "error": str(e.detail)}
        except Exception as e:  # report, keep serving
            result = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(result) + "\n")
        sys.stdout.flush()
    server.shutdown()
