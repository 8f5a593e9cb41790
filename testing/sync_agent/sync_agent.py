#!/usr/bin/python3
"""Loopback stand-in for the sync agent, used by tests.

Serves the agent's REST interface under /api/v1 (the agent, its sync items and sources,
connector and converter packages, local API tokens and service logs) from in-memory
state, a request log and fault switches, plus two package catalogue documents at
/default_connectors.json and /default_converters.json. Test-control operations are
reachable as POST /__test__/<op> (JSON arguments) and, unless --serve-forever is given,
on standard input, one JSON object per line ({"op": ..., "args": {...}}), each answered
with one JSON line ({"ok": true, "result": ...}); end of input stops the agent.

It listens on 127.0.0.1 only, on the given port or a free one (port 0), and prints the
chosen port as the first line of standard output.

Control operations: reset {"seed": "default"|"empty"}, seed {part: value, ...} (replaces
the parts given: status, errors, items, sources, connectors, converters, tokens, logs,
definitions, item_page_limit), state, requests {"since": seq}, clear_requests, faults {"rules": [...]},
add_fault {rule}, clear_faults, set_document {"path", "json"|"text", "content_type",
"status"}, remove_document {"path"}, base_url.

A fault rule matches on "method" and one of "path" (raw or decoded), "path_prefix" or
"path_regex", lets its first "skip" matches through (none without), fires at most "times"
times (unlimited without), and does one "action":
"status" (answer "status" with "body": JSON, or a text sent raw with "content_type";
"headers", and "seconds" to wait first),
"delay" ("seconds", then the normal answer), "hold" (the normal answer once the rules are
next set, cleared or reset, at most "seconds", 120 by default; a request still delayed or held
when the agent is reset is answered 503 and does nothing), "hang" (answer nothing for "seconds",
30 by default, then close), "drop" (close the connection without an answer), "endless" and
"huge_length" (answers that never end), "trickle" (the rule's JSON "body" under its "status", one byte every
"interval" seconds) or "paced" (the normal answer's body at "rate" bytes a second).
"""

import base64
import copy
import json
import os
import secrets
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "loopback_http"))
from loopback_http import (HttpError, LoopbackApp, LoopbackHandler, Reply,  # noqa: E402
                           now_iso, run)

SEED_TIME = "2024-05-01T12:00:00.000Z"


def validation(loc, msg, kind, value=None):
    return HttpError(422, [{"loc": list(loc), "msg": msg, "type": kind, "input": value}])


