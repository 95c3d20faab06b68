#!/usr/bin/env python3
"""Holds the running launcher to its served OpenAPI description.

Starts the real launcher with its Qt window on a private X server (the
window's debugging port tells the page's address and so this launch's
token), sets the application password, fills a small school with cases at
every stage, and then sends requests generated from the description with
Hypothesis to every operation. For each answer it checks:

- the status is one the operation lists, and it is not a server error;
- the body validates against the schema listed for that status;
- a request whose body and parameters the description allows is not
  refused with 400 on a field, unless the operation's 400 answer names that
  field under "x-beyond-schema" (rules on stored records, today's date or
  two fields together, which no schema can say);
- the connection is answered at all (a dropped one means a crash).

The run is repeatable (derandomized, no example database) and stops
generating after a fixed wall time. Exit 0 when nothing was found, 1 with a
summary of the findings, 77 when the window plugin is not built.

  ORLAVEX_EXE=<build>/orlavex python3 tests/e2e/api_contract.py
"""
from __future__ import annotations

import datetime as dt
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
from collections import defaultdict
from pathlib import Path

import hypothesis.strategies as st
import jsonschema
from hypothesis import HealthCheck, given, settings

ROOT = Path(__file__).resolve().parents[2]
DESCRIPTION = ROOT / "backend" / "api" / "openapi.json"
PASSWORD = "Kırmızı-Elma-2026"
# The whole run, launch and close included, stays inside this.
WALL_SECONDS = 180
CLOSE_RESERVE = 25
TODAY = dt.date.today()


# ---------------------------------------------------------------- launcher

def free_port() -> int:
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what: str, check, seconds: float):
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"zaman aşımı: {what}")
        time.sleep(0.1)


