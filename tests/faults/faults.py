#!/usr/bin/env python3
"""Fault scenarios of the server under a mixed load, on a stack of their own (loopback only).

Started by tests/faults/run.sh, which picks the binaries and the ports. The script starts the
stack (scripts/stack) and the server, seeds readers with points, a locked chapter catalogue and
sign-in rules, and keeps a mixed load running from the first scenario to the last: catalogue
reads without a token (GET /category, GET /book/app/list), token reads (GET /user/info), chapter
purchases, daily sign-ins and, on a thread of its own, cover uploads. Every answer is recorded.
Each scenario takes one service away (stopped or frozen with SIGSTOP), judges the answers of the
outage and the recovery against the configured timeouts and prints one line of figures. At the
end the written rows are compared with the answers (purchases, sign-ins, ledger, balances) and
`brimlet ledger-audit` runs; the last scenario stops the server with SIGTERM under load.

Exit status 0 when every promise held, 1 when one broke, 2 when the run itself could not be set
up (stack, server, seeding).
"""

import http.client
import json
import os
import shlex
import signal
import statistics
import subprocess
import sys
import threading
import time
import uuid

ROOT = os.environ["FAULTS_ROOT"]
BIN = os.environ["FAULTS_BIN"]
PASSWD_BIN = os.environ["FAULTS_PASSWD_BIN"]
STACK_DIR = os.environ["FAULTS_STACK_DIR"]
PORT = int(os.environ["FAULTS_PORT"])
MYSQL_PORT = os.environ["FAULTS_MYSQL_PORT"]
REDIS_PORT = os.environ["FAULTS_REDIS_PORT"]
S3_PORT = os.environ["FAULTS_S3_PORT"]
# Extra time allowed beyond a configured timeout before an answer counts as late: scheduling on a
# loaded machine, sanitizer builds.
SLACK = float(os.environ.get("FAULTS_SLACK", "1.5"))
READERS = int(os.environ.get("FAULTS_READERS", "10"))  # load threads that write, a reader each
PROBES = int(os.environ.get("FAULTS_PROBES", "3"))  # load threads that only read
RATE = float(os.environ.get("FAULTS_RATE", "60"))  # requests per second per load thread
SCENARIOS = os.environ.get("FAULTS_SCENARIOS", "")  # comma-separated subset; empty: all

# Timeouts of the server under test (written into its configuration; the bounds derive from them).
DB_CONNECT_S = 2
DB_READ_S = 2
REDIS_CONNECT_MS = 250
REDIS_COMMAND_MS = 250
S3_CONNECT_MS = 1000
S3_TIMEOUT_MS = 3000
SHUTDOWN_GRACE_S = 10
DRAIN_DELAY_S = 1
QUEUE_TIMEOUT_MS = 5000

DB_BOUND = 2 * DB_CONNECT_S + DB_READ_S + SLACK  # the longest answer while MariaDB is away
CLIENT_TIMEOUT_S = 30  # an answer that takes longer counts as a hang
UNKNOWN_OUTCOME = 53  # a write whose commit got no answer: it may or may not have been applied
RECOVERY_BOUND_S = 5.0  # a service that is back is used again within this time
INITIAL_POINTS = 1_000_000
PRICE = 1
REWARD = 3
CHAPTERS = 12000
RULES = 4000
PASSWORD = "Fault#123"

# The environment of the stack and the server: nothing of another stack (scripts/test exports
# its own) and no APP_* override reaches them.
BASE_ENV = {k: v for k, v in os.environ.items()
            if not k.startswith(("APP_", "MYSQL_", "REDIS_", "S3_", "MAIL_", "STACK_",
                                 "BRIMLET_BIN"))}
# The scenarios send no mail: the stack runs without the mail sink.
STACK_ENV = dict(BASE_ENV, STACK_NAME="test", STACK_DIR=STACK_DIR, MYSQL_PORT=MYSQL_PORT,
                 REDIS_PORT=REDIS_PORT, S3_PORT=S3_PORT, MAIL_SINK="0",
                 MYSQL_DB="brimlet_faults", BRIMLET_BIN=BIN)


class SetupError(Exception):
    pass


def log(text):
    print(f"faults: {text}", file=sys.stderr, flush=True)


