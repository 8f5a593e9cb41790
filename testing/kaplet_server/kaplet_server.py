#!/usr/bin/python3
"""Loopback stand-in for the Kaplet data server, used by tests.

Serves the REST interface under /api/v2/ and /api/v3/ from in-memory state (users,
groups, scopes, schemas, storage resources and buckets, datasets, file versions, log
bundles, API tokens), the token endpoint, object storage through presigned links, the
published server list document, a small OpenID provider, and test-control endpoints
under /__test__/.

It listens on 127.0.0.1 only, on the given port or a free one (port 0), and prints the
chosen port as the first line of standard output. Unless --serve-forever is given, it
also reads control commands from standard input, one JSON object per line
({"op": ..., "args": {...}}), answers each with one JSON line, and stops at end of input.
"""

import base64
import copy
import datetime as dt
import hashlib
import json
import os
import re
import secrets
import socket
import sys
import time
import uuid
from urllib.parse import parse_qsl, quote, unquote, urlencode

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "loopback_http"))
from loopback_http import (UTC, HttpError, LoopbackApp, LoopbackHandler, Reply,  # noqa: E402
                           fmt_dt, run)
from loopback_http import md5_hex as loopback_md5_hex  # noqa: E402

DEFAULT_CONFIG = {
    "access_lifetime": 3600,        # seconds an access token stays valid
    "refresh_rotation": True,       # a refresh grant invalidates the refresh token it used
    "link_lifetime": 3600,          # seconds a presigned link stays valid
    "put_digest": "etag",           # digest headers of a storage PUT answer: etag, content-md5, both, none
    "get_digest": "etag",           # digest headers of a storage GET answer
    "chunk_size": 65536,            # bytes per chunk of a storage GET body
    "chunk_delay": 0.0,             # seconds between chunks of a storage GET body
    "log_body_limit": 1048576,      # request bodies longer than this are logged truncated
    "oidc_client_id": "vardelo-desktop",
    "oidc_user": "alice",           # the user the OpenID provider signs in
    "search_flood": 0,              # a server that ignores "limit": every search answers this many entries
}

EPOCH_SEED = "2024-01-01T00:00:00.000Z"

ADMIN_SUB = "admin"
ALICE_SUB = "alice"
BOB_SUB = "bob"
RESOURCE_UUID = "5e7c1a00-0000-4000-8000-000000000001"
BUCKET_UUID = "5e7c1a00-0000-4000-8000-000000000002"
SCHEMA_UUID = "5e7c1a00-0000-4000-8000-000000000003"
SCOPE_PHYSICS = "5e7c1a00-0000-4000-8000-000000000010"
SCOPE_ARCHIVE = "5e7c1a00-0000-4000-8000-000000000011"
GROUP_PHYSICS = "physicists"
DATASET_1 = "5e7c1a00-0000-4000-8000-000000000101"
DATASET_2 = "5e7c1a00-0000-4000-8000-000000000102"
DATASET_3 = "5e7c1a00-0000-4000-8000-000000000103"
FILE_1 = "5e7c1a00-0000-4000-8000-000000000201"
SEED_FILE_CONTENT = b"hello from the loopback Kaplet server\n"


# ---------------------------------------------------------------- helpers

def now():
    return dt.datetime.now(UTC)


def now_iso():
    return fmt_dt(now())


def parse_dt(text):
    """ISO-8601 text to an aware date-time; a text without a zone counts as UTC."""
    if not isinstance(text, str):
        raise ValueError("not a text")
    t = text.strip().replace("z", "Z")
    if t.endswith("Z"):
        t = t[:-1] + "+00:00"
    m = re.match(r"^(.*T\d{2}:\d{2}:\d{2})\.(\d+)(.*)$", t)
    if m:  # fromisoformat wants 3 or 6 fraction digits
        frac = (m.group(2) + "000000")[:6]
        t = m.group(1) + "." + frac + m.group(3)
    value = dt.datetime.fromisoformat(t)
    if value.tzinfo is None:
        value = value.replace(tzinfo=UTC)
    return value


class GeneratedObject:
    """Bytes of a given length made on demand from one repeated block: a large object that
    costs no memory. Sliced like bytes; its digest is worked out once."""

    BLOCK = bytes((i * 131 + 7) % 251 for i in range(1 << 20))

    def __init__(self, size):
        self.size = int(size)
        self._digest = None

    def __len__(self):
        return self.size

    def __getitem__(self, part):
        start, stop, _ = part.indices(self.size)
        out = bytearray()
        block = self.BLOCK
        while start < stop:
            offset = start % len(block)
            take = min(stop - start, len(block) - offset)
            out += block[offset:offset + take]
            start += take
        return bytes(out)

    def digest(self):
        if self._digest is None:
            md5 = hashlib.md5()
            whole, rest = divmod(self.size, len(self.BLOCK))
            for _ in range(whole):
                md5.update(self.BLOCK)
            md5.update(self.BLOCK[:rest])
            self._digest = md5.digest()
        return self._digest


def md5_hex(data):
    if isinstance(data, GeneratedObject):
        return data.digest().hex()
    return loopback_md5_hex(data)


def md5_b64(data):
    digest = data.digest() if isinstance(data, GeneratedObject) else hashlib.md5(data).digest()
    return base64.b64encode(digest).decode("ascii")


def parse_bool(text):
    return str(text).lower() in ("1", "true", "yes")


def parse_tz_offset(text):
    """"UTC+02:00" (or "+02:00") to a timezone; None for anything else."""
    if not isinstance(text, str):
        return None
    m = re.match(r"^(?:UTC)?([+-])(\d{2}):?(\d{2})$", text.strip())
    if not m:
        return UTC if text.strip() == "UTC" else None
    delta = dt.timedelta(hours=int(m.group(2)), minutes=int(m.group(3)))
    return dt.timezone(delta if m.group(1) == "+" else -delta)


def missing_fields(fields, part="body"):
    return HttpError(422, [{"loc": [part, f], "msg": "Field required", "type": "missing"} for f in fields])


def require_object(body, required=()):
    if not isinstance(body, dict):
        raise HttpError(422, [{"loc": ["body"], "msg": "Input should be a valid dictionary", "type": "dict_type"}])
    missing = [k for k in required if body.get(k) is None]
    if missing:
        raise missing_fields(missing)
    return body


def require_text_list(body):
    if not isinstance(body, list) or not all(isinstance(x, str) for x in body):
        raise HttpError(422, [{"loc": ["body"], "msg": "Input should be a valid list of texts", "type": "list_type"}])
    return body