class Launcher:
    """The real launcher in its own X server; closed through the window's test hook."""

    def __init__(self, exe: str, work: Path):
        self.work = work
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as display_pipe:
            display = ":" + display_pipe.readline().strip()
        self.hook = work / "pencere"
        self.hook.mkdir()
        bin_dir = work / "bin"
        bin_dir.mkdir()
        # Stand-in dialogs: a failing launch leaves its message in a file.
        for name in ("zenity", "kdialog"):
            stand_in = bin_dir / name
            stand_in.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{work / 'dialogs.txt'}'\nexit 0\n")
            stand_in.chmod(0o755)
        debug_port = free_port()
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "PATH": f"{bin_dir}:{env.get('PATH', '')}",
            "HOME": str(work / "ev"),
            "OX_WINDOW_TEST_DIR": str(self.hook),
            "QTWEBENGINE_REMOTE_DEBUGGING": f"127.0.0.1:{debug_port}",
        })
        for name in ("OX_SESSION_TOKEN", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        (work / "ev").mkdir()
        self.child = subprocess.Popen([exe, "--data-dir", str(work / "veri")], env=env,
                                      stdout=subprocess.DEVNULL, stderr=(work / "launcher.err").open("wb"))

        def loaded():
            if self.child.poll() is not None:
                raise RuntimeError(f"başlatıcı erken çıktı ({self.child.returncode})")
            return (self.hook / "loaded").exists()

        wait_for("pencerenin sayfayı yüklemesi", loaded, 120)
        marker = (self.hook / "loaded").read_text()
        if not marker.startswith("ok"):
            raise RuntimeError(f"pencere sayfayı yükleyemedi: {marker}")

        def page_url():
            # The page drops the token from its address once read; the test
            # hook keeps the address the window opened.
            address = self.hook / "address"
            if address.exists():
                text = address.read_text().strip()
                if re.match(r"^http://127\.0\.0\.1:\d+/\?t=", text):
                    return text
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{debug_port}/json/list", timeout=2) as answer:
                    pages = json.load(answer)
            except OSError:
                return None
            for page in pages:
                if re.match(r"^http://127\.0\.0\.1:\d+/\?t=", page.get("url", "")):
                    return page["url"]
            return None

        url = urllib.parse.urlsplit(wait_for("sayfanın adresi", page_url, 30))
        self.port = url.port
        self.token = urllib.parse.parse_qs(url.query)["t"][0]

    def alive(self) -> bool:
        return self.child.poll() is None

    def close(self) -> int | None:
        try:
            if self.alive():
                (self.hook / "close").write_text("")
                try:
                    return self.child.wait(CLOSE_RESERVE)
                except subprocess.TimeoutExpired:
                    self.child.kill()
                    self.child.wait()
                    return None
            return self.child.returncode
        finally:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait()


# ---------------------------------------------------------------- client

class Answer:
    def __init__(self, status: int, headers, body: bytes):
        self.status = status
        self.headers = headers
        self.raw = body
        try:
            self.json = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            self.json = None


class Client:
    def __init__(self, port: int, token: str):
        self.port = port
        self.token = token
        self.connection = None
        self.count = 0

    def send(self, method: str, target: str, body: bytes | None = None, token: str | None = "") -> Answer | None:
        """The answer, or None when the server dropped the connection twice.
        `token` "" sends this launch's token, None none, any other text that."""
        headers = {"Host": f"127.0.0.1:{self.port}"}
        if token is not None:
            headers["X-OX-Token"] = token or self.token
        if body is not None:
            headers["Content-Type"] = "application/json"
        self.count += 1
        for _ in range(2):
            if self.connection is None:
                self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            try:
                self.connection.request(method, target, body=body, headers=headers)
                response = self.connection.getresponse()
                return Answer(response.status, response.headers, response.read())
            except (ConnectionError, http.client.HTTPException, OSError):
                self.connection.close()
                self.connection = None
        return None

    def json_call(self, method: str, target: str, body=None) -> Answer:
        answer = self.send(method, target, None if body is None else json.dumps(body).encode())
        if answer is None:
            raise RuntimeError(f"{method} {target}: bağlantı koptu")
        return answer


# ---------------------------------------------------------------- schemas to strategies

class Strategies:
    """Hypothesis strategies for the JSON schemas of one description.

    Covers what the description uses: $ref, type (one or a list), const,
    enum, anyOf/oneOf (a oneOf's branches override the parent's members),
    string pattern/format date/length, integer bounds, arrays, objects with
    required and optional members, and "examples" (drawn beside generated
    values so that requests reach past the field checks). if/then/else is
    left to the validator: a drawn value need not satisfy it, and the
    checks only treat a request as allowed when it validates.
    """

    def __init__(self, doc: dict):
        self.doc = doc
        self.cache: dict[str, st.SearchStrategy] = {}

    def resolve(self, schema: dict) -> dict:
        while "$ref" in schema:
            node = self.doc
            for part in schema["$ref"].lstrip("#/").split("/"):
                node = node[part]
            schema = node
        return schema

    def of(self, schema: dict) -> st.SearchStrategy:
        if "$ref" in schema:
            name = schema["$ref"]
            if name not in self.cache:
                self.cache[name] = st.deferred(lambda: self.of(self.resolve(schema)))
            return self.cache[name]
        if "const" in schema:
            return st.just(schema["const"])
        if "enum" in schema:
            return st.sampled_from(schema["enum"])
        if "anyOf" in schema:
            return st.one_of([self.of(branch) for branch in schema["anyOf"]])
        if "oneOf" in schema:
            rest = {k: v for k, v in schema.items() if k != "oneOf"}
            return st.one_of([self.of(merged(rest, branch)) for branch in schema["oneOf"]])
        kind = schema.get("type")
        if isinstance(kind, list):
            return st.one_of([self.of(dict(schema, type=one)) for one in kind])
        generated = {
            "string": self.string,
            "integer": self.integer,
            "number": lambda s: st.floats(allow_nan=False, allow_infinity=False),
            "boolean": lambda s: st.booleans(),
            "null": lambda s: st.none(),
            "array": self.array,
            "object": self.object,
        }.get(kind, lambda s: json_values())(schema)
        examples = schema.get("examples")
        return st.one_of(st.sampled_from(examples), generated) if examples else generated

    def string(self, schema: dict) -> st.SearchStrategy:
        low, high = schema.get("minLength", 0), schema.get("maxLength")
        if schema.get("format") == "date":
            # Mostly the weeks the seeded cases live in, so that steps can succeed.
            recent = st.dates(min_value=TODAY - dt.timedelta(days=45), max_value=TODAY + dt.timedelta(days=3))
            wide = st.dates(min_value=dt.date(1900, 1, 1), max_value=dt.date(2100, 12, 31))
            out = st.one_of(st.just(TODAY), recent, recent, wide).map(dt.date.isoformat)
        elif "pattern" in schema:
            out = st.from_regex(schema["pattern"], fullmatch=True)
        else:
            return st.text(min_size=low, max_size=min(high or 40, 40))
        return out.filter(lambda text: len(text) >= low and (high is None or len(text) <= high))

    @staticmethod
    def integer(schema: dict) -> st.SearchStrategy:
        low = schema.get("minimum", -(2 ** 53))
        high = schema.get("maximum", 2 ** 53)
        # Small numbers meet stored ids and versions; large ones the bounds.
        return st.one_of(st.integers(max(low, -2), min(high, low + 8 if low > -2 else 8)),
                         st.integers(low, high))

    def array(self, schema: dict) -> st.SearchStrategy:
        low = schema.get("minItems", 0)
        high = min(schema.get("maxItems", low + 3), low + 3)
        return st.lists(self.of(schema.get("items", {})), min_size=low, max_size=high)

    def object(self, schema: dict) -> st.SearchStrategy:
        props = schema.get("properties", {})
        required = set(schema.get("required", ()))
        if not props:
            return st.dictionaries(st.text(max_size=8), json_values(), max_size=3)
        return st.fixed_dictionaries(
            {name: self.of(sub) for name, sub in props.items() if name in required},
            optional={name: self.of(sub) for name, sub in props.items() if name not in required})


def merged(parent: dict, branch: dict) -> dict:
    out = dict(parent)
    for key, value in branch.items():
        if key == "properties":
            out["properties"] = {**parent.get("properties", {}), **value}
        elif key == "required":
            out["required"] = sorted(set(parent.get("required", ())) | set(value))
        else:
            out[key] = value
    return out


def json_values() -> st.SearchStrategy:
    scalars = st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False) | st.text(max_size=20)
    return st.recursive(scalars, lambda inner: st.lists(inner, max_size=3) | st.dictionaries(
        st.text(max_size=8), inner, max_size=3), max_leaves=8)