class Ctx:
    def __init__(self, method, raw_path, query, headers, body, params):
        self.method = method
        self.raw_path = raw_path
        self.query = {}
        for k, v in query:
            self.query.setdefault(k, v)
        self.headers = headers
        self.body = body
        self.params = params

    def q(self, key, default=None, required=False):
        if key in self.query:
            return self.query[key]
        if required:
            raise validation(["query", key], "Field required", "missing")
        return default

    def q_int(self, key, default=None, required=False):
        value = self.q(key, None, required)
        if value is None:
            return default
        try:
            return int(value)
        except ValueError:
            raise validation(["query", key], "Input should be a valid integer", "int_parsing", value)

    def q_bool(self, key, default=None, required=False):
        value = self.q(key, None, required)
        if value is None:
            return default
        if value.lower() in ("true", "1", "yes", "on"):
            return True
        if value.lower() in ("false", "0", "no", "off"):
            return False
        raise validation(["query", key], "Input should be a valid boolean", "bool_parsing", value)

    def p_int(self, key):
        try:
            return int(self.params[key])
        except ValueError:
            raise validation(["path", key], "Input should be a valid integer", "int_parsing", self.params[key])

    def json(self):
        if not self.body:
            raise validation(["body"], "Field required", "missing")
        try:
            return json.loads(self.body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            raise validation(["body"], "JSON decode error", "json_invalid")

    def json_object(self, required=()):
        body = self.json()
        if not isinstance(body, dict):
            raise validation(["body"], "Input should be a valid dictionary", "dict_type", body)
        for key in required:
            if body.get(key) is None:
                raise validation(["body", key], "Field required", "missing")
        return body


# ---------------------------------------------------------------- seed data

def seed_status():
    return {"sync_api_service": "running", "sync_agent_service": "running", "sync_agent_status": "stopped",
            "sync_iteration_count": 0, "last_update": SEED_TIME}


def seed_errors():
    return [
        {"id": 1, "sync_iteration": 3, "log_exception": "ConnectionError: server unreachable",
         "log_context": "upload", "log_traceback": "Traceback (most recent call last): ...",
         "log_timestamp": "2024-05-01T10:00:00.000Z", "viewed": False},
        {"id": 2, "sync_iteration": 4, "log_exception": "TimeoutError", "log_timestamp": "2024-05-01T11:00:00.000Z"},
    ]


def seed_sync_record():
    return {
        "version": 1,
        "dataset_sync_path": "/data/run-001",
        "sync_time": "2024-05-01T11:30:00.000Z",
        "files": {
            "raw": [
                {"filename": "a.h5", "file_path": "/data/run-001/a.h5", "size": 10, "status": "OK",
                 "md5": "0cc175b9c0f1b6a831c399e269772661",
                 "content_aware_checksum": {"method": "h5sum", "value": "abc"},
                 "converter": {"method": "nc4", "status": "OK"}},
                {"filename": "b.txt", "status": "ERROR", "error": "permission denied"},
            ],
        },
        "logs": [
            {"type": "task", "name": "scan", "sync_iteration": 5, "date": "2024-05-01T11:29:00.000Z",
             "has_errors": True,
             "content": [
                 {"type": "error", "message": "cannot read b.txt", "exception": "PermissionError",
                  "date": "2024-05-01T11:29:10.000Z"},
                 {"type": "log", "message": "found 2 files", "date": "2024-05-01T11:29:20.000Z"},
             ]},
            {"message": "sync done", "date": "2024-05-01T11:30:00.000Z"},
        ],
    }


def seed_items():
    items = []
    statuses = ["synchronized", "pending", "error", "no_mapping", "synchronized", "no_credentials"]
    for i in range(6):
        items.append({
            "id": 101 + i, "source_id": 1, "data_identifier": "run-%03d" % (i + 1),
            "dataset_uuid": "5e7c1a00-0000-4000-8000-0000000003%02d" % i,
            "sync_priority": i % 3, "has_priority": i == 2, "owner": "alice" if i % 2 == 0 else None,
            "attempts": i, "status": statuses[i], "last_update": "2024-05-01T1%d:00:00.000Z" % i,
            "sync_record": seed_sync_record() if i == 0 else None,
        })
    items.append({"id": 201, "source_id": 2, "data_identifier": "other-001",
                  "dataset_uuid": "5e7c1a00-0000-4000-8000-000000000400", "sync_priority": 0,
                  "has_priority": False, "attempts": 0, "status": "pending", "last_update": SEED_TIME})
    return items


def seed_sources():
    return [
        {"id": 1, "name": "Beamline A", "connector_identifier": "folder", "status": "stopped", "owner": "alice",
         "has_owner": True, "items_total": 6, "items_synchronized": 2, "items_failed": 1,
         "items_unmapped_scope_count": 1, "scope_requirement": "REQUIRED", "supports_scope_mapping": True,
         "autoassign_scope_mapping": False, "last_update": SEED_TIME,
         "config_data": {"path": "/data", "depth": 2, "ratio": 2.5, "patterns": ["*.h5"], "extra": None},
         "default_scope": "5e7c1a00-0000-4000-8000-000000000010",
         "scope_mappings": [{"id": 1, "sync_source_id": 1, "scope_identifier": "beam_a",
                             "scope_uuid": "5e7c1a00-0000-4000-8000-000000000010"}]},
        {"id": 2, "name": "Lab B", "connector_identifier": "folder", "status": "syncing", "items_total": 1,
         "items_synchronized": 0, "items_failed": 0, "last_update": SEED_TIME, "config_data": {}},
    ]


def seed_source_errors():
    return [{"id": 1, "sync_source_id": 1, "sync_iteration": 2, "log_exception": "OSError: disk full",
             "log_timestamp": "2024-05-01T09:00:00.000Z", "viewed": False}]


def seed_unmapped():
    return {"1": ["beam_b", "beam c"]}


def seed_definitions():
    return [
        {"name": "Folder", "identifier": "folder", "scope_requirement": "REQUIRED", "supports_scope_mapping": True,
         "config_data": [
             {"name": "path", "description": "Folder to watch", "type": "dir_path", "is_required": True},
             {"name": "depth", "type": "integer", "is_required": False, "default": 2},
             {"name": "patterns", "type": "list", "is_required": False, "default": ["*.h5", None, 1]},
             {"name": "follow_links", "type": "boolean", "is_required": False, "default": False},
         ]},
        {"name": "Archive", "identifier": "archive", "scope_requirement": "DISABLED"},
    ]


def seed_connectors():
    return [{"identifier": "folder", "connector_name": "Folder", "sync_module_name": "vd_folder.sync",
             "sync_module_class": "FolderSync", "config_module_name": "vd_folder.config",
             "config_module_class": "FolderConfig", "package_name": "vd-folder-connector",
             "package_path": None, "package_version": "1.2.0"}]


def seed_converters():
    return [{"identifier": "nc4", "module_name": "vd_conv.nc4", "module_class": "Nc4Converter",
             "module_path": None, "package_name": "vd-converters", "package_version": "0.3.1"}]


def seed_logs():
    return {"api": ["api line %d" % i for i in range(1, 6)],
            "sync_agent": ["sync line %d" % i for i in range(1, 6)]}


# ---------------------------------------------------------------- the application

class App(LoopbackApp):
    def reset(self, args=None):
        seed = (args or {}).get("seed", "default")
        with self.lock:
            full = seed == "default"
            self.status = seed_status()
            self.errors = seed_errors() if full else []
            self.items = seed_items() if full else []
            self.sources = seed_sources() if full else []
            self.source_errors = seed_source_errors() if full else []
            self.unmapped = seed_unmapped() if full else {}
            self.definitions = seed_definitions() if full else []
            self.connectors = seed_connectors() if full else []
            self.converters = seed_converters() if full else []
            self.tokens = []
            self.token_texts = {}
            self.logs = seed_logs() if full else {"api": [], "sync_agent": []}
            self.reports = []
            self.packages = []
            self.faults = []
            self.releases += 1
            self.released.notify_all()
            self.log = []
            self.documents = {}
            self.next_id = 1000
            self.item_page_limit = None
        return {"seed": seed}

    # item_page_limit: the largest "limit" the item list accepts (none: any); beyond, a 422.
    PARTS = ("status", "errors", "items", "sources", "source_errors", "unmapped", "definitions", "connectors",
             "converters", "tokens", "logs", "item_page_limit")

    def seed(self, args):
        with self.lock:
            for key, value in args.items():
                if key not in self.PARTS:
                    raise HttpError(422, "Unknown state part: " + key)
                setattr(self, key, copy.deepcopy(value))
        return {"seeded": sorted(args.keys())}

    def state(self, _args=None):
        with self.lock:
            return copy.deepcopy({part: getattr(self, part) for part in self.PARTS} | {
                "reports": self.reports, "packages": self.packages, "faults": self.faults,
                "token_texts": self.token_texts})

    def set_document(self, args):
        path = args["path"]
        if "json" in args:
            content = (args.get("content_type", "application/json"), json.dumps(args["json"]).encode("utf-8"))
        elif "base64" in args:
            content = (args.get("content_type"), base64.b64decode(args["base64"]))
        else:
            content = (args.get("content_type", "text/plain"), args.get("text", "").encode("utf-8"))
        with self.lock:
            self.documents[path] = (int(args.get("status", 200)),) + content
        return {"path": path}

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def find_item(self, item_id):
        for item in self.items:
            if item["id"] == item_id:
                return item
        raise HttpError(404, "Sync item not found")

    def find_source(self, source_id):
        for source in self.sources:
            if source["id"] == source_id:
                return source
        raise HttpError(404, "Sync source not found")

    def report(self, kind, target, message):
        entry = {"kind": kind, "target": target, "message": message, "time": now_iso()}
        self.reports.append(entry)
        return {"reported": True, "report": len(self.reports)}

    def error_report(self, kind, target, message):
        lines = ["Error report (%s%s)" % (kind, "" if target is None else " %s" % target),
                 "Agent status: %s" % self.status["sync_agent_status"], "Message:", message]
        return "\n".join(lines)

    def report_reply(self, kind, target, message, find=None):
        """Files a report on the agent (target None), or on the item or source that find looks up."""
        with self.lock:
            if find is not None:
                find(target)
            return Reply(200, self.report(kind, target, message))

    def error_report_reply(self, kind, target, message, find=None):
        """The error report on the agent (target None), or on the item or source that find looks up."""
        with self.lock:
            if find is not None:
                find(target)
            return Reply(200, self.error_report(kind, target, message))

    def _register_routes(self):
        r = self.route
        v1 = "/api/v1"

        # ---- the agent

        @r("GET", v1 + "/sync/agent/status")
        def agent_status(ctx):
            with self.lock:
                return Reply(200, self.status)

        def set_agent_status(value):
            with self.lock:
                self.status["sync_agent_status"] = value
                if value == "running":
                    self.status["sync_iteration_count"] += 1
                self.status["last_update"] = now_iso()
                return Reply(200, self.status)

        @r("POST", v1 + "/sync/agent/start")
        def agent_start(ctx):
            return set_agent_status("running")

        @r("POST", v1 + "/sync/agent/stop")
        def agent_stop(ctx):
            return set_agent_status("stopped")

        @r("GET", v1 + "/sync/agent/errors")
        def agent_errors(ctx):
            limit = ctx.q_int("limit", 100)
            with self.lock:
                return Reply(200, self.errors[:limit])

        @r("POST", v1 + "/sync/agent/report-error")
        def agent_report(ctx):
            return self.report_reply("agent", None, ctx.json_object(("message",))["message"])

        @r("GET", v1 + "/sync/agent/error-report")
        def agent_error_report(ctx):
            return self.error_report_reply("agent", None, ctx.q("message", required=True))

        # ---- sync items

        sort_keys = {"id": "id", "last_update": "last_update", "attempts": "attempts", "syncpriority": "sync_priority"}

        def summary(item):
            return {k: v for k, v in item.items() if k not in ("source_id", "sync_record")}

        @r("GET", v1 + "/sync/items")
        def items_list(ctx):
            source_id = ctx.q_int("source_id", required=True)
            order_by = ctx.q("order_by", required=True)
            direction = ctx.q("order_direction", required=True)
            offset = ctx.q_int("offset", required=True)
            limit = ctx.q_int("limit", required=True)
            with self.lock:
                page_limit = self.item_page_limit
            if page_limit is not None and limit > page_limit:
                raise validation(["query", "limit"], "Input should be less than or equal to %d" % page_limit,
                                 "less_than_equal", str(limit))
            if order_by not in sort_keys:
                raise validation(["query", "order_by"], "Input should be 'id', 'last_update', 'attempts' or "
                                 "'syncpriority'", "enum", order_by)
            if direction not in ("asc", "desc"):
                raise validation(["query", "order_direction"], "Input should be 'asc' or 'desc'", "enum", direction)
            text = ctx.q("query")
            synced = ctx.q_bool("is_synchronized")
            priority = ctx.q_bool("has_priority")
            with self.lock:
                rows = [i for i in self.items if i["source_id"] == source_id]
                if text:
                    rows = [i for i in rows if text.lower() in i["data_identifier"].lower()]
                if synced is not None:
                    rows = [i for i in rows if (i["status"] == "synchronized") == synced]
                if priority is not None:
                    rows = [i for i in rows if i["has_priority"] == priority]
                key = sort_keys[order_by]
                rows.sort(key=lambda i: (i[key], i["id"]), reverse=direction == "desc")
                return Reply(200, [summary(i) for i in rows[offset:offset + limit]])

        @r("GET", v1 + "/sync/items/{sync_item_id}")
        def item_get(ctx):
            with self.lock:
                item = self.find_item(ctx.p_int("sync_item_id"))
                return Reply(200, {k: v for k, v in item.items() if k != "source_id"})

        @r("PATCH", v1 + "/sync/items/{sync_item_id}/reset")
        def item_reset(ctx):
            with self.lock:
                item = self.find_item(ctx.p_int("sync_item_id"))
                item["status"] = "pending"
                item["attempts"] = 0
                item["last_update"] = now_iso()
                return Reply(200, summary(item))

        @r("PATCH", v1 + "/sync/items/{sync_item_id}/prioritize")
        def item_prioritize(ctx):
            with self.lock:
                item = self.find_item(ctx.p_int("sync_item_id"))
                item["has_priority"] = True
                item["last_update"] = now_iso()
                return Reply(200, summary(item))

        @r("POST", v1 + "/sync/items/{sync_item_id}/report-error")
        def item_report(ctx):
            item_id = ctx.p_int("sync_item_id")
            return self.report_reply("item", item_id, ctx.json_object(("message",))["message"], self.find_item)

        @r("GET", v1 + "/sync/items/{sync_item_id}/error-report")
        def item_error_report(ctx):
            item_id = ctx.p_int("sync_item_id")
            return self.error_report_reply("item", item_id, ctx.q("message", required=True), self.find_item)

        self._register_more_routes()

    def _register_more_routes(self):
        """The source, package, token and log operations."""
        r = self.route
        v1 = "/api/v1"

        # ---- sync sources

        def source_body(body, required):
            if not isinstance(body, dict):
                raise validation(["body"], "Input should be a valid dictionary", "dict_type", body)
            for key in required:
                if body.get(key) is None:
                    raise validation(["body", key], "Field required", "missing")
            if "config_data" in body and body["config_data"] is not None and not isinstance(body["config_data"], dict):
                raise validation(["body", "config_data"], "Input should be a valid dictionary", "dict_type")
            return body

        @r("GET", v1 + "/sync/sources")
        def sources_list(ctx):
            with self.lock:
                return Reply(200, self.sources)

        @r("GET", v1 + "/sync/sources/connectors")
        def source_definitions(ctx):
            with self.lock:
                return Reply(200, self.definitions)

        @r("POST", v1 + "/sync/sources")
        def source_add(ctx):
            body = source_body(ctx.json(), ("name", "connector"))
            with self.lock:
                definition = next((d for d in self.definitions if d["identifier"] == body["connector"]), None)
                if definition is None:
                    raise HttpError(404, "Connector not found")
                source = {"id": self.new_id(), "name": body["name"], "connector_identifier": body["connector"],
                          "status": "stopped", "has_owner": False, "items_total": 0, "items_synchronized": 0,
                          "items_failed": 0, "items_unmapped_scope_count": 0,
                          "scope_requirement": definition["scope_requirement"],
                          "supports_scope_mapping": definition.get("supports_scope_mapping", False),
                          "autoassign_scope_mapping": bool(body.get("autoassign_scope_mapping", False)),
                          "last_update": now_iso(), "config_data": body.get("config_data") or {},
                          "scope_mappings": []}
                if body.get("default_scope") is not None:
                    source["default_scope"] = body["default_scope"]
                self.sources.append(source)
                return Reply(200, source)

        @r("GET", v1 + "/sync/sources/{source_id}")
        def source_get(ctx):
            with self.lock:
                return Reply(200, self.find_source(ctx.p_int("source_id")))

        @r("PATCH", v1 + "/sync/sources/{source_id}")
        def source_update(ctx):
            body = source_body(ctx.json(), ())
            with self.lock:
                source = self.find_source(ctx.p_int("source_id"))
                for key in ("name", "default_scope", "config_data", "autoassign_scope_mapping"):
                    if body.get(key) is not None:
                        source[key] = body[key]
                source["last_update"] = now_iso()
                return Reply(200, source)

        @r("DELETE", v1 + "/sync/sources/{source_id}")
        def source_delete(ctx):
            with self.lock:
                source = self.find_source(ctx.p_int("source_id"))
                self.sources.remove(source)
                return Reply(200, {"deleted": source["id"]})

        def source_state(ctx, change):
            with self.lock:
                source = self.find_source(ctx.p_int("source_id"))
                change(source)
                source["last_update"] = now_iso()
                return Reply(200, source)

        @r("POST", v1 + "/sync/sources/{source_id}/take-ownership")
        def source_take(ctx):
            return source_state(ctx, lambda s: s.update({"owner": "local-user", "has_owner": True}))

        @r("POST", v1 + "/sync/sources/{source_id}/start")
        def source_start(ctx):
            return source_state(ctx, lambda s: s.update({"status": "syncing"}))

        @r("POST", v1 + "/sync/sources/{source_id}/stop")
        def source_stop(ctx):
            return source_state(ctx, lambda s: s.update({"status": "stopped"}))

        @r("POST", v1 + "/sync/sources/{source_id}/reset-sync-items")
        def source_reset(ctx):
            source_id = ctx.p_int("source_id")
            include = ctx.q_bool("include_successful", required=True)
            with self.lock:
                self.find_source(source_id)
                count = 0
                for item in self.items:
                    if item["source_id"] == source_id and (include or item["status"] != "synchronized"):
                        item["status"] = "pending"
                        item["attempts"] = 0
                        count += 1
                return Reply(200, count)

        @r("GET", v1 + "/sync/sources/{source_id}/errors")
        def source_errors(ctx):
            source_id = ctx.p_int("source_id")
            limit = ctx.q_int("limit", 100)
            skip = ctx.q_int("skip", 0)
            with self.lock:
                self.find_source(source_id)
                rows = [e for e in self.source_errors if e["sync_source_id"] == source_id]
                return Reply(200, rows[skip:skip + limit])

        @r("POST", v1 + "/sync/sources/{source_id}/report-error")
        def source_report(ctx):
            source_id = ctx.p_int("source_id")
            message = ctx.json()
            if not isinstance(message, str):
                raise validation(["body"], "Input should be a valid string", "string_type", message)
            return self.report_reply("source", source_id, message, self.find_source)

        @r("GET", v1 + "/sync/sources/{source_id}/error-report")
        def source_error_report(ctx):
            source_id = ctx.p_int("source_id")
            return self.error_report_reply("source", source_id, ctx.q("message", required=True), self.find_source)

        @r("GET", v1 + "/sync/sources/{source_id}/scope-mappings/unmapped")
        def source_unmapped(ctx):
            source_id = ctx.p_int("source_id")
            with self.lock:
                self.find_source(source_id)
                return Reply(200, self.unmapped.get(str(source_id), []))

        def find_mapping(source, identifier):
            for m in source.get("scope_mappings") or []:
                if m["scope_identifier"] == identifier:
                    return m
            raise HttpError(404, "Scope mapping not found")

        @r("POST", v1 + "/sync/sources/{source_id}/scope-mappings")
        def mapping_create(ctx):
            body = ctx.json_object(("scope_identifier", "scope_uuid"))
            with self.lock:
                source = self.find_source(ctx.p_int("source_id"))
                mapping = {"id": self.new_id(), "sync_source_id": source["id"],
                           "scope_identifier": body["scope_identifier"], "scope_uuid": body["scope_uuid"]}
                source.setdefault("scope_mappings", []).append(mapping)
                unmapped = self.unmapped.get(str(source["id"]), [])
                if body["scope_identifier"] in unmapped:
                    unmapped.remove(body["scope_identifier"])
                return Reply(200, mapping)

        @r("PATCH", v1 + "/sync/sources/{source_id}/scope-mappings/{scope_identifier}")
        def mapping_update(ctx):
            body = ctx.json_object(("scope_uuid",))
            with self.lock:
                source = self.find_source(ctx.p_int("source_id"))
                mapping = find_mapping(source, ctx.params["scope_identifier"])
                mapping["scope_uuid"] = body["scope_uuid"]
                return Reply(200, mapping)

        @r("DELETE", v1 + "/sync/sources/{source_id}/scope-mappings/{scope_identifier}")
        def mapping_delete(ctx):
            with self.lock:
                source = self.find_source(ctx.p_int("source_id"))
                mapping = find_mapping(source, ctx.params["scope_identifier"])
                source["scope_mappings"].remove(mapping)
                return Reply(200, {"deleted": mapping["scope_identifier"]})

        @r("POST", v1 + "/sync/sources/{source_id}/scope-mappings/autoassign")
        def mapping_autoassign(ctx):
            with self.lock:
                source = self.find_source(ctx.p_int("source_id"))
                unmapped = self.unmapped.get(str(source["id"]), [])
                for identifier in list(unmapped):
                    source.setdefault("scope_mappings", []).append(
                        {"id": self.new_id(), "sync_source_id": source["id"], "scope_identifier": identifier,
                         "scope_uuid": source.get("default_scope") or "00000000-0000-4000-8000-000000000000"})
                made = len(unmapped)
                self.unmapped[str(source["id"])] = []
                return Reply(200, made)

        # ---- connector and converter packages

        def package_routes(kind, plural, listing, local_flag):
            base = v1 + "/sync/" + plural

            @r("GET", base)
            def packages_list(ctx):
                with self.lock:
                    return Reply(200, getattr(self, listing))

            def record(action, ctx, source_key, extra=()):
                value = ctx.q(source_key, required=True)
                entry = {"kind": kind, "action": action, source_key: value}
                for key in extra:
                    if key in ctx.query:
                        entry[key] = ctx.query[key]
                with self.lock:
                    self.packages.append(entry)
                return Reply(200, {"status": "ok", "action": action, "package": value})

            @r("POST", base + "/install/pypi")
            def install_pypi(ctx):
                return record("install", ctx, "package_name", ("index_url",))

            @r("POST", base + "/install/local")
            def install_local(ctx):
                if local_flag:
                    ctx.q_bool("editable", required=True)
                return record("install", ctx, "package_path", ("editable",))

            @r("POST", base + "/update/pypi")
            def update_pypi(ctx):
                return record("update", ctx, "package_name", ("index_url",))

            @r("POST", base + "/update/local")
            def update_local(ctx):
                return record("update", ctx, "package_path")

            @r("DELETE", base + "/{package_name}")
            def uninstall(ctx):
                name = ctx.params["package_name"]
                with self.lock:
                    self.packages.append({"kind": kind, "action": "uninstall", "package_name": name})
                    setattr(self, listing, [p for p in getattr(self, listing) if p["package_name"] != name])
                return Reply(200, {"status": "ok", "action": "uninstall", "package": name})

        package_routes("connector", "connectors", "connectors", True)
        package_routes("converter", "converters", "converters", False)

        # ---- local API tokens

        tokens = v1 + "/auth/local/api-tokens"

        @r("GET", tokens)
        def tokens_list(ctx):
            with self.lock:
                return Reply(200, self.tokens)

        @r("POST", tokens)
        def tokens_create(ctx):
            body = ctx.json_object()
            name = body.get("name")
            if name is not None and not isinstance(name, str):
                raise validation(["body", "name"], "Input should be a valid string", "string_type", name)
            with self.lock:
                uid = "tok-%d" % self.new_id()
                text = "vat_" + secrets.token_urlsafe(24)
                label = name if name is not None else "token-" + uid
                self.tokens.append({"user_sub": "alice", "user_name": "Alice", "api_key_name": label,
                                    "api_key_uid": uid, "server_url": "https://kaplet.test"})
                self.token_texts[uid] = text
                return Reply(200, {"uid": uid, "name": label, "api_token": text, "server_url": "https://kaplet.test"})

        def find_token(uid):
            for t in self.tokens:
                if t.get("api_key_uid") == uid:
                    return t
            raise HttpError(404, "API token not found")

        @r("DELETE", tokens + "/{api_key_uid}")
        def tokens_delete(ctx):
            with self.lock:
                token = find_token(ctx.params["api_key_uid"])
                self.tokens.remove(token)
                self.token_texts.pop(token["api_key_uid"], None)
                return Reply(200, {"deleted": token["api_key_uid"]})

        @r("GET", tokens + "/{api_key_uid}/check")
        def tokens_check(ctx):
            with self.lock:
                find_token(ctx.params["api_key_uid"])
                return Reply(200, {"valid": ctx.params["api_key_uid"] in self.token_texts})

        # ---- service logs

        @r("GET", v1 + "/admin/logs/{service}")
        def service_logs(ctx):
            service = ctx.params["service"]
            n = ctx.q_int("n", required=True)
            with self.lock:
                if service not in self.logs:
                    raise validation(["path", "service"], "Input should be 'api' or 'sync_agent'", "enum", service)
                lines = self.logs[service]
                return Reply(200, lines[-n:] if n > 0 else [])


# ---------------------------------------------------------------- HTTP

class Handler(LoopbackHandler):
    server_version = "SyncAgentLoopback/1.0"

    def reply_payload(self, reply):
        if reply.raw is None and reply.body is None and reply.content_type is not None:
            return b"null"  # a missing body with a content type goes out as JSON
        return super().reply_payload(reply)

    def sends_length(self, status):
        return status not in (204, 304)

    def send_huge_length(self):
        """A 2 GB length announced, then a body that trickles until the client goes away."""
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(2 * 1024 ** 3))
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"0," * 1024)
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:
            pass
        self.close_connection = True

    def serve_request(self, method, raw_path, query, body):
        app = self.app
        fault = app.take_fault(method, raw_path)
        if fault:
            if fault.get("action") == "huge_length":
                return self.send_huge_length()
            if self.serve_fault(fault):
                return
        with app.lock:
            document = app.documents.get(raw_path)
        if document is not None and method == "GET":
            status, content_type, payload = document
            return self.send_reply(Reply(status, raw=payload, content_type=content_type))
        fn, params, _ = app.find_route(method, raw_path)
        if fn is None:
            raise HttpError(404, "Not Found")
        ctx = Ctx(method, raw_path, query, self.headers, body, params)
        self.send_reply(fn(ctx))


if __name__ == "__main__":
    run("Loopback sync agent for tests", Handler, App)