def stack(*args, check=True):
    done = subprocess.run(["bash", os.path.join(ROOT, "scripts/stack"), *args], env=STACK_ENV,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    if check and done.returncode != 0:
        raise SetupError(f"scripts/stack {' '.join(args)} failed: {done.stderr.strip()}")
    return done


def stack_env():
    values = {}
    for line in stack("env").stdout.splitlines():
        if line.startswith("export "):
            name, _, value = line[len("export "):].partition("=")
            values[name] = shlex.split(value)[0] if value else ""
    return values


class Sql:
    """Statements on the stack's database as root over the socket (seeding and checks only)."""

    def __init__(self, env):
        self.socket = env["MYSQL_ROOT_SOCKET"]
        self.db = env["MYSQL_DB"]

    def run(self, sql):
        done = subprocess.run(["mariadb", "--no-defaults", "--host=localhost",
                               f"--socket={self.socket}", "-uroot", "-N", "-B", self.db],
                              input=sql, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, check=False, timeout=120)
        if done.returncode != 0:
            raise SetupError(f"SQL failed: {done.stderr.strip()}")
        return [line.split("\t") for line in done.stdout.splitlines() if line]


def pid_of(service):
    name = {"mysql": "mysql/mysqld.pid", "redis": "redis/redis.pid", "s3": "s3/s3.pid"}[service]
    with open(os.path.join(STACK_DIR, name), encoding="ascii") as f:
        return int(f.read().strip())


def signal_service(service, sig):
    try:
        os.kill(pid_of(service), sig)
        return True
    except (OSError, ValueError):
        return False


# --- HTTP ------------------------------------------------------------------------------------

class Answer:
    __slots__ = ("kind", "start", "sent", "latency", "status", "code", "success", "error", "key",
                 "phase")

    def __init__(self, kind, key=None, phase=""):
        self.kind, self.key, self.phase = kind, key, phase
        self.start = time.monotonic()
        self.sent = None  # when the request was written (None: never written)
        self.latency = None
        self.status = None  # HTTP status, None without an answer
        self.code = None  # envelope code, None when the body is not an envelope
        self.success = None
        self.error = None  # why there is no answer: refused, reset, timeout, ...


class Client:
    """One keep-alive connection; a broken one is replaced on the next request."""

    def __init__(self):
        self.conn = None

    def request(self, answer, method, path, body=None, headers=None):
        headers = dict(headers or {})
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        try:
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=CLIENT_TIMEOUT_S)
                self.conn.connect()
            self.conn.request(method, path, body=body, headers=headers)
            answer.sent = time.monotonic()
            res = self.conn.getresponse()
            data = res.read()
            answer.status = res.status
            if res.getheader("Connection", "").lower() == "close":
                self.close()
        except ConnectionRefusedError:
            answer.error = "refused"
        except TimeoutError:
            answer.error = "timeout"
        except (ConnectionError, http.client.HTTPException, OSError) as e:
            answer.error = type(e).__name__
        answer.latency = time.monotonic() - answer.start
        if answer.error is not None:
            self.close()
            return None
        try:
            envelope = json.loads(data)
            answer.code = envelope.get("code")
            payload = envelope.get("data")
            if isinstance(payload, dict):
                answer.success = payload.get("success")
            return envelope
        except (ValueError, AttributeError):
            return None

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def call(method, path, body=None, token=None):
    headers = {"Authorization": f"Bearer {token}"} if token else {}
    answer = Answer("setup")
    envelope = Client().request(answer, method, path, body, headers)
    return answer, envelope


def png_bytes():
    return (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
            b"\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\rIDATx\x9cc\xf8\x0f\x00\x00\x01\x01\x00"
            b"\x05\x18\xd8N\x00\x00\x00\x00IEND\xaeB`\x82")


def multipart(name, filename, content_type, data):
    boundary = uuid.uuid4().hex
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; "
            f"filename=\"{filename}\"\r\nContent-Type: {content_type}\r\n\r\n").encode()
    body += data + f"\r\n--{boundary}--\r\n".encode()
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


# --- Load ------------------------------------------------------------------------------------

TOKEN_KINDS = ("info", "purchase", "signin")
PLAIN_KINDS = ("category", "books")
MIX = ("category", "purchase", "info", "signin", "books", "purchase")
READ_MIX = ("category", "info", "books", "info")