# ---------------------------------------------------------------- the contract

class Contract:
    def __init__(self, doc: dict):
        self.doc = doc
        self.resolver = jsonschema.RefResolver("", doc)
        self.format_checker = jsonschema.Draft202012Validator.FORMAT_CHECKER

    def validator(self, schema: dict) -> jsonschema.Draft202012Validator:
        return jsonschema.Draft202012Validator(schema, resolver=self.resolver, format_checker=self.format_checker)

    def response(self, operation: dict, status: int) -> dict | None:
        found = operation["responses"].get(str(status))
        while found is not None and "$ref" in found:
            found = self.doc["components"]["responses"][found["$ref"].rsplit("/", 1)[1]]
        return found

    def resolve_header(self, spec: dict) -> dict:
        while "$ref" in spec:
            spec = self.doc["components"]["headers"][spec["$ref"].rsplit("/", 1)[1]]
        return spec

    def allows(self, schema: dict, value) -> bool:
        return self.validator(schema).is_valid(value)


def refused_fields(body: dict) -> set[str]:
    """The fields a 400 names, with list positions written as "[]"."""
    names = set(body.get("fields", {}))
    names |= {row.get("alan", "") for row in body.get("satir_hatalari", [])}
    return {re.sub(r"\[\d+\]", "[]", name) for name in names}


class Findings:
    def __init__(self):
        self.kinds: dict[tuple[str, str], list[str]] = defaultdict(list)

    def add(self, operation: str, kind: str, example: str):
        self.kinds[(operation, kind)].append(example[:600])

    def report(self) -> str:
        lines = []
        for (operation, kind), examples in sorted(self.kinds.items()):
            lines.append(f"{operation}: {kind} ({len(examples)} kez); örnek: {examples[0]}")
        return "\n".join(lines)