class Ctx:
    """One request as the handlers see it."""

    def __init__(self, method, raw_path, query, headers, body, params=None):
        self.method = method
        self.raw_path = raw_path
        self.query_pairs = query
        self.query = {}
        for k, v in query:
            self.query.setdefault(k, v)
        self.headers = headers
        self.body = body
        self.params = params or {}
        self.user = None
        self.fault = None
        self.handler = None

    def header(self, name):
        return self.headers.get(name)

    def q(self, key, required=True, default=None):
        if key in self.query:
            return self.query[key]
        if required:
            raise missing_fields([key], "query")
        return default

    def q_int(self, key, required=True, default=None):
        value = self.q(key, required, None)
        if value is None:
            return default
        try:
            return int(value)
        except ValueError:
            raise HttpError(422, [{"loc": ["query", key], "msg": "Input should be a valid integer",
                                   "type": "int_parsing"}])

    def json(self):
        if not self.body:
            raise HttpError(422, [{"loc": ["body"], "msg": "Field required", "type": "missing"}])
        try:
            return json.loads(self.body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            raise HttpError(422, [{"loc": ["body"], "msg": "JSON decode error", "type": "json_invalid"}])

    def form(self):
        try:
            return dict(parse_qsl(self.body.decode("utf-8"), keep_blank_values=True))
        except UnicodeDecodeError:
            raise HttpError(422, [{"loc": ["body"], "msg": "Invalid form body", "type": "value_error"}])


# ---------------------------------------------------------------- the application

class App(LoopbackApp):
    # ---- state

    def reset(self, args=None):
        seed = (args or {}).get("seed", "default")
        with self.lock:
            self.config = dict(DEFAULT_CONFIG)
            self.flood_cache = None
            self.users = {}
            self.groups = {}
            self.scopes = {}
            self.schemas = {}
            self.resources = {}
            self.buckets = {}
            self.datasets = {}
            self.files = {}
            self.objects = {}
            self.object_digests = {}
            self.links = {}
            self.access_tokens = {}
            self.refresh_tokens = {}
            self.api_tokens = {}
            self.logs = {}
            self.bug_reports = []
            self.documents = {}
            self.oidc_codes = {}
            self.oidc_refresh = {}
            self.oidc_logouts = []
            self.faults = []
            self.releases += 1
            self.released.notify_all()
            self.log = []
            self._default_documents()
            if seed == "default":
                self._seed_default()
        return {"seed": seed}

    def _default_documents(self):
        base = self.base_url
        self.documents["/server_addresses_1.1.json"] = ("application/json", json.dumps({
            "server_addresses": {
                "Tessmoor": {
                    "kaplet_url": base,
                    "is_development": False,
                    "allow_password_flow": True,
                    "openid_providers": {
                        "Loopback ID": {
                            "config_url": base + "/oidc/.well-known/openid-configuration",
                            "client_id": DEFAULT_CONFIG["oidc_client_id"],
                            "audience": "kaplet",
                            "scopes": ["openid", "profile", "email", "offline_access"],
                        }
                    },
                },
                "Loopback Development": {
                    "kaplet_url": base,
                    "is_development": True,
                },
            }
        }).encode("utf-8"))
        # The maker's two package catalogues, published on the same host.
        self.documents["/default_connectors.json"] = ("application/json", json.dumps({"packages": [
            {"package_name": "vardelo-folder-connector", "display_name": "Folder connector",
             "description": "Watches a folder and uploads new measurement files"},
        ]}).encode("utf-8"))
        self.documents["/default_converters.json"] = ("application/json", json.dumps({"packages": [
            {"package_name": "vardelo-converters", "display_name": "Standard converters",
             "description": "Converts instrument files to HDF5", "converters": ["csv_to_hdf5", "tiff_to_hdf5"]},
        ]}).encode("utf-8"))

    def _seed_default(self):
        self.seed({
            "users": [
                {"sub": ADMIN_SUB, "firstname": "Ada", "lastname": "Admin", "email": "admin@example.org",
                 "role": "admin", "password": "admin-pass"},
                {"sub": ALICE_SUB, "firstname": "Alice", "lastname": "Adams", "email": "alice@example.org",
                 "role": "user", "password": "alice-pass"},
                {"sub": BOB_SUB, "firstname": "Bob", "lastname": "Baker", "email": None,
                 "role": "scope_admin", "password": "bob-pass"},
            ],
            "resources": [
                {"resource_uuid": RESOURCE_UUID, "name": "Loopback storage", "type": "RUZ",
                 "endpoint": self.base_url + "/s3", "region": None, "access_key": "loopback-access",
                 "secret_key": "loopback-secret", "public": False, "created_by": ADMIN_SUB},
            ],
            "buckets": [
                {"bucket_uuid": BUCKET_UUID, "name": "vardelo-data", "public": False,
                 "resource_uuid": RESOURCE_UUID},
            ],
            "schemas": [
                {"uuid": SCHEMA_UUID, "name": "Measurement", "description": "Attributes of a measurement",
                 "schema": {"attributes": [
                     {"name": "sample", "description": None, "is_required": True, "type": "string",
                      "regex_validation": None, "accepted_values": None},
                     {"name": "instrument", "description": None, "is_required": False, "type": "string",
                      "regex_validation": None, "accepted_values": ["XRD", "SEM"]},
                 ], "restrict_attributes": False}},
            ],
            "scopes": [
                {"uid": SCOPE_PHYSICS, "name": "Physics Lab", "description": "Measurements of the physics lab",
                 "bucket_uuid": BUCKET_UUID, "schemas": [SCHEMA_UUID], "users": [ADMIN_SUB, ALICE_SUB],
                 "usergroups": [GROUP_PHYSICS]},
                {"uid": SCOPE_ARCHIVE, "name": "Archive", "description": "Old measurements",
                 "bucket_uuid": BUCKET_UUID, "is_archived": True, "users": [ADMIN_SUB]},
            ],
            "groups": [
                {"uid": GROUP_PHYSICS, "name": "Physicists", "description": "Everyone in the physics lab",
                 "users": [ALICE_SUB, BOB_SUB]},
            ],
            "datasets": [
                {"uuid": DATASET_1, "name": "Sample A diffraction", "creator": ALICE_SUB,
                 "collected": "2024-03-07T10:00:00.000Z", "scope_uuid": SCOPE_PHYSICS,
                 "description": "First run", "keywords": ["xrd", "sample-a"], "ranking": 1,
                 "attributes": {"sample": "A", "instrument": "XRD"},
                 "files": [{"uuid": FILE_1, "version_id": 1, "name": "notes", "filename": "notes.txt",
                            "type": "TEXT", "creator": ALICE_SUB,
                            "content_base64": base64.b64encode(SEED_FILE_CONTENT).decode("ascii")}]},
                {"uuid": DATASET_2, "name": "Sample B imaging", "creator": ALICE_SUB,
                 "collected": "2024-03-08T09:30:00.000Z", "scope_uuid": SCOPE_PHYSICS,
                 "keywords": ["sem"], "ranking": 0, "attributes": {"sample": "B", "instrument": "SEM"}},
                {"uuid": DATASET_3, "name": "Calibration", "creator": ADMIN_SUB,
                 "collected": "2023-12-31T23:00:00.000Z", "scope_uuid": SCOPE_ARCHIVE,
                 "keywords": [], "ranking": 0, "notes": "kept for reference"},
            ],
            "api_tokens": [
                {"uid": "5e7c1a00-0000-4000-8000-000000000301", "name": "laptop", "owner": ALICE_SUB,
                 "api_token": "kpt_alice_laptop"},
            ],
        })

    def seed(self, data):
        """Adds records given mostly in their wire forms; missing fields get defaults."""
        data = data or {}
        with self.lock:
            for u in data.get("users", []):
                self._add_user(u)
            for r in data.get("resources", []):
                ts = r.get("created", EPOCH_SEED)
                self.resources[r["resource_uuid"]] = {
                    "resource_uuid": r["resource_uuid"], "name": r.get("name", "resource"),
                    "type": r.get("type", "RUZ"), "endpoint": r.get("endpoint", self.base_url + "/s3"),
                    "region": r.get("region"), "access_key": r.get("access_key", ""),
                    "secret_key": r.get("secret_key", ""), "public": r.get("public"),
                    "created_by": r.get("created_by", ADMIN_SUB), "created": ts}
            for b in data.get("buckets", []):
                self.buckets[b["bucket_uuid"]] = {
                    "bucket_uuid": b["bucket_uuid"], "name": b.get("name", "bucket"), "public": b.get("public"),
                    "resource_uuid": b.get("resource_uuid", RESOURCE_UUID)}
            for s in data.get("schemas", []):
                self._add_schema(s)
            for s in data.get("scopes", []):
                self._add_scope(s)
            for g in data.get("groups", []):
                self._add_group(g)
                for scope_uid in g.get("scopes", []):
                    scope = self.scopes.get(scope_uid)
                    if scope is not None and g["uid"] not in scope["usergroups"]:
                        scope["usergroups"].append(g["uid"])
            for d in data.get("datasets", []):
                self._add_dataset(d)
            for f in data.get("files", []):
                self._add_file(f)
            for t in data.get("api_tokens", []):
                self.api_tokens[t["uid"]] = {"uid": t["uid"], "name": t.get("name", "token"),
                                             "owner": t.get("owner", ALICE_SUB),
                                             "api_token": t.get("api_token", "kpt_" + secrets.token_hex(12)),
                                             "last_validated": t.get("last_validated")}
            for key, content in data.get("objects", {}).items():
                self.objects[key] = base64.b64decode(content)
        return self.counts()

    def counts(self):
        return {name: len(getattr(self, name)) for name in
                ("users", "groups", "scopes", "schemas", "resources", "buckets", "datasets", "files",
                 "objects", "api_tokens", "logs")}

    def _add_user(self, u):
        ts = u.get("created", EPOCH_SEED)
        self.users[u["sub"]] = {
            "sub": u["sub"], "firstname": u.get("firstname", u["sub"].title()), "lastname": u.get("lastname", ""),
            "email": u.get("email"), "role": u.get("role", "user"), "is_enabled": u.get("is_enabled", True),
            "password": u.get("password", u["sub"] + "-pass"), "disable_on": u.get("disable_on"),
            "created": ts, "modified": u.get("modified", ts)}

    def _add_schema(self, s):
        ts = s.get("created", EPOCH_SEED)
        definition = s.get("schema") or {}
        self.schemas[s["uuid"]] = {
            "uuid": s["uuid"], "name": s.get("name", "schema"), "description": s.get("description"),
            "schema": {"attributes": list(definition.get("attributes", [])),
                       "restrict_attributes": bool(definition.get("restrict_attributes", False))},
            "deprecated": bool(s.get("deprecated", False)), "deprecated_date": s.get("deprecated_date"),
            "created": ts, "modified": s.get("modified", ts)}

    def _add_scope(self, s):
        ts = s.get("created", EPOCH_SEED)
        uid = s.get("uid") or s.get("uuid")
        self.scopes[uid] = {
            "uid": uid, "name": s.get("name", "scope"), "description": s.get("description", ""),
            "is_restricted": bool(s.get("is_restricted", False)),
            "is_archived": bool(s.get("is_archived", s.get("archived", False))),
            "bucket_uuid": s.get("bucket_uuid", BUCKET_UUID), "schemas": list(s.get("schemas", [])),
            "users": list(s.get("users", [])), "usergroups": list(s.get("usergroups", [])),
            "created": ts, "modified": s.get("modified", ts)}

    def _add_group(self, g):
        ts = g.get("created", EPOCH_SEED)
        self.groups[g["uid"]] = {
            "uid": g["uid"], "name": g.get("name", g["uid"]), "description": g.get("description"),
            "is_external": bool(g.get("is_external", False)), "users": list(g.get("users", [])),
            "created": ts, "modified": g.get("modified", ts)}

    def _add_dataset(self, d):
        ts = d.get("created", EPOCH_SEED)
        self.datasets[d["uuid"]] = {
            "uuid": d["uuid"], "alt_uid": d.get("alt_uid"), "collected": d.get("collected", ts),
            "name": d.get("name", "Dataset"), "creator": d.get("creator", ALICE_SUB),
            "description": d.get("description"), "notes": d.get("notes"), "keywords": list(d.get("keywords", [])),
            "ranking": int(d.get("ranking", 0)), "created": ts, "modified": d.get("modified", ts),
            "scope_uuid": d.get("scope_uuid", SCOPE_PHYSICS), "attributes": d.get("attributes")}
        for f in d.get("files", []):
            f = dict(f)
            f["ds_uuid"] = d["uuid"]
            self._add_file(f)

    def _add_file(self, f):
        ts = f.get("created", EPOCH_SEED)
        key = (f["uuid"], int(f.get("version_id", 1)))
        content = None
        if "content_base64" in f:
            content = base64.b64decode(f["content_base64"])
        elif "content_text" in f:
            content = f["content_text"].encode("utf-8")
        elif "generated_size" in f:
            content = GeneratedObject(f["generated_size"])
        record = {
            "name": f.get("name", f.get("filename", "file")), "uuid": f["uuid"],
            "filename": f.get("filename", "file.bin"), "immutable": f.get("immutable", True),
            "file_generator": f.get("file_generator", "loopback"), "version_id": key[1],
            "creator": f.get("creator", ALICE_SUB), "collected": f.get("collected", ts),
            "size": f.get("size", len(content) if content is not None else 0), "type": f.get("type", "UNKNOWN"),
            "ranking": f.get("ranking", 0), "created": ts, "modified": f.get("modified", ts),
            "md5_checksum": f.get("md5_checksum"), "etag": f.get("etag"), "status": f.get("status", "announced"),
            "ds_uuid": f["ds_uuid"], "object_key": self._file_object_key(f["ds_uuid"], f["uuid"], key[1])}
        if content is not None:
            self.objects[record["object_key"]] = content
            record["md5_checksum"] = record["md5_checksum"] or md5_hex(content)
            record["etag"] = record["etag"] or md5_hex(content)
            record["status"] = f.get("status", "secured")
        self.files[key] = record

    def _file_object_key(self, ds_uuid, file_uuid, version):
        dataset = self.datasets.get(ds_uuid) or {}
        scope = self.scopes.get(dataset.get("scope_uuid", ""), {})
        bucket = self.buckets.get(scope.get("bucket_uuid", ""), {})
        return "%s/%s/%s/%d" % (bucket.get("name", "vardelo-data"), ds_uuid, file_uuid, version)

    def state(self, _args=None):
        with self.lock:
            return json.loads(json.dumps({
                "users": self.users, "groups": self.groups, "scopes": self.scopes, "schemas": self.schemas,
                "resources": self.resources, "buckets": self.buckets, "datasets": self.datasets,
                "files": {"%s_%d" % k: v for k, v in self.files.items()},
                "objects": {k: {"size": len(v), "md5": md5_hex(v)} for k, v in self.objects.items()},
                "api_tokens": self.api_tokens, "logs": self.logs, "bug_reports": self.bug_reports,
                "oidc_logouts": self.oidc_logouts, "config": self.config, "faults": self.faults,
                "documents": sorted(self.documents.keys()),
            }, default=str))

    # ---- control operations (HTTP /__test__/<op> and standard input)

    def control_ops(self):
        return super().control_ops() | {
            "config": self.set_config,
            "issue_token": self.issue_token_op,
            "expire_tokens": self.expire_tokens,
            "put_object": self.put_object_op,
            "get_object": self.get_object_op,
            "presign": self.presign_op,
        }

    def set_config(self, args):
        with self.lock:
            for k, v in args.items():
                if k not in DEFAULT_CONFIG:
                    raise HttpError(422, "Unknown setting: " + k)
                self.config[k] = v
            return dict(self.config)

    def issue_token_op(self, args):
        sub = args.get("sub", ALICE_SUB)
        with self.lock:
            if sub not in self.users:
                raise HttpError(404, "User not found")
            return self.issue_tokens(sub, args.get("lifetime"), args.get("access_token"), args.get("refresh_token"))

    def expire_tokens(self, args):
        sub = args.get("sub")
        with self.lock:
            count = 0
            for info in self.access_tokens.values():
                if sub is None or info["sub"] == sub:
                    info["expires_at"] = time.time() - 1
                    count += 1
        return {"expired": count}

    def put_object_op(self, args):
        if "generated_size" in args:
            data = GeneratedObject(args["generated_size"])
        elif "base64" in args:
            data = base64.b64decode(args["base64"])
        else:
            data = args.get("text", "").encode("utf-8")
        with self.lock:
            self.objects[args["key"]] = data
        return {"key": args["key"], "size": len(data), "md5": md5_hex(data), "content_md5": md5_b64(data)}

    def get_object_op(self, args):
        with self.lock:
            data = self.objects.get(args["key"])
        if data is None:
            raise HttpError(404, "No such object")
        return {"key": args["key"], "base64": base64.b64encode(data).decode("ascii"), "md5": md5_hex(data)}

    def presign_op(self, args):
        with self.lock:
            return {"url": self.presign(args.get("method", "GET"), args["key"], args.get("lifetime"))}

    def set_document(self, args):
        path = args["path"]
        if "json" in args:
            content = ("application/json", json.dumps(args["json"]).encode("utf-8"))
        else:
            content = (args.get("content_type", "text/plain"), args.get("text", "").encode("utf-8"))
        with self.lock:
            self.documents[path] = content
        return {"path": path}

    # ---- request log

    def log_body_limit(self):
        return int(self.config.get("log_body_limit", 1048576))

    # ---- tokens

    def issue_tokens(self, sub, lifetime=None, access=None, refresh=None):
        # Given texts: a restarted server that still knows the tokens it issued before.
        lifetime = self.config["access_lifetime"] if lifetime is None else lifetime
        access = access or "kat_" + secrets.token_urlsafe(24)
        refresh = refresh or "krt_" + secrets.token_urlsafe(24)
        expires_at = int(time.time() + lifetime)
        self.access_tokens[access] = {"sub": sub, "expires_at": expires_at}
        self.refresh_tokens[refresh] = {"sub": sub}
        return {"access_token": access, "refresh_token": refresh, "expires_at": expires_at, "token_type": "bearer"}

    def authenticate(self, ctx):
        auth = ctx.header("Authorization") or ""
        if not auth.lower().startswith("bearer "):
            raise HttpError(401, "Not authenticated", {"WWW-Authenticate": "Bearer"})
        token = auth[7:].strip()
        with self.lock:
            info = self.access_tokens.get(token)
            if info is not None:
                if info["expires_at"] <= time.time():
                    raise HttpError(401, "Token expired", {"WWW-Authenticate": "Bearer"})
                user = self.users.get(info["sub"])
            else:
                user = None
                for t in self.api_tokens.values():
                    if t["api_token"] == token:
                        t["last_validated"] = now_iso()
                        user = self.users.get(t["owner"])
                        break
                else:
                    raise HttpError(401, "Could not validate credentials", {"WWW-Authenticate": "Bearer"})
            if user is None or not user["is_enabled"]:
                raise HttpError(401, "User not found or disabled", {"WWW-Authenticate": "Bearer"})
            return user

    # ---- presigned links

    def presign(self, method, key, lifetime=None):
        lifetime = self.config["link_lifetime"] if lifetime is None else lifetime
        signature = secrets.token_hex(16)
        expires = time.time() + lifetime
        self.links[signature] = {"method": method.upper(), "key": key, "expires": expires}
        return "%s/s3/%s?X-Loopback-Expires=%d&X-Loopback-Signature=%s" % (
            self.base_url, quote(key, safe="/"), int(expires), signature)

    def check_link(self, ctx, method):
        signature = ctx.query.get("X-Loopback-Signature")
        key = unquote(ctx.raw_path[len("/s3/"):])
        with self.lock:
            link = self.links.get(signature)
            if link is None or link["key"] != key:
                raise HttpError(403, "The presigned link is not valid")
            if link["method"] != method:
                raise HttpError(403, "The presigned link is for " + link["method"])
            if link["expires"] < time.time():
                raise HttpError(403, "The presigned link has expired")
        return key

    # ---- wire forms

    def user_v3(self, u):
        return {"firstname": u["firstname"], "lastname": u["lastname"], "email": u["email"], "role": u["role"],
                "sub": u["sub"], "is_enabled": u["is_enabled"], "created": u["created"], "modified": u["modified"]}

    def user_v2(self, u):
        user_type = {"user": "standard_user"}.get(u["role"], u["role"])
        return {"username": u["sub"], "firstname": u["firstname"], "lastname": u["lastname"],
                "disable_on": u.get("disable_on"), "email": u["email"], "created": u["created"],
                "modified": u["modified"], "user_type": user_type, "active": u["is_enabled"]}

    def group_read(self, g):
        return {"uid": g["uid"], "name": g["name"], "description": g["description"],
                "is_external": g["is_external"], "created": g["created"], "modified": g["modified"]}

    def schema_v3(self, s):
        return {"uuid": s["uuid"], "name": s["name"], "description": s["description"],
                "schema": copy.deepcopy(s["schema"]), "deprecated": s["deprecated"],
                "deprecated_date": s["deprecated_date"], "created": s["created"], "modified": s["modified"]}

    def schema_v2(self, s):
        rules = [{"attribute_name": a["name"], "is_required": bool(a.get("is_required", False)),
                  "default_values": list(a.get("accepted_values") or []),
                  "regex_validation": a.get("regex_validation")} for a in s["schema"]["attributes"]]
        return {"uuid": s["uuid"], "name": s["name"], "description": s["description"] or "",
                "schema": {"attributes": rules}, "created": s["created"], "modified": s["modified"]}

    def resource_info(self, r):
        out = {"name": r["name"], "type": r["type"], "resource_uuid": r["resource_uuid"], "endpoint": r["endpoint"]}
        if r.get("region") is not None:
            out["region"] = r["region"]
        return out

    def bucket_info(self, b):
        out = {"name": b["name"]}
        if b.get("public") is not None:
            out["public"] = b["public"]
        resource = self.resources.get(b["resource_uuid"])
        out["bucket_uuid"] = b["bucket_uuid"]
        out["resource"] = self.resource_info(resource) if resource else {}
        return out

    def resource_read(self, r):
        creator = self.users.get(r["created_by"]) or next(iter(self.users.values()))
        return {"name": r["name"], "type": r["type"], "resource_uuid": r["resource_uuid"],
                "endpoint": r["endpoint"], "region": r.get("region"), "access_key": r["access_key"],
                "created_by": self.user_v3(creator), "public": r.get("public"),
                "permissions": {"can_create_buckets": True, "can_add_users": True}}

    def bucket_read(self, b):
        resource = self.resources[b["resource_uuid"]]
        return {"name": b["name"], "public": b.get("public"), "bucket_uuid": b["bucket_uuid"],
                "resource": self.resource_read(resource)}

    def scope_read_v2(self, s):
        bucket = self.buckets.get(s["bucket_uuid"])
        schema = self.schemas.get(s["schemas"][0]) if s["schemas"] else None
        return {"name": s["name"], "uuid": s["uid"], "description": s["description"] or "",
                "archived": s["is_archived"],
                "bucket": self.bucket_info(bucket) if bucket else {},
                "created": s["created"], "modified": s["modified"],
                "schema": self.schema_v2(schema) if schema else None}

    def scope_with_users(self, s):
        out = self.scope_read_v2(s)
        out["users"] = [self.user_v2(self.users[u]) for u in s["users"] if u in self.users]
        return out

    def scope_v3(self, s, include=()):
        out = {"name": s["name"], "description": s["description"], "is_restricted": s["is_restricted"],
               "is_archived": s["is_archived"], "uid": s["uid"], "created": s["created"], "modified": s["modified"]}
        if include:
            included = {}
            users = [self.user_v3(self.users[u]) for u in s["users"] if u in self.users]
            groups = [self.group_read(self.groups[g]) for g in s["usergroups"] if g in self.groups]
            if "schemas" in include:
                included["schemas"] = [self.schema_v3(self.schemas[x]) for x in s["schemas"] if x in self.schemas]
            if "users" in include:
                included["users"] = users
            if "usergroups" in include:
                included["usergroups"] = groups
            if "members" in include:
                included["members"] = {"users": users, "usergroups": groups}
            out["included"] = included
        return out

    def file_read(self, f):
        out = {k: f[k] for k in ("name", "uuid", "filename", "immutable", "file_generator", "version_id",
                                 "creator", "collected", "size", "type", "ranking", "created", "modified",
                                 "md5_checksum", "etag", "status")}
        if f["status"] == "secured" and f["object_key"] in self.objects:
            out["S3_link"] = self.presign("GET", f["object_key"])
            out["S3_validity"] = round(time.time() + self.config["link_lifetime"], 3)
        return out

    def dataset_read(self, d):
        scope = self.scopes.get(d["scope_uuid"])
        files = [self.file_read(f) for key, f in sorted(self.files.items()) if f["ds_uuid"] == d["uuid"]]
        return {"uuid": d["uuid"], "alt_uid": d["alt_uid"], "collected": d["collected"], "name": d["name"],
                "creator": d["creator"], "description": d["description"], "notes": d["notes"],
                "keywords": list(d["keywords"]), "ranking": d["ranking"], "created": d["created"],
                "modified": d["modified"], "scope": self.scope_read_v2(scope) if scope else None,
                "attributes": d["attributes"], "files": files}

    def token_read(self, t):
        return {"uid": t["uid"], "name": t["name"], "owner": t["owner"], "last_validated": t["last_validated"]}

    def log_read(self, entry):
        user = self.users.get(entry["user"])
        out = {"key": entry["key"], "reason": entry["reason"], "status": entry["status"],
               "user": self.user_v2(user) if user else None, "url": None, "url_expiration_timestamp": None,
               "created": entry["created"]}
        if entry["status"] == "secured" and entry["object_key"] in self.objects:
            out["url"] = self.presign("GET", entry["object_key"])
            out["url_expiration_timestamp"] = round(time.time() + self.config["link_lifetime"], 3)
        return out

    # ---- lookups

    def get_user(self, sub):
        user = self.users.get(sub)
        if user is None:
            raise HttpError(404, "User not found")
        return user

    def get_group(self, uid):
        group = self.groups.get(uid)
        if group is None:
            raise HttpError(404, "User group not found")
        return group

    def get_scope(self, uid):
        scope = self.scopes.get(uid)
        if scope is None:
            raise HttpError(404, "Scope not found")
        return scope

    def get_schema(self, uid):
        schema = self.schemas.get(uid)
        if schema is None:
            raise HttpError(404, "Schema not found")
        return schema

    def get_dataset(self, uid):
        dataset = self.datasets.get(uid)
        if dataset is None:
            raise HttpError(404, "Dataset not found")
        return dataset

    def get_file(self, uid, version):
        f = self.files.get((uid, version))
        if f is None:
            raise HttpError(404, "File not found")
        return f

    # ---- routes

    def route(self, method, pattern, auth=True):
        return super().route(method, pattern, auth=auth)

    def _register_routes(self):
        r = self.route

        # token endpoint and the user

        @r("POST", "/api/v3/token", auth=False)
        def token(ctx):
            form = ctx.form()
            grant = form.get("grant_type")
            if not grant:
                raise missing_fields(["grant_type"])
            with self.lock:
                if grant == "password":
                    user = self.users.get(form.get("username", ""))
                    if user is None or user["password"] != form.get("password") or not user["is_enabled"]:
                        raise HttpError(400, "Incorrect username or password")
                    return Reply(200, self.issue_tokens(user["sub"]))
                if grant == "refresh_token":
                    info = self.refresh_tokens.get(form.get("refresh_token", ""))
                    if info is None or info["sub"] not in self.users:
                        raise HttpError(400, "Invalid refresh token")
                    if self.config["refresh_rotation"]:
                        del self.refresh_tokens[form["refresh_token"]]
                    return Reply(200, self.issue_tokens(info["sub"]))
            raise HttpError(400, "Unsupported grant type")

        @r("GET", "/api/v3/token/userinfo")
        def token_userinfo(ctx):
            u = ctx.user
            return Reply(200, {"sub": u["sub"], "email": u["email"], "given_name": u["firstname"],
                               "family_name": u["lastname"]})

        @r("POST", "/api/v3/token/revoke", auth=False)
        def token_revoke(ctx):
            form = ctx.form()
            with self.lock:
                self.access_tokens.pop(form.get("token", ""), None)
                self.refresh_tokens.pop(form.get("token", ""), None)
            return Reply(200, {"detail": "revoked"})

        @r("GET", "/api/v3/me")
        def me(ctx):
            return Reply(200, self.user_v3(ctx.user))

        # datasets

        @r("GET", "/api/v2/dataset/")
        def dataset_get(ctx):
            with self.lock:
                return Reply(200, self.dataset_read(self.get_dataset(ctx.q("dataset_uuid"))))

        @r("PATCH", "/api/v2/dataset/")
        def dataset_patch(ctx):
            body = require_object(ctx.json())
            with self.lock:
                d = self.get_dataset(ctx.q("dataset_uuid"))
                for key in ("alt_uid", "name", "description", "notes", "keywords", "ranking", "attributes"):
                    if key in body:
                        d[key] = body[key]
                d["modified"] = now_iso()
                return Reply(200, self.dataset_read(d))

        @r("POST", "/api/v2/dataset/")
        def dataset_post(ctx):
            body = require_object(ctx.json(), ("uuid", "collected", "name", "creator", "ranking", "scope_uuid"))
            with self.lock:
                if body["uuid"] in self.datasets:
                    raise HttpError(409, "Dataset already exists")
                self.get_scope(body["scope_uuid"])
                ts = now_iso()
                self._add_dataset(dict(body, created=ts, modified=ts, files=[]))
                return Reply(201, self.dataset_read(self.datasets[body["uuid"]]))

        def matching_datasets(body, use_dates=True, default_ranking=None):
            scope_uuids = body.get("scope_uuids")
            attributes = body.get("attributes") or {}
            query = (body.get("search_query") or "").lower()
            ranking = body.get("ranking")
            if ranking is None:
                ranking = default_ranking
            has_notes = body.get("has_notes")
            start = parse_dt(body["start_date"]) if use_dates and body.get("start_date") else None
            end = parse_dt(body["end_date"]) if use_dates and body.get("end_date") else None
            out = []
            for d in self.datasets.values():
                if scope_uuids is not None and d["scope_uuid"] not in scope_uuids:
                    continue
                attrs = d["attributes"] or {}
                if any(values and attrs.get(key) not in values for key, values in attributes.items()):
                    continue
                if query:
                    hay = " ".join([d["name"], d["description"] or "", d["notes"] or "", d["creator"]] +
                                   list(d["keywords"]) + [str(v) for v in attrs.values()]).lower()
                    if query not in hay:
                        continue
                if ranking is not None and d["ranking"] < ranking:
                    continue
                if has_notes is not None and bool(d["notes"]) != has_notes:
                    continue
                collected = parse_dt(d["collected"])
                if start is not None and collected < start:
                    continue
                if end is not None and collected >= end:
                    continue
                out.append(d)
            out.sort(key=lambda d: parse_dt(d["collected"]), reverse=True)
            return out

        @r("POST", "/api/v2/datasets/search/")
        def datasets_search(ctx):
            body = require_object(ctx.json())
            offset = ctx.q_int("offset", False, 0)
            limit = ctx.q_int("limit", False, None)
            with self.lock:
                # A search without "ranking" leaves hidden datasets out, as the client's
                # own local query does; only an explicit -1 lists them.
                found = matching_datasets(body, default_ranking=0)
                flood = int(self.config.get("search_flood") or 0)
                if flood and found:
                    reads = [self.dataset_read(d) for d in found]
                    if self.flood_cache is None or self.flood_cache[0] != (flood, json.dumps(reads)):
                        key = (flood, json.dumps(reads))
                        self.flood_cache = (key, json.dumps([reads[i % len(reads)] for i in range(flood)]).encode())
                    return Reply(200, raw=self.flood_cache[1])
                page = found[offset:] if limit is None else found[offset:offset + limit]
                return Reply(200, [self.dataset_read(d) for d in page])

        @r("POST", "/api/v2/datasets/attributes/")
        def datasets_attributes(ctx):
            body = require_object(ctx.json())
            with self.lock:
                values = {}
                for d in matching_datasets({"scope_uuids": body.get("scope_uuids"),
                                            "attributes": body.get("attributes")}):
                    for key, value in (d["attributes"] or {}).items():
                        values.setdefault(key, set()).add(str(value))
                return Reply(200, {k: sorted(v) for k, v in sorted(values.items())})

        @r("POST", "/api/v2/datasets/distinct_dates/")
        def datasets_dates(ctx):
            body = require_object(ctx.json())
            zone = parse_tz_offset(body.get("time_zone")) or UTC
            with self.lock:
                days = {parse_dt(d["collected"]).astimezone(zone).date().isoformat()
                        for d in matching_datasets(body, use_dates=True)}
            return Reply(200, sorted(days, reverse=True))

        # files

        @r("POST", "/api/v2/file/")
        def file_post(ctx):
            body = require_object(ctx.json(), ("name", "uuid", "filename", "immutable", "file_generator",
                                               "version_id", "creator", "collected", "size", "type", "ds_uuid"))
            with self.lock:
                self.get_dataset(body["ds_uuid"])
                key = (body["uuid"], int(body["version_id"]))
                if key in self.files:
                    raise HttpError(409, "File version already exists")
                ts = now_iso()
                fields = {k: body[k] for k in ("name", "uuid", "filename", "immutable", "file_generator",
                                               "version_id", "creator", "collected", "size", "type", "ds_uuid")}
                fields.update(ranking=body.get("ranking", 0), created=ts, modified=ts, status="announced")
                self._add_file(fields)
            return Reply(201, {"uuid": key[0], "version_id": key[1], "status": "announced"})

        @r("GET", "/api/v2/file/presigned_link/single_part/")
        def file_link(ctx):
            with self.lock:
                f = self.get_file(ctx.q("file_uuid"), ctx.q_int("version_id"))
                if f["status"] == "secured":
                    raise HttpError(409, "File version is already uploaded")
                f["status"] = "pending"
                url = self.presign("PUT", f["object_key"])
                return Reply(200, {"uuid": f["uuid"], "version_id": f["version_id"], "url": url})

        @r("POST", "/api/v2/file/validate_upload/single_part/")
        def file_validate(ctx):
            body = require_object(ctx.json(), ("uuid", "version_id", "upload_id", "md5_checksum"))
            with self.lock:
                f = self.get_file(body["uuid"], int(body["version_id"]))
                data = self.objects.get(f["object_key"])
                if data is None:
                    raise HttpError(400, "No upload found for this file version")
                if md5_hex(data) != str(body["md5_checksum"]).lower():
                    raise HttpError(400, "MD5 checksum mismatch")
                f.update(status="secured", md5_checksum=md5_hex(data), etag=md5_hex(data), size=len(data),
                         modified=now_iso())
            return Reply(202, {"detail": "Upload validated"})

        @r("GET", "/api/v2/file/read/")
        def file_read(ctx):
            uid = ctx.q("uuid")
            version = ctx.q_int("version_id")
            with self.lock:
                versions = [f for (u, v), f in sorted(self.files.items()) if u == uid]
                if not versions:
                    raise HttpError(404, "File not found")
                return Reply(200, [self.file_read(f) for f in versions if f["version_id"] == version])

        @r("PATCH", "/api/v2/file/")
        def file_patch(ctx):
            body = require_object(ctx.json())
            with self.lock:
                f = self.get_file(ctx.q("uuid"), ctx.q_int("version_id"))
                if "ranking" in body:
                    f["ranking"] = body["ranking"]
                f["modified"] = now_iso()
            return Reply(200, {"detail": "File updated"})

        # log bundles and bug reports

        @r("GET", "/api/v2/logs/")
        def logs_get(ctx):
            username = ctx.q("username")
            offset = ctx.q_int("offset", False, 0)
            limit = ctx.q_int("limit", False, 50)
            with self.lock:
                entries = sorted((e for e in self.logs.values() if e["user"] == username),
                                 key=lambda e: e["created"], reverse=True)
                return Reply(200, [self.log_read(e) for e in entries[offset:offset + limit]])

        @r("POST", "/api/v2/logs/deposit/create/")
        def logs_create(ctx):
            file_name = ctx.q("file_name")
            reason = ctx.q("reason")
            with self.lock:
                key = uuid.uuid4().hex
                object_key = "logs/%s/%s" % (key, file_name)
                self.logs[key] = {"key": key, "reason": reason, "status": "pending", "user": ctx.user["sub"],
                                  "file_name": file_name, "object_key": object_key, "created": now_iso()}
                return Reply(200, {"key": key, "url": self.presign("PUT", object_key)})

        @r("POST", "/api/v2/logs/deposit/confirm/")
        def logs_confirm(ctx):
            with self.lock:
                entry = self.logs.get(ctx.q("key"))
                if entry is None:
                    raise HttpError(404, "Log deposit not found")
                if entry["object_key"] not in self.objects:
                    raise HttpError(400, "No upload found for this log deposit")
                entry["status"] = "secured"
            return Reply(200, {"detail": "Log deposit confirmed"})

        @r("POST", "/api/v3/bug-reports")
        def bug_report(ctx):
            body = require_object(ctx.json(), ("subject", "description"))
            with self.lock:
                report = {"id": len(self.bug_reports) + 1, "subject": body["subject"],
                          "description": body["description"], "user": ctx.user["sub"], "created": now_iso()}
                self.bug_reports.append(report)
            return Reply(201, report)

        # scopes, version 3

        def include_list(ctx):
            return [v for k, v in ctx.query_pairs if k == "include"]

        @r("GET", "/api/v3/scopes")
        def scopes_v3(ctx):
            name = (ctx.q("name", False, "") or "").lower()
            include = include_list(ctx)
            for value in include:
                if value not in ("schemas", "users", "usergroups", "members"):
                    raise HttpError(422, [{"loc": ["query", "include"], "msg": "Input should be 'schemas', "
                                           "'users', 'usergroups' or 'members'", "type": "enum"}])
            with self.lock:
                return Reply(200, [self.scope_v3(s, include) for s in self.scopes.values()
                                   if name in s["name"].lower()])

        @r("GET", "/api/v3/scopes/{scope_uid}")
        def scope_v3(ctx):
            with self.lock:
                return Reply(200, self.scope_v3(self.get_scope(ctx.params["scope_uid"]), include_list(ctx)))

        def scope_groups(scope):
            return [self.group_read(self.groups[g]) for g in scope["usergroups"] if g in self.groups]

        @r("GET", "/api/v3/scopes/{scope_uid}/members/usergroups")
        def scope_groups_get(ctx):
            with self.lock:
                return Reply(200, scope_groups(self.get_scope(ctx.params["scope_uid"])))

        @r("POST", "/api/v3/scopes/{scope_uid}/members/usergroups")
        def scope_groups_add(ctx):
            uids = require_text_list(ctx.json())
            with self.lock:
                scope = self.get_scope(ctx.params["scope_uid"])
                for uid in uids:
                    self.get_group(uid)
                    if uid not in scope["usergroups"]:
                        scope["usergroups"].append(uid)
                return Reply(200, scope_groups(scope))

        @r("DELETE", "/api/v3/scopes/{scope_uid}/members/usergroups")
        def scope_groups_remove(ctx):
            uids = require_text_list(ctx.json())
            with self.lock:
                scope = self.get_scope(ctx.params["scope_uid"])
                scope["usergroups"] = [g for g in scope["usergroups"] if g not in uids]
                return Reply(200, scope_groups(scope))

        # user groups, version 3

        @r("GET", "/api/v3/usergroups")
        def groups_get(ctx):
            name = (ctx.q("name", False, "") or "").lower()
            with self.lock:
                return Reply(200, [self.group_read(g) for g in self.groups.values() if name in g["name"].lower()])

        @r("POST", "/api/v3/usergroups")
        def groups_post(ctx):
            body = require_object(ctx.json(), ("uid", "name"))
            with self.lock:
                if body["uid"] in self.groups:
                    raise HttpError(409, "User group already exists")
                ts = now_iso()
                self._add_group({"uid": body["uid"], "name": body["name"], "description": body.get("description"),
                                 "created": ts, "modified": ts})
                return Reply(201, self.group_read(self.groups[body["uid"]]))

        @r("PATCH", "/api/v3/usergroups/{usergroup_uid}")
        def groups_patch(ctx):
            body = require_object(ctx.json())
            with self.lock:
                group = self.get_group(ctx.params["usergroup_uid"])
                for key in ("name", "description"):
                    if key in body:
                        group[key] = body[key]
                group["modified"] = now_iso()
                return Reply(200, self.group_read(group))

        @r("DELETE", "/api/v3/usergroups/{usergroup_uid}")
        def groups_delete(ctx):
            uid = ctx.params["usergroup_uid"]
            with self.lock:
                self.get_group(uid)
                del self.groups[uid]
                for scope in self.scopes.values():
                    scope["usergroups"] = [g for g in scope["usergroups"] if g != uid]
            return Reply(204)

        def group_users(group):
            return [self.user_v3(self.users[u]) for u in group["users"] if u in self.users]

        @r("GET", "/api/v3/usergroups/{usergroup_uid}/users")
        def group_users_get(ctx):
            with self.lock:
                return Reply(200, group_users(self.get_group(ctx.params["usergroup_uid"])))

        @r("POST", "/api/v3/usergroups/{usergroup_uid}/users")
        def group_users_add(ctx):
            subs = require_text_list(ctx.json())
            with self.lock:
                group = self.get_group(ctx.params["usergroup_uid"])
                for sub in subs:
                    self.get_user(sub)
                    if sub not in group["users"]:
                        group["users"].append(sub)
                return Reply(200, group_users(group))

        @r("DELETE", "/api/v3/usergroups/{usergroup_uid}/users")
        def group_users_remove(ctx):
            subs = require_text_list(ctx.json())
            with self.lock:
                group = self.get_group(ctx.params["usergroup_uid"])
                group["users"] = [u for u in group["users"] if u not in subs]
                return Reply(200, group_users(group))

        def group_scopes(uid):
            return [self.scope_v3(s) for s in self.scopes.values() if uid in s["usergroups"]]

        @r("GET", "/api/v3/usergroups/{usergroup_uid}/scopes")
        def group_scopes_get(ctx):
            with self.lock:
                self.get_group(ctx.params["usergroup_uid"])
                return Reply(200, group_scopes(ctx.params["usergroup_uid"]))

        @r("POST", "/api/v3/usergroups/{usergroup_uid}/scopes")
        def group_scopes_add(ctx):
            uids = require_text_list(ctx.json())
            uid = ctx.params["usergroup_uid"]
            with self.lock:
                self.get_group(uid)
                for scope_uid in uids:
                    scope = self.get_scope(scope_uid)
                    if uid not in scope["usergroups"]:
                        scope["usergroups"].append(uid)
                return Reply(200, group_scopes(uid))

        @r("DELETE", "/api/v3/usergroups/{usergroup_uid}/scopes")
        def group_scopes_remove(ctx):
            uids = require_text_list(ctx.json())
            uid = ctx.params["usergroup_uid"]
            with self.lock:
                self.get_group(uid)
                for scope_uid in uids:
                    scope = self.scopes.get(scope_uid)
                    if scope is not None:
                        scope["usergroups"] = [g for g in scope["usergroups"] if g != uid]
                return Reply(200, group_scopes(uid))

        # scopes, version 2

        @r("GET", "/api/v2/scopes/")
        def scopes_v2(ctx):
            offset = ctx.q_int("offset", False, 0)
            limit = ctx.q_int("limit", False, None)
            with self.lock:
                scopes = list(self.scopes.values())[offset:]
                if limit is not None:
                    scopes = scopes[:limit]
                return Reply(200, [self.scope_with_users(s) for s in scopes])

        @r("GET", "/api/v2/scope/")
        def scope_v2(ctx):
            with self.lock:
                return Reply(200, self.scope_with_users(self.get_scope(ctx.q("scope_uuid"))))

        @r("POST", "/api/v2/scope/")
        def scope_v2_post(ctx):
            body = require_object(ctx.json(), ("name", "uuid", "description", "bucket_uuid"))
            with self.lock:
                if body["uuid"] in self.scopes:
                    raise HttpError(409, "Scope already exists")
                if body["bucket_uuid"] not in self.buckets:
                    raise HttpError(404, "Bucket not found")
                ts = now_iso()
                self._add_scope({"uid": body["uuid"], "name": body["name"], "description": body["description"],
                                 "bucket_uuid": body["bucket_uuid"], "created": ts, "modified": ts})
                return Reply(201, self.scope_with_users(self.scopes[body["uuid"]]))

        @r("PATCH", "/api/v2/scope/")
        def scope_v2_patch(ctx):
            body = require_object(ctx.json())
            with self.lock:
                scope = self.get_scope(ctx.q("scope_uuid"))
                if "name" in body:
                    scope["name"] = body["name"]
                if "description" in body:
                    scope["description"] = body["description"]
                if "archived" in body:
                    scope["is_archived"] = bool(body["archived"])
                scope["modified"] = now_iso()
                return Reply(200, self.scope_with_users(scope))

        @r("PUT", "/api/v2/scope/assign_schema/")
        def scope_assign_schema(ctx):
            with self.lock:
                scope = self.get_scope(ctx.q("scope_uuid"))
                schema = self.get_schema(ctx.q("schema_uuid"))
                scope["schemas"] = [schema["uuid"]]
                return Reply(200, {"detail": "Schema assigned"})

        @r("DELETE", "/api/v2/scope/remove_schema/")
        def scope_remove_schema(ctx):
            with self.lock:
                self.get_scope(ctx.q("scope_uuid"))["schemas"] = []
                return Reply(200, {"detail": "Schema removed"})

        @r("PUT", "/api/v2/scope/assign_members/")
        def scope_assign_member(ctx):
            with self.lock:
                scope = self.get_scope(ctx.q("scope_uuid"))
                sub = self.get_user(ctx.q("username"))["sub"]
                if sub not in scope["users"]:
                    scope["users"].append(sub)
                return Reply(200, {"detail": "Member assigned"})

        @r("DELETE", "/api/v2/scope/remove_members/")
        def scope_remove_member(ctx):
            with self.lock:
                scope = self.get_scope(ctx.q("scope_uuid"))
                username = ctx.q("username")
                if username not in scope["users"]:
                    raise HttpError(404, "User is not a member of this scope")
                scope["users"].remove(username)
                return Reply(200, {"detail": "Member removed"})

        # users, version 3

        @r("GET", "/api/v3/users")
        def users_v3(ctx):
            name = (ctx.q("name", False, "") or "").lower()
            email = (ctx.q("email", False, "") or "").lower()
            with self.lock:
                return Reply(200, [self.user_v3(u) for u in self.users.values()
                                   if name in (u["firstname"] + " " + u["lastname"] + " " + u["sub"]).lower()
                                   and email in (u["email"] or "").lower()])

        @r("POST", "/api/v3/users")
        def users_v3_post(ctx):
            body = require_object(ctx.json(), ("firstname", "lastname", "email", "sub", "password"))
            if body.get("role", "user") not in ("admin", "scope_admin", "user", "superuser"):
                raise HttpError(422, [{"loc": ["body", "role"], "msg": "Input should be 'admin', 'scope_admin', "
                                       "'user' or 'superuser'", "type": "enum"}])
            with self.lock:
                if body["sub"] in self.users:
                    raise HttpError(409, "User already exists")
                ts = now_iso()
                self._add_user(dict(body, role=body.get("role", "user"), created=ts, modified=ts))
                return Reply(201, self.user_v3(self.users[body["sub"]]))

        @r("PATCH", "/api/v3/users/{sub}")
        def users_v3_patch(ctx):
            body = require_object(ctx.json())
            with self.lock:
                user = self.get_user(ctx.params["sub"])
                for key in ("firstname", "lastname", "email", "password", "role", "is_enabled"):
                    if key in body and body[key] is not None:
                        user[key] = body[key]
                user["modified"] = now_iso()
                return Reply(200, self.user_v3(user))

        @r("DELETE", "/api/v3/users/{sub}")
        def users_v3_delete(ctx):
            sub = ctx.params["sub"]
            with self.lock:
                self.get_user(sub)
                del self.users[sub]
                for scope in self.scopes.values():
                    scope["users"] = [u for u in scope["users"] if u != sub]
                for group in self.groups.values():
                    group["users"] = [u for u in group["users"] if u != sub]
            return Reply(204)

        @r("GET", "/api/v3/users/{sub}/usergroups")
        def user_groups(ctx):
            sub = ctx.params["sub"]
            with self.lock:
                self.get_user(sub)
                return Reply(200, [self.group_read(g) for g in self.groups.values() if sub in g["users"]])

        @r("GET", "/api/v3/users/{sub}/scopes")
        def user_scopes(ctx):
            sub = ctx.params["sub"]
            show_archived = parse_bool(ctx.q("show_archived", False, "false"))
            with self.lock:
                self.get_user(sub)
                groups = {g["uid"] for g in self.groups.values() if sub in g["users"]}
                return Reply(200, [self.scope_v3(s) for s in self.scopes.values()
                                   if (sub in s["users"] or groups & set(s["usergroups"]))
                                   and (show_archived or not s["is_archived"])])

        # object-storage management, version 2

        @r("GET", "/api/v2/S3/resource/read/")
        def resources_get(ctx):
            with self.lock:
                return Reply(200, [self.resource_read(x) for x in self.resources.values()])

        @r("POST", "/api/v2/S3/resource/create/")
        def resources_post(ctx):
            body = require_object(ctx.json(), ("name", "type", "endpoint", "access_key", "secret_key"))
            if body["type"] not in ("RUZ", "AWS", "AZURE", "SWIFT"):
                raise HttpError(422, [{"loc": ["body", "type"], "msg": "Input should be 'RUZ', 'AWS', 'AZURE' "
                                       "or 'SWIFT'", "type": "enum"}])
            with self.lock:
                uid = str(uuid.uuid4())
                self.resources[uid] = {"resource_uuid": uid, "name": body["name"], "type": body["type"],
                                       "endpoint": body["endpoint"], "region": body.get("region"),
                                       "access_key": body["access_key"], "secret_key": body["secret_key"],
                                       "public": body.get("public"), "created_by": ctx.user["sub"],
                                       "created": now_iso()}
                return Reply(201, {"resource_uuid": uid})

        @r("GET", "/api/v2/S3/bucket/read/")
        def buckets_get(ctx):
            resource = ctx.q("resource_uuid", False)
            with self.lock:
                return Reply(200, [self.bucket_read(b) for b in self.buckets.values()
                                   if resource is None or b["resource_uuid"] == resource])

        @r("POST", "/api/v2/S3/bucket/create/")
        def buckets_post(ctx):
            resource = ctx.q("resource_uuid")
            name = ctx.q("bucket_name")
            public = ctx.q("public")
            if public not in ("true", "false"):
                raise HttpError(422, [{"loc": ["query", "public"], "msg": "Input should be a valid boolean",
                                       "type": "bool_parsing"}])
            with self.lock:
                if resource not in self.resources:
                    raise HttpError(404, "Resource not found")
                uid = str(uuid.uuid4())
                self.buckets[uid] = {"bucket_uuid": uid, "name": name, "public": public == "true",
                                     "resource_uuid": resource}
                return Reply(201, {"bucket_uuid": uid})

        # schemas, version 3

        @r("GET", "/api/v3/schemas")
        def schemas_get(ctx):
            name = (ctx.q("name", False, "") or "").lower()
            include_deprecated = parse_bool(ctx.q("include_deprecated", False, "false"))
            with self.lock:
                return Reply(200, [self.schema_v3(s) for s in self.schemas.values()
                                   if name in s["name"].lower() and (include_deprecated or not s["deprecated"])])

        @r("POST", "/api/v3/schemas")
        def schemas_post(ctx):
            body = require_object(ctx.json(), ("uuid", "name"))
            with self.lock:
                if body["uuid"] in self.schemas:
                    raise HttpError(409, "Schema already exists")
                ts = now_iso()
                self._add_schema(dict(body, created=ts, modified=ts))
                return Reply(201, self.schema_v3(self.schemas[body["uuid"]]))

        @r("PATCH", "/api/v3/schemas/{schema_uuid}")
        def schemas_patch(ctx):
            body = require_object(ctx.json())
            with self.lock:
                schema = self.get_schema(ctx.params["schema_uuid"])
                if body.get("name") is not None:
                    schema["name"] = body["name"]
                if "description" in body:
                    schema["description"] = body["description"]
                if body.get("schema") is not None:
                    schema["schema"] = {"attributes": list(body["schema"].get("attributes", [])),
                                        "restrict_attributes": bool(body["schema"].get("restrict_attributes",
                                                                                       False))}
                if body.get("deprecated") is not None:
                    schema["deprecated"] = bool(body["deprecated"])
                    schema["deprecated_date"] = now_iso() if schema["deprecated"] else None
                schema["modified"] = now_iso()
                return Reply(200, self.schema_v3(schema))

        @r("DELETE", "/api/v3/schemas/{schema_uuid}")
        def schemas_delete(ctx):
            uid = ctx.params["schema_uuid"]
            with self.lock:
                self.get_schema(uid)
                del self.schemas[uid]
                for scope in self.scopes.values():
                    scope["schemas"] = [s for s in scope["schemas"] if s != uid]
            return Reply(204)

        # users and the own account, version 2

        @r("GET", "/api/v2/users/")
        def users_v2(ctx):
            offset = ctx.q_int("offset", False, 0)
            limit = ctx.q_int("limit", False, 100)
            with self.lock:
                return Reply(200, [self.user_v2(u) for u in list(self.users.values())[offset:offset + limit]])

        @r("PATCH", "/api/v2/user/me")
        def user_me_patch(ctx):
            body = require_object(ctx.json())
            with self.lock:
                user = self.get_user(ctx.q("username"))
                for key in ("firstname", "lastname", "email"):
                    if key in body:
                        user[key] = body[key]
                user["modified"] = now_iso()
                return Reply(200, self.user_v2(user))

        @r("PATCH", "/api/v2/user/update_password")
        def user_password(ctx):
            body = require_object(ctx.json(), ("username", "password", "new_password"))
            with self.lock:
                user = self.get_user(body["username"])
                if user["password"] != body["password"]:
                    raise HttpError(400, "Incorrect password")
                user["password"] = body["new_password"]
            return Reply(200, {"detail": "Password updated"})

        # personal API tokens, version 3

        @r("GET", "/api/v3/api-tokens")
        def api_tokens_get(ctx):
            sub = ctx.q("sub", False) or ctx.user["sub"]
            with self.lock:
                return Reply(200, [self.token_read(t) for t in self.api_tokens.values() if t["owner"] == sub])

        @r("POST", "/api/v3/api-tokens")
        def api_tokens_post(ctx):
            body = require_object(ctx.json(), ("name",))
            with self.lock:
                uid = str(uuid.uuid4())
                token = {"uid": uid, "name": body["name"], "owner": ctx.user["sub"],
                         "api_token": "kpt_" + secrets.token_urlsafe(24), "last_validated": None}
                self.api_tokens[uid] = token
                return Reply(201, {"uid": uid, "name": token["name"], "api_token": token["api_token"],
                                   "owner": token["owner"]})

        @r("DELETE", "/api/v3/api-tokens/{api_token_uid}")
        def api_tokens_delete(ctx):
            with self.lock:
                if self.api_tokens.pop(ctx.params["api_token_uid"], None) is None:
                    raise HttpError(404, "API token not found")
            return Reply(204)

        # object storage through presigned links

        def digest_headers(mode, key, data):
            headers = []
            if mode in ("content-md5", "both", "etag"):
                hex_digest, b64_digest = stored_digests(key, data)
            if mode in ("content-md5", "both"):
                headers.append(("Content-MD5", b64_digest))
            if mode in ("etag", "both"):
                headers.append(("ETag", '"%s"' % hex_digest))
            return headers

        # Object storage keeps a digest from the upload instead of reading the whole object
        # again before each answer (a second for a GiB); worked out once per stored bytes.
        def stored_digests(key, data):
            with self.lock:
                cached = self.object_digests.get(key)
            if cached is None or cached[0] is not data:
                cached = (data, md5_hex(data), md5_b64(data))
                with self.lock:
                    self.object_digests[key] = cached
            return cached[1], cached[2]

        def s3_put(ctx):
            key = self.check_link(ctx, "PUT")
            fault = ctx.fault or {}
            action = fault.get("action")
            data = ctx.body
            with self.lock:
                self.objects[key] = data
                mode = self.config["put_digest"]
            other = data + b"\x00corrupted"
            if action == "wrong_etag":
                headers = [("ETag", '"%s"' % md5_hex(other))]
            elif action == "wrong_md5":
                headers = [("Content-MD5", md5_b64(other))]
            elif action == "no_digest":
                headers = []
            else:
                headers = digest_headers(mode, key, data)
            return Reply(int(fault.get("status", 200)) if action == "put_status" else 200,
                         raw=b"", headers=headers, content_type=None)

        def s3_get(ctx):
            key = self.check_link(ctx, "GET")
            with self.lock:
                data = self.objects.get(key)
                mode = self.config["get_digest"]
                chunk_size = int(self.config["chunk_size"])
                chunk_delay = float(self.config["chunk_delay"])
            if data is None:
                raise HttpError(404, "No such object")
            fault = ctx.fault or {}
            action = fault.get("action")
            status = 200
            headers = digest_headers(mode, key, data)
            # Other bytes' digest for the faults that announce a wrong one; only built for them.
            other = data + b"\x00corrupted" if action in (
                "wrong_md5", "wrong_etag", "md5_with_wrong_etag", "multipart_etag", "duplicate_md5") else b""
            body = data
            length = len(data)
            cut = None
            if action == "wrong_md5":
                headers = [("Content-MD5", md5_b64(other))]
            elif action == "wrong_etag":
                headers = [("ETag", '"%s"' % md5_hex(other))]
            elif action == "md5_with_wrong_etag":
                headers = [("Content-MD5", md5_b64(data)), ("ETag", '"%s"' % md5_hex(other))]
            elif action == "upper_etag":
                headers = [("ETag", '"%s"' % md5_hex(data).upper())]
            elif action == "multipart_etag":
                headers = [("ETag", '"%s-2"' % md5_hex(other))]
            elif action == "no_digest":
                headers = []
            elif action == "duplicate_md5":
                headers = [("Content-MD5", md5_b64(data)), ("Content-MD5", md5_b64(other))]
            elif action == "partial":
                status = 206
            elif action == "short_body":
                cut = max(0, len(data) // 2)
            elif action == "drop_midway":
                cut = max(0, len(data) // 2)
            elif action == "stall":
                # The headers, "after" bytes of the body, then nothing for "seconds".
                cut = min(len(data), int(fault.get("after", 0)))
            elif action == "slow_body":
                chunk_delay = float(fault.get("chunk_delay", 0.2))
                chunk_size = int(fault.get("chunk_size", chunk_size))
            handler = ctx.handler
            handler.send_response(status)
            handler.send_header("Content-Type", "application/octet-stream")
            if action != "no_length":
                handler.send_header("Content-Length", str(length))
            for name, value in headers:
                handler.send_header(name, value)
            if action == "no_length":
                handler.send_header("Connection", "close")
                handler.close_connection = True
            handler.end_headers()
            sent = 0
            limit = len(body) if cut is None else cut
            while sent < limit:
                piece = body[sent:min(limit, sent + chunk_size)]
                handler.wfile.write(piece)
                handler.wfile.flush()
                sent += len(piece)
                if chunk_delay and sent < limit:
                    time.sleep(chunk_delay)
            if action == "stall":
                time.sleep(float(fault.get("seconds", 120)))
            if cut is not None:
                handler.close_connection = True
                if fault.get("pause"):  # let the client read the first part before the close
                    time.sleep(float(fault["pause"]))
                if action == "drop_midway":
                    try:
                        handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00"
                                                      b"\x00\x00\x00\x00")
                    except OSError:
                        pass
                # Closed (or reset) at once after the last byte, not once the handler returns.
                handler.rfile.close()
                handler.connection.close()
            return None

        self.s3_put = s3_put
        self.s3_get = s3_get

        # the OpenID provider

        @r("GET", "/oidc/.well-known/openid-configuration", auth=False)
        def oidc_config(ctx):
            base = self.base_url + "/oidc"
            return Reply(200, {
                "issuer": base,
                "authorization_endpoint": base + "/authorize",
                "token_endpoint": base + "/token",
                "userinfo_endpoint": base + "/userinfo",
                "end_session_endpoint": base + "/logout",
                "jwks_uri": base + "/jwks",
                "response_types_supported": ["code"],
                "subject_types_supported": ["public"],
                "id_token_signing_alg_values_supported": ["none"],
                "scopes_supported": ["openid", "profile", "email", "offline_access"],
                "grant_types_supported": ["authorization_code", "refresh_token"],
                "code_challenge_methods_supported": ["S256"],
                "token_endpoint_auth_methods_supported": ["none"],
            })

        @r("GET", "/oidc/jwks", auth=False)
        def oidc_jwks(ctx):
            return Reply(200, {"keys": []})

        @r("GET", "/oidc/authorize", auth=False)
        def oidc_authorize(ctx):
            redirect_uri = ctx.q("redirect_uri")
            if not redirect_uri.startswith("http://127.0.0.1:") and not redirect_uri.startswith("http://localhost:"):
                raise HttpError(400, "redirect_uri must be a loopback address")
            if ctx.q("client_id") != self.config["oidc_client_id"]:
                raise HttpError(400, "unknown client_id")
            code = secrets.token_urlsafe(16)
            with self.lock:
                self.oidc_codes[code] = {"sub": self.config["oidc_user"], "redirect_uri": redirect_uri,
                                         "challenge": ctx.q("code_challenge", False),
                                         "nonce": ctx.q("nonce", False), "scope": ctx.q("scope", False, "openid")}
            params = {"code": code}
            if "state" in ctx.query:
                params["state"] = ctx.query["state"]
            sep = "&" if "?" in redirect_uri else "?"
            return Reply(302, raw=b"", headers=[("Location", redirect_uri + sep + urlencode(params))],
                         content_type=None)

        def oidc_tokens(sub, scope, nonce=None):
            lifetime = self.config["access_lifetime"]
            access = "oat_" + secrets.token_urlsafe(24)
            refresh = "ort_" + secrets.token_urlsafe(24)
            self.access_tokens[access] = {"sub": sub, "expires_at": int(time.time() + lifetime)}
            self.oidc_refresh[refresh] = {"sub": sub, "scope": scope}
            claims = {"iss": self.base_url + "/oidc", "sub": sub, "aud": self.config["oidc_client_id"],
                      "iat": int(time.time()), "exp": int(time.time() + lifetime)}
            if nonce:
                claims["nonce"] = nonce

            def b64(obj):
                return base64.urlsafe_b64encode(json.dumps(obj).encode()).rstrip(b"=").decode()
            id_token = b64({"alg": "none", "typ": "JWT"}) + "." + b64(claims) + "."
            return {"access_token": access, "token_type": "Bearer", "expires_in": lifetime,
                    "refresh_token": refresh, "id_token": id_token, "scope": scope}

        @r("POST", "/oidc/token", auth=False)
        def oidc_token(ctx):
            form = ctx.form()
            grant = form.get("grant_type")
            with self.lock:
                if grant == "authorization_code":
                    info = self.oidc_codes.pop(form.get("code", ""), None)
                    if info is None or info["redirect_uri"] != form.get("redirect_uri"):
                        return Reply(400, {"error": "invalid_grant"})
                    if info["challenge"]:
                        verifier = form.get("code_verifier", "").encode()
                        expected = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
                        if expected != info["challenge"]:
                            return Reply(400, {"error": "invalid_grant", "error_description": "PKCE check failed"})
                    return Reply(200, oidc_tokens(info["sub"], info["scope"], info["nonce"]))
                if grant == "refresh_token":
                    info = self.oidc_refresh.pop(form.get("refresh_token", ""), None)
                    if info is None:
                        return Reply(400, {"error": "invalid_grant"})
                    return Reply(200, oidc_tokens(info["sub"], info["scope"]))
            return Reply(400, {"error": "unsupported_grant_type"})

        @r("GET", "/oidc/userinfo")
        def oidc_userinfo(ctx):
            u = ctx.user
            return Reply(200, {"sub": u["sub"], "email": u["email"], "given_name": u["firstname"],
                               "family_name": u["lastname"]})

        @r("GET", "/oidc/logout", auth=False)
        def oidc_logout(ctx):
            with self.lock:
                self.oidc_logouts.append({"id_token_hint": ctx.query.get("id_token_hint"), "time": now_iso()})
            return Reply(200, raw=b"<html><body>Signed out</body></html>", content_type="text/html")

        # endpoints for exercising HTTP clients

        @r("GET", "/debug/echo", auth=False)
        def debug_echo(ctx):
            return Reply(200, echo(ctx))

        for method in ("POST", "PUT", "PATCH", "DELETE"):
            r(method, "/debug/echo", auth=False)(debug_echo)

        def echo(ctx):
            return {"method": ctx.method, "path": ctx.raw_path, "query": [list(p) for p in ctx.query_pairs],
                    "headers": [[k, v] for k, v in ctx.headers.items()],
                    "body": ctx.body.decode("utf-8", "replace")}

        @r("GET", "/debug/status/{code}", auth=False)
        def debug_status(ctx):
            code = int(ctx.params["code"])
            if code in (204, 304) or code < 200:
                return Reply(code, raw=b"", content_type=None)
            return Reply(code, {"detail": "status %d" % code})

        for method in ("POST", "PUT", "PATCH", "DELETE"):
            r(method, "/debug/status/{code}", auth=False)(debug_status)

        @r("GET", "/debug/redirect/{count}", auth=False)
        def debug_redirect(ctx):
            count = int(ctx.params["count"])
            status = int(ctx.q("status", False, "302"))
            if count <= 0:
                return Reply(200, echo(ctx))
            target = "/debug/redirect/%d" % (count - 1)
            if ctx.query_pairs:
                target += "?" + urlencode(ctx.query_pairs)
            return Reply(status, raw=b"", headers=[("Location", target)], content_type=None)

        for method in ("POST", "PUT", "PATCH", "DELETE"):
            r(method, "/debug/redirect/{count}", auth=False)(debug_redirect)

        @r("GET", "/debug/redirect-loop", auth=False)
        def debug_redirect_loop(ctx):
            hop = int(ctx.q("hop", False, "0")) + 1
            return Reply(302, raw=b"", headers=[("Location", "/debug/redirect-loop?hop=%d" % hop)],
                         content_type=None)

        @r("GET", "/debug/redirect-to", auth=False)
        def debug_redirect_to(ctx):
            return Reply(int(ctx.q("status", False, "302")), raw=b"", headers=[("Location", ctx.q("url"))],
                         content_type=None)

        @r("GET", "/debug/slow", auth=False)
        def debug_slow(ctx):
            seconds = float(ctx.q("seconds", False, "1"))
            time.sleep(seconds)
            return Reply(200, {"slept": seconds})

        @r("GET", "/debug/trickle", auth=False)
        def debug_trickle(ctx):
            chunks = int(ctx.q("chunks", False, "5"))
            interval = float(ctx.q("interval", False, "0.1"))
            handler = ctx.handler
            handler.send_response(200)
            handler.send_header("Content-Type", "application/octet-stream")
            handler.send_header("Content-Length", str(chunks))
            handler.end_headers()
            for i in range(chunks):
                handler.wfile.write(b"x")
                handler.wfile.flush()
                if i + 1 < chunks:
                    time.sleep(interval)
            return None

        @r("GET", "/debug/endless", auth=False)
        def debug_endless(ctx):
            ctx.handler.send_endless(ctx.q("content_type", False, "application/json"))
            return "drop"

        @r("GET", "/debug/large", auth=False)
        def debug_large(ctx):
            size = int(ctx.q("bytes", False, "1048576"))
            body = b'"' + b"x" * max(0, size - 2) + b'"'  # a JSON string of exactly that many bytes
            return Reply(200, raw=body, content_type="application/json")

        @r("GET", "/debug/body", auth=False)
        def debug_body(ctx):
            status = int(ctx.q("status", False, "200"))
            content_type = ctx.q("content_type", False, "application/json")
            if "b64" in ctx.query:
                raw = base64.b64decode(ctx.query["b64"])
            else:
                raw = ctx.q("text", False, "").encode("utf-8")
            return Reply(status, raw=raw, content_type=content_type or None)

        for method in ("POST", "PUT", "PATCH", "DELETE"):
            r(method, "/debug/body", auth=False)(debug_body)

        @r("GET", "/debug/drop", auth=False)
        def debug_drop(ctx):
            ctx.handler.close_connection = True
            return "drop"


# ---------------------------------------------------------------- HTTP

class Handler(LoopbackHandler):
    server_version = "KapletLoopback/1.0"
    fault_text_type = "text/plain"

    def do_HEAD(self):
        self.dispatch("HEAD")

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            data = b""
            while True:
                size_line = self.rfile.readline()
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return super().read_body()

    def serve_request(self, method, raw_path, query, body):
        app = self.app
        ctx = Ctx(method, raw_path, query, self.headers, body)
        ctx.handler = self
        fault = app.take_fault(method, raw_path)
        if fault:
            if fault.get("action") == "redirect":
                return self.send_reply(Reply(int(fault.get("status", 302)), raw=b"", content_type=None,
                                             headers=[("Location", fault["location"])]))
            if self.serve_fault(fault):
                return
            ctx.fault = fault  # the storage answers' own actions
        if raw_path in app.documents and method in ("GET", "HEAD"):
            content_type, payload = app.documents[raw_path]
            return self.send_reply(Reply(200, raw=payload, content_type=content_type))
        if raw_path.startswith("/s3/") and method in ("GET", "PUT"):
            result = app.s3_get(ctx) if method == "GET" else app.s3_put(ctx)
            if result is not None:
                self.send_reply(result)
            return
        fn, params, options = app.find_route(method, raw_path)
        if fn is None:
            raise HttpError(404, "Not Found")
        ctx.params = params
        if options["auth"]:
            ctx.user = app.authenticate(ctx)
        result = fn(ctx)
        if result == "drop":
            return
        if result is not None:
            self.send_reply(result)


if __name__ == "__main__":
    run("Loopback Kaplet server for tests", Handler, App)