class Load:
    """Load threads (one reader each) and an upload thread; every answer is kept."""

    def __init__(self, readers, chapters, rules, admin_token):
        self.readers, self.chapters, self.rules = readers, chapters, rules
        self.admin_token = admin_token
        self.answers = []
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.threads = []
        self.phase = "baseline"  # the scenario running, kept with each answer

    def keep(self, answer):
        with self.lock:
            self.answers.append(answer)

    def reader_loop(self, index, writes):
        user_id, token = self.readers[index % len(self.readers)]
        client = Client()
        bearer = {"Authorization": f"Bearer {token}"}
        next_chapter = next_rule = 0
        step = index  # the threads start at different places of the mix
        period = 1.0 / RATE
        mix = MIX if writes else READ_MIX
        while not self.stop.is_set():
            began = time.monotonic()
            kind = mix[step % len(mix)]
            step += 1
            if kind == "category":
                answer = Answer(kind, phase=self.phase)
                client.request(answer, "GET", "/category?page=1&size=10")
            elif kind == "books":
                answer = Answer(kind, phase=self.phase)
                client.request(answer, "GET", "/book/app/list?page=1&size=10")
            elif kind == "info":
                answer = Answer(kind, phase=self.phase)
                client.request(answer, "GET", "/user/info", headers=bearer)
            elif kind == "purchase":
                if next_chapter >= len(self.chapters):
                    continue
                chapter = self.chapters[next_chapter]
                next_chapter += 1  # every chapter is tried once: each answer judges its own row
                answer = Answer(kind, (user_id, chapter), phase=self.phase)
                client.request(answer, "POST", "/chapter/app/purchase", {"id": chapter}, bearer)
            else:
                if next_rule >= len(self.rules):
                    continue
                rule, detail = self.rules[next_rule]
                next_rule += 1
                answer = Answer(kind, (user_id, rule), phase=self.phase)
                client.request(answer, "POST", "/activity/sign",
                               {"ruleId": rule, "rewardDetailId": detail}, bearer)
            self.keep(answer)
            if answer.error == "refused":
                time.sleep(0.02)  # nothing listens (after SIGTERM): do not spin
            rest = period - (time.monotonic() - began)
            if rest > 0:
                self.stop.wait(rest)
        client.close()

    def upload_loop(self):
        client = Client()
        while not self.stop.is_set():
            body, headers = multipart("file", "cover.png", "image/png", png_bytes())
            headers["Authorization"] = f"Bearer {self.admin_token}"
            answer = Answer("upload", phase=self.phase)
            client.request(answer, "POST", "/book/coverImage", body, headers)
            self.keep(answer)
            self.stop.wait(0.2)
        client.close()

    def start(self):
        for i in range(len(self.readers)):
            self.threads.append(threading.Thread(target=self.reader_loop, args=(i, True),
                                                 daemon=True))
        for i in range(PROBES):
            self.threads.append(threading.Thread(target=self.reader_loop, args=(i, False),
                                                 daemon=True))
        for _ in range(2):
            self.threads.append(threading.Thread(target=self.upload_loop, daemon=True))
        for t in self.threads:
            t.start()

    def finish(self):
        self.stop.set()
        for t in self.threads:
            t.join(CLIENT_TIMEOUT_S + 5)

    def between(self, start, end, kinds=None):
        with self.lock:
            return [a for a in self.answers
                    if start <= a.start < end and (kinds is None or a.kind in kinds)]


# --- Judging ---------------------------------------------------------------------------------

class Scenario:
    def __init__(self, name):
        self.name = name
        self.broken = []
        self.figures = []

    def expect(self, condition, text):
        if not condition:
            self.broken.append(text)

    def line(self):
        verdict = "OK" if not self.broken else "BROKEN: " + "; ".join(self.broken)
        return f"{self.name}: {' '.join(self.figures)} -> {verdict}"


def code_counts(answers):
    counts = {}
    for a in answers:
        label = str(a.code) if a.code is not None else (
            f"http{a.status}" if a.status is not None else a.error)
        counts[label] = counts.get(label, 0) + 1
    return "{" + ",".join(f"{k}:{v}" for k, v in sorted(counts.items())) + "}"


def max_latency(answers):
    return max((a.latency for a in answers), default=0.0)


def answered(a):
    return a.status is not None


def clean_failure(a):
    """An answer that fails cleanly: an envelope with a non-zero code, or the server's 503."""
    return (a.status == 200 and isinstance(a.code, int) and a.code != 0) or a.status == 503


def recovery(load, since, kinds, until):
    """Seconds from `since` until the start of the first answer after which every answer of
    `kinds` succeeded (code 0), or None when they never did before `until`."""
    answers = sorted(load.between(since, until, kinds), key=lambda a: a.start)
    last_bad = None
    for i, a in enumerate(answers):
        if a.code != 0:
            last_bad = i
    good = answers[(last_bad + 1) if last_bad is not None else 0:]
    if not good:
        return None
    return max(0.0, good[0].start - since)


def judge_outage(sc, during, bound, failing_kinds, fine_kinds=(), fine_latency=None):
    """During an outage: every request answered; `failing_kinds` answer within `bound`, with a
    clean failure (or success, at the edges of the outage); `fine_kinds` keep succeeding."""
    unanswered = [a for a in during if not answered(a)]
    sc.expect(not unanswered, f"{len(unanswered)} requests without an answer "
              f"({code_counts(unanswered)})")
    failing = [a for a in during if a.kind in failing_kinds]
    sc.expect(failing, "no request of the failing kinds ran during the outage")
    late = [a for a in failing if a.latency > bound]
    sc.expect(not late, f"{len(late)} answers over {bound:.2f} s (max {max_latency(late):.2f} s)")
    unclean = [a for a in failing if answered(a) and not clean_failure(a) and a.code != 0]
    sc.expect(not unclean, f"{len(unclean)} answers that are no clean failure "
              f"({code_counts(unclean)})")
    sc.figures.append(f"answers {code_counts(failing)} max {max_latency(failing):.3f}s "
                      f"(bound {bound:.2f}s)")
    if fine_kinds:
        fine = [a for a in during if a.kind in fine_kinds]
        bad = [a for a in fine if a.code != 0]
        sc.expect(fine, "no request the fault should not touch ran during the outage")
        sc.expect(not bad, f"{len(bad)} requests the fault should not touch failed "
                  f"({code_counts(bad)})")
        if fine:
            median = statistics.median(a.latency for a in fine)
            sc.figures.append(f"untouched ({'/'.join(fine_kinds)}) {len(fine)} all code 0 "
                              f"median {median * 1000:.1f}ms max {max_latency(fine) * 1000:.1f}ms")
            if fine_latency is not None:
                sc.expect(median < fine_latency, f"requests the fault should not touch waited: "
                          f"median {median * 1000:.0f} ms (>= {fine_latency * 1000:.0f} ms)")