def check(contract: Contract, findings: Findings, name: str, operation: dict, answer: Answer | None,
          allowed: bool, sent: str):
    if answer is None:
        findings.add(name, "bağlantı yanıtsız kapandı", sent)
        return
    listed = contract.response(operation, answer.status)
    if listed is None:
        findings.add(name, f"listede olmayan durum {answer.status}", f"{sent} -> {answer.raw[:300]!r}")
        return
    if answer.status >= 500:
        findings.add(name, f"sunucu hatası {answer.status}", f"{sent} -> {answer.raw[:300]!r}")
    for header, spec in listed.get("headers", {}).items():
        spec = contract.resolve_header(spec)
        value = answer.headers.get(header)
        if value is None:
            if spec.get("required"):
                findings.add(name, f"{answer.status}: {header} başlığı yok", sent)
        elif not contract.allows(spec["schema"], int(value) if spec["schema"].get("type") == "integer" else value):
            findings.add(name, f"{answer.status}: {header} başlığı {value!r}", sent)
    schema = listed.get("content", {}).get("application/json", {}).get("schema")
    if schema is not None:
        if answer.json is None:
            findings.add(name, f"{answer.status}: gövde JSON değil", f"{sent} -> {answer.raw[:300]!r}")
            return
        errors = sorted(contract.validator(schema).iter_errors(answer.json), key=lambda e: list(e.path))
        if errors:
            first = errors[0]
            where = "/".join(str(p) for p in first.absolute_path)
            findings.add(name, f"{answer.status}: gövde şemaya uymuyor ({where}: {first.validator})",
                         f"{sent} -> {first.message[:300]}")
    if allowed and answer.status == 400 and isinstance(answer.json, dict) and answer.json.get("code") == "gecersiz":
        beyond = set(listed.get("x-beyond-schema", {}))
        extra = refused_fields(answer.json) - beyond
        if extra or not refused_fields(answer.json):
            findings.add(name, f"şemaya uyan istek reddedildi: {sorted(extra) or 'alansız'}",
                         f"{sent} -> {json.dumps(answer.json, ensure_ascii=False)[:300]}")


# ---------------------------------------------------------------- a school to work on

def iso(day: dt.date) -> str:
    return day.isoformat()


def seed(client: Client):
    """A school, twelve students and one incident whose cases stand at every stage."""

    def ok(method, target, body, statuses=(200, 201)):
        answer = client.json_call(method, target, body)
        if answer.status not in statuses:
            raise RuntimeError(f"hazırlık: {method} {target} -> {answer.status} {answer.raw[:300]!r}")
        return answer.json

    ago = lambda days: iso(TODAY - dt.timedelta(days=days))  # noqa: E731
    year = TODAY.year if TODAY.month >= 9 else TODAY.year - 1
    ok("PUT", "/api/v1/okul/", {"ad": "Atatürk Anadolu Lisesi", "egitim_yili": f"{year}-{year + 1}",
                                "mudur": "Kemal Öztürk", "il": "Ankara", "ilce": "Çankaya",
                                "kurul_uyeleri": [{"ad": "Hasan Çelik", "gorev": "baskan"}],
                                "tatiller": [], "surum": 0})
    ok("POST", "/api/v1/ogrenciler/ice-aktar/", {"satirlar": [
        {"ogrenci_no": str(100 + n), "ad": "Öğrenci", "soyad": f"Soyad{n}", "sinif": f"{9 + n % 4}-A",
         "veli_adi": "Veli Kişi", "veli_telefonu": "0532 111 22 33"} for n in range(12)]})
    students = [s["id"] for s in ok("GET", "/api/v1/ogrenciler/", None)["ogrenciler"]]
    incident = ok("POST", "/api/v1/olaylar/", {"tarih": ago(40), "yer": "Kantin", "aciklama": "Kavga etti.",
                                               "davranis_kodu": "164-2-ı", "ogrenci_idleri": students[:9]})
    cases = [c["id"] for c in incident["vakalar"]]

    def step(case_id, name, body):
        body = dict(body, surum=ok("GET", f"/api/v1/vakalar/{case_id}/", None)["surum"])
        return ok("POST", f"/api/v1/vakalar/{case_id}/{name}/", body)

    # cases[0] stays where an incident leaves it and cases[1..7] each go one
    # stage further (cases[7] notified so long ago that it is final on the
    # next read); cases[8] gets no sanction and is closed.
    for index, case_id in enumerate(cases[1:], start=1):
        step(case_id, "savunma-istemi", {"tarih": ago(39)})
        if index == 1:
            continue
        step(case_id, "savunma", {"tarih": ago(38), "metin": "Ben başlatmadım."})
        if index == 2:
            continue
        sanction = {"ceza_kodu": "kisa_sureli_uzaklastirma", "gun": 2} if index != 8 else {}
        surum = ok("GET", f"/api/v1/vakalar/{case_id}/", None)["surum"]
        ok("POST", "/api/v1/kurul-toplantilari/", {"tarih": ago(37), "katilanlar": ["Hasan Çelik"], "kararlar": [
            dict(sanction, vaka_id=case_id, surum=surum, gerekce="Arkadaşına vurdu.")]})
        if index in (3, 8):
            continue
        step(case_id, "onay", {"tarih": ago(36)})
        if index == 4:
            continue
        notified = ago(0) if index in (5, 6) else ago(35)
        step(case_id, "bildirim", {"tarih": notified, "yontem": "Elden teslim", "teslim_alan": "Veli"})
        if index == 5:
            continue
        if index == 6:
            step(case_id, "itiraz", {"tarih": ago(0), "yapan": "veli"})
            continue
    ok("POST", f"/api/v1/ogrenciler/{students[11]}/arsivle/",
       {"neden": "Nakil", "surum": ok("GET", f"/api/v1/ogrenciler/{students[11]}/", None)["surum"]})


# ---------------------------------------------------------------- requests from the description

def operations(doc: dict):
    for path, item in doc["paths"].items():
        shared = item.get("parameters", [])
        for method, operation in item.items():
            if method == "parameters":
                continue
            yield path, method.upper(), operation, shared + operation.get("parameters", [])


def request_strategy(strategies: Strategies, contract: Contract, path: str, operation: dict, parameters: list):
    """(target, body bytes or None, allowed by the description, token as Client.send takes it,
    whether to send the stored versions)"""
    body_schema = operation.get("requestBody", {}).get("content", {}).get("application/json", {}).get("schema")

    @st.composite
    def build(draw):
        # Now and then no token or a wrong one: the guard's answer is listed too.
        token = draw(st.sampled_from([""] * 18 + [None, "yanlis-anahtar"]))
        target, body, allowed = draw(request())
        return target, body, allowed, token, draw(st.booleans())

    @st.composite
    def request(draw):
        allowed = True
        target = path
        query = []
        for parameter in parameters:
            schema = parameter["schema"]
            if parameter["in"] == "path":
                # Mostly ids that exist; now and then any text at all.
                value = draw(st.one_of(strategies.of(schema), strategies.of(schema),
                                       st.text(alphabet="0123456789-abc", min_size=1, max_size=4)))
                allowed &= contract.allows(schema, value)
                target = target.replace("{" + parameter["name"] + "}",
                                        urllib.parse.quote(str(value), safe=""))
            elif draw(st.booleans()):
                value = draw(st.one_of(strategies.of(schema), st.text(max_size=12)))
                allowed &= contract.allows(schema, value)
                query.append((parameter["name"], str(value).lower() if isinstance(value, bool) else str(value)))
        if query:
            target += "?" + urllib.parse.urlencode(query)
        if body_schema is None:
            return target, None, allowed
        shape = draw(st.sampled_from(["schema", "schema", "schema", "any", "text"]))
        if shape == "text":
            body = draw(st.text(max_size=30))
            return target, body.encode("utf-8", "surrogatepass"), False
        value = draw(strategies.of(body_schema) if shape == "schema" else json_values())
        allowed &= contract.allows(body_schema, value)
        return target, json.dumps(value, ensure_ascii=False).encode("utf-8", "surrogatepass"), allowed

    return build()