def judge_recovery(sc, load, since, kinds, settle):
    until = since + settle
    rec = recovery(load, since, kinds, until)
    sc.expect(rec is not None and rec <= RECOVERY_BOUND_S,
              f"not recovered within {RECOVERY_BOUND_S:.0f} s" if rec is None else
              f"recovered only after {rec:.2f} s")
    sc.figures.append(f"recovery {'never' if rec is None else f'{rec:.2f}s'}")


# --- The run ---------------------------------------------------------------------------------

class Run:
    def __init__(self):
        self.server = None
        self.server_log = os.path.join(STACK_DIR, "server.log")
        self.config = os.path.join(STACK_DIR, "faults-config.yaml")
        self.env = None
        self.sql = None
        self.load = None
        self.results = []

    # Setup -------------------------------------------------------------------------------
    def start_stack(self):
        stack("stop", check=False)
        subprocess.run(["rm", "-rf", STACK_DIR], check=True)
        os.makedirs(STACK_DIR, exist_ok=True)
        log(f"starting the stack in {STACK_DIR} (MariaDB {MYSQL_PORT}, Redis {REDIS_PORT}, "
            f"S3 {S3_PORT})")
        stack("start")
        self.env = stack_env()
        self.sql = Sql(self.env)

    def write_config(self):
        e = self.env
        text = f"""server:
  address: "127.0.0.1:{PORT}"
  loops: 4
  shutdownGrace: {SHUTDOWN_GRACE_S}
  drainDelay: {DRAIN_DELAY_S}
  queueTimeoutMs: {QUEUE_TIMEOUT_MS}
  readyInterval: 500
  readyTimeout: 1000
  maxInFlightPerAddress: 0  # the load comes from one address
database:
  default:
    host: "127.0.0.1"
    port: {e['MYSQL_PORT']}
    user: "{e['MYSQL_USER']}"
    password: "{e['MYSQL_PASSWORD']}"
    name: "{e['MYSQL_DB']}"
    poolSize: 32
    connectTimeout: {DB_CONNECT_S}
    readTimeout: {DB_READ_S}
    writeTimeout: {DB_READ_S}
    maxStatementTime: 5
redis:
  default:
    host: "127.0.0.1"
    port: {e['REDIS_PORT']}
    poolSize: 32
    connectTimeoutMs: {REDIS_CONNECT_MS}
    commandTimeoutMs: {REDIS_COMMAND_MS}
rateLimit:
  signIn:
    perAddress: 1000000
    failuresPerAccountAndAddress: 1000000
    failuresPerAccount: 1000000
  register:
    perAddress: 1000000
  reset:
    perAddress: 1000000
logger:
  level: "warning"
  path: "{self.server_log}"
permission:
  modelPath: "{ROOT}/config/permission.conf"
oss:
  s3:
    key: "{e['S3_KEY']}"
    secret: "{e['S3_SECRET']}"
    region: "us-east-1"
    bucket: "{e['S3_BUCKET']}"
    endpoint: "{e['S3_ENDPOINT']}"
    connectTimeoutMs: {S3_CONNECT_MS}
    timeoutMs: {S3_TIMEOUT_MS}
jwt:
  secretKey: "faults-secret-key-{uuid.uuid4().hex}"
user:
  verifyCode: "246810"
author:
  defaultPassword: "Faults12"
ads:
  aesKey: "0123456789abcdef"
  aesIv: "fedcba9876543210"
"""
        with open(self.config, "w", encoding="utf-8") as f:
            f.write(text)

    def start_server(self):
        with open(os.path.join(STACK_DIR, "server.out"), "ab") as out:
            self.server = subprocess.Popen([BIN], cwd=ROOT, stdout=out, stderr=subprocess.STDOUT,
                                           env=dict(BASE_ENV, APP_CONFIG=self.config))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.server.poll() is not None:
                raise SetupError(f"the server exited with {self.server.returncode} at start "
                                 f"(see {STACK_DIR}/server.out)")
            answer, _ = call("GET", "/readyz")
            if answer.status == 200:
                return
            time.sleep(0.1)
        raise SetupError("the server did not become ready in 60 s")

    def seed(self):
        hashed = subprocess.run([PASSWD_BIN], input=PASSWORD + "\n", stdout=subprocess.PIPE,
                                text=True, check=True).stdout.strip()
        readers = "".join(
            f"('fault{i}', '{hashed}', 'fault{i}@faults.test', {INITIAL_POINTS}, UTC_TIMESTAMP(), "
            f"UTC_TIMESTAMP()){',' if i < READERS - 1 else ';'}\n" for i in range(READERS))
        self.sql.run(f"""
INSERT INTO admins (username, password_hash, created_at, updated_at)
  VALUES ('faults', '{hashed}', UTC_TIMESTAMP(), UTC_TIMESTAMP());
INSERT INTO users (username, password_hash, email, points, created_at, updated_at) VALUES
{readers}
INSERT INTO user_points_logs (user_id, change_type, points_change, description, created_at)
  SELECT id, 2, points, 'faults balance', UTC_TIMESTAMP() FROM users
  WHERE email LIKE '%@faults.test';
INSERT INTO categories (name, channel, created_at, updated_at) VALUES
  ('faults-a', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('faults-b', 2, UTC_TIMESTAMP(), UTC_TIMESTAMP());
INSERT INTO books (author_id, category_id, title, status, created_at, updated_at)
  SELECT 0, MIN(id), 'faults book', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM categories;
SET SESSION max_recursive_iterations = 1000000;
INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, created_at,
                      updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {CHAPTERS})
  SELECT (SELECT MAX(id) FROM books), CONCAT('c', n), 'x', n, 1, {PRICE}, UTC_TIMESTAMP(),
         UTC_TIMESTAMP() FROM s;
INSERT INTO sign_in_reward_rules (rule_name, cycle_days, status, created_at, updated_at)
  WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {RULES})
  SELECT CONCAT('faults-rule-', n), 1, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
INSERT INTO sign_in_reward_details (rule_id, day_number, reward_type, quantity, status,
                                    created_at, updated_at)
  SELECT id, 1, 1, {REWARD}, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM sign_in_reward_rules;
""")
        users = self.sql.run("SELECT id, email FROM users WHERE email LIKE '%@faults.test' "
                             "ORDER BY id")
        chapters = [int(r[0]) for r in self.sql.run("SELECT id FROM chapters ORDER BY id")]
        rules = [(int(r[0]), int(r[1])) for r in self.sql.run(
            "SELECT rule_id, id FROM sign_in_reward_details ORDER BY rule_id")]
        readers = []
        for user_id, email in users:
            answer, envelope = call("POST", "/user/login", {"email": email, "password": PASSWORD})
            if answer.code != 0:
                raise SetupError(f"sign-in of {email} failed: {envelope}")
            readers.append((int(user_id), envelope["data"]["token"]))
        answer, envelope = call("POST", "/admin/login",
                                {"username": "faults", "password": PASSWORD})
        if answer.code != 0:
            raise SetupError(f"administrator sign-in failed: {envelope}")
        self.load = Load(readers, chapters, rules, envelope["data"]["token"])

    # Scenarios ---------------------------------------------------------------------------
    def server_alive(self, sc):
        sc.expect(self.server.poll() is None, f"the server exited ({self.server.returncode})")

    def baseline(self):
        sc = Scenario("baseline")
        start = time.monotonic()
        time.sleep(2.0)
        during = self.load.between(start, time.monotonic())
        bad = [a for a in during if a.code != 0]
        sc.expect(during and not bad, f"{len(bad)} failures without a fault ({code_counts(bad)})")
        plain = [a.latency for a in during if a.kind in PLAIN_KINDS]
        sc.figures.append(f"answers {code_counts(during)} max {max_latency(during):.3f}s")
        if plain:
            sc.figures.append(f"category/books median {statistics.median(plain) * 1000:.1f}ms")
        self.server_alive(sc)
        return sc

    def outage(self, name, take_away, bring_back, hold, bound, failing_kinds, fine_kinds=(),
               fine_latency=None, recover_kinds=None, settle=6.0, cycles=1, gap=2.0):
        """Takes the service away `cycles` times for `hold` seconds (`gap` seconds between)."""
        sc = Scenario(name)
        during, held, restarts = [], 0.0, []
        for cycle in range(cycles):
            if cycle:
                time.sleep(gap)
            start = time.monotonic()
            take_away()
            time.sleep(hold)
            end = time.monotonic()
            bring_back()
            back = time.monotonic()
            restarts.append(back - end)
            held += end - start
            # Requests under way during the outage: those in flight when it began and those
            # started within it (the first moments may still be served by the healthy service).
            during += [a for a in self.load.between(start - CLIENT_TIMEOUT_S, end)
                       if a.start + a.latency > start]
        time.sleep(settle)
        judge_outage(sc, during, bound, failing_kinds, fine_kinds, fine_latency)
        after = self.load.between(end, time.monotonic())
        unanswered = [a for a in after if not answered(a)]
        sc.expect(not unanswered, f"{len(unanswered)} requests without an answer after the "
                  f"outage ({code_counts(unanswered)})")
        judge_recovery(sc, self.load, back, recover_kinds or failing_kinds, settle)
        sc.figures.insert(0, f"outage {cycles}x{held / cycles:.1f}s ({len(during)} requests), "
                          f"back after {max(restarts):.1f}s;")
        self.server_alive(sc)
        return sc

    def redis_stopped(self):
        return self.outage(
            "redis-stopped", lambda: stack("stop", "redis"), lambda: stack("start", "redis"),
            hold=3.0, bound=(REDIS_CONNECT_MS + REDIS_COMMAND_MS) / 1000 + SLACK,
            failing_kinds=TOKEN_KINDS + ("upload",), fine_kinds=PLAIN_KINDS,
            fine_latency=REDIS_COMMAND_MS / 1000)

    def redis_frozen(self):
        return self.outage(
            "redis-frozen", lambda: signal_service("redis", signal.SIGSTOP),
            lambda: signal_service("redis", signal.SIGCONT),
            hold=3.0, bound=(REDIS_CONNECT_MS + REDIS_COMMAND_MS) / 1000 + SLACK,
            failing_kinds=TOKEN_KINDS + ("upload",), fine_kinds=PLAIN_KINDS,
            fine_latency=REDIS_COMMAND_MS / 1000)

    def mysql_killed(self):
        def kill():
            signal_service("mysql", signal.SIGKILL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and signal_service("mysql", 0):
                time.sleep(0.05)

        # A request fails at its first statement without an answer: a pooled connection waits
        # at most the read timeout (the driver then closes it, so the rollback that follows
        # fails at once), a full pool and a new connection at most the connect timeout each.
        return self.outage(
            "mysql-killed", kill, lambda: stack("start", "mysql"), hold=2.0,
            bound=DB_BOUND,
            failing_kinds=TOKEN_KINDS + PLAIN_KINDS,
            recover_kinds=TOKEN_KINDS + PLAIN_KINDS + ("upload",))

    def mysql_frozen(self):
        return self.outage(
            "mysql-frozen", lambda: signal_service("mysql", signal.SIGSTOP),
            lambda: signal_service("mysql", signal.SIGCONT), hold=DB_READ_S + 1.5, cycles=3,
            bound=DB_BOUND,
            failing_kinds=TOKEN_KINDS + PLAIN_KINDS,
            recover_kinds=TOKEN_KINDS + PLAIN_KINDS + ("upload",))

    def s3_stopped(self):
        return self.outage(
            "s3-stopped", lambda: stack("stop", "s3"), lambda: stack("start", "s3"), hold=3.0,
            bound=S3_CONNECT_MS / 1000 + SLACK, failing_kinds=("upload",),
            fine_kinds=TOKEN_KINDS + PLAIN_KINDS)

    def s3_frozen(self):
        return self.outage(
            "s3-frozen", lambda: signal_service("s3", signal.SIGSTOP),
            lambda: signal_service("s3", signal.SIGCONT), hold=S3_TIMEOUT_MS / 1000 + 2.0,
            bound=S3_TIMEOUT_MS / 1000 + SLACK, failing_kinds=("upload",),
            fine_kinds=TOKEN_KINDS + PLAIN_KINDS)

    def sigterm(self):
        sc = Scenario("sigterm")
        # Requests in flight: MariaDB freezes for a moment shorter than the read timeout, so
        # that the database requests of the load wait, the signal comes, MariaDB goes on.
        signal_service("mysql", signal.SIGSTOP)
        time.sleep(0.5)
        term = time.monotonic()
        self.server.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        # New connections while the server drains: served, /readyz says it is stopping.
        draining = Answer("probe")
        Client().request(draining, "GET", "/readyz")
        alive = Answer("probe")
        Client().request(alive, "GET", "/livez")
        signal_service("mysql", signal.SIGCONT)
        time.sleep(max(0.0, term + DRAIN_DELAY_S + 0.3 - time.monotonic()))
        probe = Answer("probe")  # a new connection once the drain is over, while it finishes
        Client().request(probe, "GET", "/livez")
        try:
            rc = self.server.wait(SHUTDOWN_GRACE_S + 20)
        except subprocess.TimeoutExpired:
            rc = None
        exited = time.monotonic()
        time.sleep(1.0)
        # In flight: written before the signal and not answered by then. All must be answered.
        in_flight = [a for a in self.load.between(term - CLIENT_TIMEOUT_S, term)
                     if a.sent is not None and a.sent < term and a.start + a.latency > term]
        lost = [a for a in in_flight if not answered(a)]
        sc.expect(in_flight, "no request was in flight at the signal")
        sc.expect(not lost, f"{len(lost)} of {len(in_flight)} requests in flight got no answer "
                  f"({code_counts(lost)})")
        slow = [a for a in in_flight
                if a.start + a.latency > term + DRAIN_DELAY_S + SHUTDOWN_GRACE_S + SLACK]
        sc.expect(not slow, f"{len(slow)} requests in flight answered after the grace period")
        sc.expect(draining.status == 503 and alive.status == 200,
                  f"while draining /readyz answered {draining.status or draining.error} (want 503), "
                  f"/livez {alive.status or alive.error} (want 200)")
        # Requests that began while the server drained are served as before (the database is
        # back by then), none answered "the server is stopping".
        during = [a for a in self.load.between(term + 0.4, term + DRAIN_DELAY_S - 0.1)
                  if a.kind != "probe"]
        stopped = [a for a in during if a.status == 503]
        sc.expect(during and not stopped, f"{len(stopped)} of {len(during)} requests that began "
                  f"while the server drained were answered 503 ({code_counts(during)})")
        sc.expect(probe.error == "refused", f"a new connection after the drain was not refused "
                  f"({probe.error or probe.status})")
        # After the exit nothing listens.
        late = self.load.between(exited + 0.1, time.monotonic())
        not_refused = [a for a in late if a.error != "refused"]
        sc.expect(late and not not_refused, f"{len(not_refused)} of {len(late)} requests after "
                  f"the exit were not refused ({code_counts(not_refused)})")
        sc.expect(rc == 0, f"exit status {rc}")
        between = self.load.between(term, exited)
        sc.figures.append(f"in flight {len(in_flight)} answered {len(in_flight) - len(lost)} "
                          f"{code_counts(in_flight)} max {max_latency(in_flight):.2f}s; while "
                          f"draining /readyz {draining.status} and {code_counts(during)}; new "
                          f"connection after it {probe.error or probe.status}; started before the exit "
                          f"{code_counts(between)}; exit {rc} after {exited - term:.2f}s; after "
                          f"exit {code_counts(late)}")
        return sc

    # Writes ------------------------------------------------------------------------------
    def settle_in_doubt(self):
        """A write answered 53 may or may not have been applied; the reader tries it once more,
        now that the database answers. The retry must succeed, and the rows (compared later)
        show whether the write then happened exactly once."""
        sc = Scenario("in-doubt")
        with self.load.lock:
            doubtful = [a for a in self.load.answers
                        if a.kind in ("purchase", "signin") and a.code == UNKNOWN_OUTCOME]
        tokens = dict(self.load.readers)
        details = dict(self.load.rules)
        client = Client()
        retries = []
        for a in doubtful:
            user, item = a.key
            retry = Answer(f"{a.kind}-retry", a.key, phase="in-doubt")
            if a.kind == "purchase":
                client.request(retry, "POST", "/chapter/app/purchase", {"id": item},
                               {"Authorization": f"Bearer {tokens[user]}"})
            else:
                client.request(retry, "POST", "/activity/sign",
                               {"ruleId": item, "rewardDetailId": details[item]},
                               {"Authorization": f"Bearer {tokens[user]}"})
            retries.append(retry)
            self.load.keep(retry)
        client.close()
        bad = [r for r in retries if r.code != 0]
        sc.expect(not bad, f"{len(bad)} retries of in-doubt writes failed ({code_counts(bad)})")
        sc.figures.append(f"writes answered {UNKNOWN_OUTCOME} (outcome unknown) {len(doubtful)}, "
                          f"retried {code_counts(retries)}")
        return sc

    def compare_writes(self):
        sc = Scenario("writes")
        with self.load.lock:
            answers = list(self.load.answers)
        readers = [r[0] for r in self.load.readers]
        ids = ",".join(str(r) for r in readers)
        bought = {(int(u), int(c)) for u, c in self.sql.run(
            f"SELECT user_id, chapter_id FROM user_chapter_purchases WHERE user_id IN ({ids})")}
        signed = {(int(u), int(r)) for u, r in self.sql.run(
            f"SELECT user_id, rule_id FROM user_sign_in_logs WHERE user_id IN ({ids})")}
        for kind, rows in (("purchase", bought), ("signin", signed)):
            tried = [a for a in answers if a.kind == kind]
            # A write of unknown outcome counts by its retry: a purchase that succeeded, a
            # sign-in that paid or found the day already paid; either way the row is there.
            doubtful = {a.key for a in tried if a.code == UNKNOWN_OUTCOME}
            settled = {a.key for a in answers if a.kind == f"{kind}-retry" and a.code == 0}
            tried = [a for a in tried if a.key not in doubtful]
            ok = {a.key for a in tried if a.code == 0 and a.success is True} | settled
            failed = {a.key for a in tried if answered(a) and not (a.code == 0 and a.success)}
            failed |= doubtful - settled
            # Refused connections never carried the request; other requests without an answer
            # may have reached the server.
            refused = {a.key for a in tried if not answered(a) and a.sent is None}
            silent = {a.key for a in tried if not answered(a) and a.sent is not None}
            missing = ok - rows
            present = failed & rows
            unanswered_written = silent & rows
            stray = rows - ok - failed - silent - refused
            sc.expect(not (refused & rows), f"{kind}: {len(refused & rows)} refused but present")
            sc.expect(not missing, f"{kind}: {len(missing)} answered success but missing "
                      f"(e.g. {sorted(missing)[:3]})")
            sc.expect(not present, f"{kind}: {len(present)} answered a failure but present: " +
                      ", ".join(f"{a.key} code {a.code} after {a.latency:.2f}s in {a.phase}"
                                for a in tried if a.key in present)[:400])
            sc.expect(not unanswered_written, f"{kind}: {len(unanswered_written)} without an "
                      f"answer but present")
            sc.expect(not stray, f"{kind}: {len(stray)} rows nobody asked for")
            sc.figures.append(f"{kind} ok {len(ok)} (in doubt, then retried {len(settled)}) "
                              f"failed {len(failed)} refused {len(refused)} "
                              f"unanswered {len(silent)} rows {len(rows)} (missing {len(missing)}, "
                              f"failed-but-present {len(present)});")
        # Balances and ledger rows per reader, from the rows just read.
        rows = self.sql.run(
            "SELECT u.id, u.points, "
            "(SELECT COUNT(*) FROM user_points_logs l WHERE l.user_id = u.id "
            " AND l.change_type = 1), "
            "(SELECT COUNT(*) FROM user_points_logs l WHERE l.user_id = u.id "
            " AND l.change_type = 2 AND l.description <> 'faults balance') "
            f"FROM users u WHERE u.id IN ({ids})")
        balances = {int(u): (int(p), int(spent), int(earned)) for u, p, spent, earned in rows}
        differ = 0
        for user in readers:
            points, spent, earned = balances[user]
            n_bought = sum(1 for u, _ in bought if u == user)
            n_signed = sum(1 for u, _ in signed if u == user)
            expected = INITIAL_POINTS - PRICE * n_bought + REWARD * n_signed
            if points != expected or spent != n_bought or earned != n_signed:
                differ += 1
                sc.broken.append(f"reader {user}: points {points} (expected {expected}), ledger "
                                 f"{spent} purchases / {earned} sign-ins, rows {n_bought} / "
                                 f"{n_signed}")
        sc.figures.append(f"balances differ {differ};")
        audit = subprocess.run([BIN, "ledger-audit"], cwd=ROOT, env=dict(BASE_ENV,
                               APP_CONFIG=self.config), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, check=False, timeout=120)
        last = audit.stdout.strip().splitlines()[-1] if audit.stdout.strip() else "(no output)"
        sc.expect(audit.returncode == 0, f"ledger-audit exit {audit.returncode}: {last}")
        sc.figures.append(f"{last}")
        return sc

    # Driver ------------------------------------------------------------------------------
    def main(self):
        scenarios = [("redis-stopped", self.redis_stopped), ("redis-frozen", self.redis_frozen),
                     ("s3-stopped", self.s3_stopped), ("s3-frozen", self.s3_frozen),
                     ("mysql-killed", self.mysql_killed), ("mysql-frozen", self.mysql_frozen)]
        wanted = {s for s in SCENARIOS.split(",") if s}
        began = time.monotonic()
        try:
            self.start_stack()
            self.write_config()
            self.start_server()
            self.seed()
        except (SetupError, subprocess.SubprocessError, OSError, KeyError) as e:
            print(f"faults: setup failed: {e}", flush=True)
            return 2
        log(f"stack and server up, seeded in {time.monotonic() - began:.1f}s; load running")
        self.load.start()
        self.results.append(self.baseline())
        print(self.results[-1].line(), flush=True)
        for name, run in scenarios:
            if wanted and name not in wanted:
                continue
            if self.server.poll() is not None:
                break
            log(f"scenario {name}")
            self.load.phase = name
            self.results.append(run())
            print(self.results[-1].line(), flush=True)
        if self.server.poll() is None:
            self.results.append(self.settle_in_doubt())
            print(self.results[-1].line(), flush=True)
        if not wanted or "sigterm" in wanted:
            if self.server.poll() is None:
                log("scenario sigterm")
                self.load.phase = "sigterm"
                self.results.append(self.sigterm())
                print(self.results[-1].line(), flush=True)
        self.load.finish()
        if os.environ.get("FAULTS_DUMP"):  # every answer, one JSON object a line, to look into
            with open(os.environ["FAULTS_DUMP"], "w", encoding="utf-8") as f, self.load.lock:
                for a in self.load.answers:
                    f.write(json.dumps({k: getattr(a, k) for k in Answer.__slots__}) + "\n")
        self.results.append(self.compare_writes())
        print(self.results[-1].line(), flush=True)
        broken = [s for s in self.results if s.broken]
        print(f"faults: {len(self.results)} checks, {len(broken)} broken, "
              f"{time.monotonic() - began:.0f}s (server log {self.server_log})", flush=True)
        return 1 if broken else 0

    def cleanup(self):
        for service in ("mysql", "redis", "s3"):
            signal_service(service, signal.SIGCONT)
        if self.load is not None:
            self.load.stop.set()
        if self.server is not None and self.server.poll() is None:
            self.server.kill()
            self.server.wait()
        if os.environ.get("FAULTS_KEEP_STACK") != "1":
            stack("stop", check=False)


def main():
    run = Run()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    try:
        return run.main()
    finally:
        run.cleanup()


if __name__ == "__main__":
    sys.exit(main())