def with_stored_versions(client: Client, target: str, body: bytes) -> bytes:
    """The body with each "surum" set to the stored version of its record.

    Versions drawn at random almost never match, and then every step stops
    at 409; with the stored ones the requests reach the rules behind it.
    """
    try:
        value = json.loads(body)
    except ValueError:
        return body
    if not isinstance(value, dict):
        return body

    def stored(read_target):
        answer = client.send("GET", read_target)
        if answer and answer.status == 200 and isinstance(answer.json, dict) and "surum" in answer.json:
            return answer.json["surum"]
        return None

    record = re.match(r"^(/api/v1/(?:vakalar|ogrenciler)/\d+/|/api/v1/okul/)", target)
    if "surum" in value and record:
        found = stored(record.group(1))
        if found is not None:
            value["surum"] = found
    for decision in value.get("kararlar", []) if isinstance(value.get("kararlar"), list) else []:
        if isinstance(decision, dict) and isinstance(decision.get("vaka_id"), int) and "surum" in decision:
            found = stored(f"/api/v1/vakalar/{decision['vaka_id']}/")
            if found is not None:
                decision["surum"] = found
    return json.dumps(value, ensure_ascii=False).encode("utf-8", "surrogatepass")


def main() -> int:
    exe = os.environ.get("ORLAVEX_EXE")
    if not exe or not Path(exe).exists():
        print("ORLAVEX_EXE: başlatıcı bulunamadı", file=sys.stderr)
        return 2
    plugin = os.environ.get("OX_WINDOW_PLUGIN")
    if plugin and not Path(plugin).exists():
        print(f"pencere eklentisi derlenmemiş ({plugin}); sözleşme denemesi atlandı")
        return 77
    started = time.monotonic()
    findings = Findings()
    work = Path(tempfile.mkdtemp(prefix="ox-sozlesme-"))
    launcher = Launcher(exe, work)
    client = Client(launcher.port, launcher.token)
    seen: dict[str, dict[int, int]] = defaultdict(lambda: defaultdict(int))
    try:
        # The description as the launcher serves it, which must be the one in the tree.
        served = client.json_call("GET", "/api/v1/openapi.json")
        doc = json.loads(DESCRIPTION.read_text(encoding="utf-8"))
        if served.status != 200 or served.json != doc:
            raise RuntimeError(f"sunulan API belgesi kaynaktakiyle aynı değil ({served.status})")
        contract = Contract(doc)
        strategies = Strategies(doc)
        answer = client.json_call("POST", "/api/v1/guvenlik/parola/", {"parola": PASSWORD, "parola_tekrar": PASSWORD})
        if answer.status != 201:
            raise RuntimeError(f"parola kurulamadı: {answer.status} {answer.raw[:300]!r}")
        seed(client)
        print(f"hazır: {time.monotonic() - started:.0f} sn")

        end = started + WALL_SECONDS - CLOSE_RESERVE
        ops = list(operations(doc))
        for position, (path, method, operation, parameters) in enumerate(ops):
            # Each operation gets its share of the time left, so a slow
            # machine sends fewer requests to each rather than none to the last.
            stop_at = time.monotonic() + (end - time.monotonic()) / (len(ops) - position)
            name = f"{method} {path}"
            # Password routes derive a key on each call: a few are enough there.
            examples = 12 if path.startswith("/api/v1/guvenlik/") and method == "POST" else 600

            @settings(max_examples=examples, derandomize=True, database=None, deadline=None,
                      suppress_health_check=list(HealthCheck))
            @given(request=request_strategy(strategies, contract, path, operation, parameters))
            def run(request):
                if time.monotonic() > stop_at or not launcher.alive():
                    return
                target, body, allowed, token, fresh = request
                if fresh and body is not None:
                    body = with_stored_versions(client, target, body)
                answer = client.send(method, target, body, token)
                seen[name][answer.status if answer else 0] += 1
                check(contract, findings, name, operation, answer, allowed,
                      f"{method} {target} {(body or b'')[:200].decode('utf-8', 'replace')}")

            run()
            if not launcher.alive():
                findings.add(name, "başlatıcı çöktü", f"çıkış {launcher.child.returncode}")
                break
    finally:
        code = launcher.close()
        err = (work / "launcher.err").read_bytes()[-2000:].decode("utf-8", "replace")
        shutil.rmtree(work, ignore_errors=True)
    for name, statuses in seen.items():
        print(f"  {name}: " + ", ".join(f"{status}×{count}" for status, count in sorted(statuses.items())))
    print(f"{client.count} istek, {time.monotonic() - started:.0f} sn")
    if code != 0:
        findings.add("başlatıcı", f"kapanırken çıkış {code}", err)
    if findings.kinds:
        print("Bulgular:\n" + findings.report())
        return 1
    print("Bulgu yok.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
