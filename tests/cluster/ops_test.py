#!/usr/bin/env python3
"""What an operator relies on, on the cluster stack (scripts/cluster-test runs this after
cluster_test.py; standard library only).

1. Prometheus (Debian's) with deploy/prometheus/rules.yml scrapes the three servers every
   second: all three targets are up, the recording rules evaluate, and when a server is stopped
   BrimletNotReady fires for it (after its 30 s) while BrimletNoServerReady stays quiet.
2. Both Redis nodes (primary and replica) killed with SIGKILL and started again: a logged-out
   token and a deleted account's token stay refused through every server, a live token works,
   and every server's book list answers the database's total.
3. The write stall of a killed Galera node: purchases under load through the two servers whose
   nodes stay, node 2 killed with SIGKILL; the longest time without a completed purchase is
   measured with the stack's timeouts (CLUSTER_GALERA_TIMEOUTS, fast by default: at most 2 s),
   then, after a rolling restart onto Galera's own timeouts, again, for comparison.

Environment: that of cluster_test.py (scripts/stack env of the cluster stack), BRIMLET_ROOT,
OPS_PROMETHEUS_PORT (default CLUSTER_BASE + 90), OPS_STALL_DEFAULTS (1: also measure with
Galera's defaults, the default). Prints one line per check and exits 1 when any check fails.
"""

import http.client
import json
import os
import shlex
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

ROOT = os.environ.get("BRIMLET_ROOT", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
URL = urllib.parse.urlsplit(os.environ["CLUSTER_URL"])
SERVER_PORTS = [int(p) for p in os.environ["CLUSTER_SERVER_PORTS"].split()]
SOCKETS = os.environ["CLUSTER_NODE_SOCKETS"].split()
CLUSTER_DIR = os.environ["CLUSTER_DIR"]
CLUSTER_BASE = int(os.environ["CLUSTER_BASE"])
DB = os.environ["MYSQL_DB"]
REDIS_PIDFILES = os.environ.get("CLUSTER_REDIS_PIDFILES", "").split()
PROMETHEUS_PORT = int(os.environ.get("OPS_PROMETHEUS_PORT", CLUSTER_BASE + 90))
STALL_GOAL_S = 2.0
PASSWORD = "Operator#123"
RUN = str(int(time.time()))  # the seed's names of this run (the test may run again on a stack)

failures = []


def check(name, ok, detail=""):
    print(f"  {'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}", flush=True)
    if not ok:
        failures.append(name)


def sql(query, node=1):
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--host=localhost", f"--socket={SOCKETS[node - 1]}", "-uroot",
         "--batch", "--skip-column-names", DB, "-e", "SET SESSION wsrep_sync_wait = 1; " + query],
        check=True, capture_output=True, text=True, timeout=60).stdout
    return [line.split("\t") for line in out.splitlines()]


def stack(*args, **env):
    """scripts/stack on the cluster stack; its exit status."""
    full = dict(os.environ, STACK_NAME="cluster", STACK_DIR=CLUSTER_DIR, CLUSTER_BASE=str(CLUSTER_BASE))
    full.update(env)
    done = subprocess.run(["bash", f"{ROOT}/scripts/stack", *args], env=full, capture_output=True, text=True)
    if done.returncode != 0:
        print("    " + done.stderr.strip().replace("\n", "\n    ")[-800:], flush=True)
    return done.returncode


class Client:
    """A keep-alive connection to one server (or nginx)."""

    def __init__(self, port=None):
        self.port = port or URL.port
        self.conn = None

    def call(self, method, path, body=None, token=None, timeout=20):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        for attempt in range(2):
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
                self.conn.request(method, path, json.dumps(body) if body is not None else None, headers)
                res = self.conn.getresponse()
                text = res.read().decode("utf-8", "replace")
                try:
                    return json.loads(text) if res.status == 200 else {"code": f"http{res.status}"}
                except ValueError:
                    return {"code": f"http{res.status}"}
            except (OSError, http.client.HTTPException) as e:
                if self.conn is not None:
                    self.conn.close()
                self.conn = None
                if attempt == 1:
                    return {"code": type(e).__name__}
        return {"code": "none"}


def seed():
    """Readers with large balances (their ledger rows too), an author and a book of many locked
    chapters at 1 point; answers the readers' tokens (one per reader), the chapter ids and an
    administrator-free token pair for the revocation checks."""
    client = Client()
    res = client.call("POST", "/user/register",
                      {"email": f"ops0-{RUN}@ops.test", "password": PASSWORD, "password2": PASSWORD})
    if res.get("code") != 0:
        raise SystemExit(f"ops test: registration failed: {res}")
    sql(f"""
      INSERT INTO users (username, password_hash, email, points, created_at, updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 14)
        SELECT CONCAT('ops', n, '-{RUN}'), (SELECT password_hash FROM users WHERE email = 'ops0-{RUN}@ops.test'),
               CONCAT('ops', n, '-{RUN}@ops.test'), 1000000, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
      INSERT INTO user_points_logs (user_id, change_type, points_change, description, created_at)
        SELECT id, 2, points, 'seed balance', UTC_TIMESTAMP() FROM users
        WHERE email LIKE 'ops%-{RUN}@ops.test' AND points > 0;
      INSERT INTO categories (name, channel, created_at, updated_at)
        VALUES ('ops category {RUN}', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP());
      INSERT INTO authors (user_id, pen_name, status, created_at, updated_at)
        SELECT id, 'ops author {RUN}', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM users WHERE email = 'ops0-{RUN}@ops.test';
      INSERT INTO books (author_id, category_id, title, status, created_at, updated_at)
        SELECT (SELECT id FROM authors WHERE pen_name = 'ops author {RUN}'), (SELECT id FROM categories WHERE name = 'ops category {RUN}'),
               'ops book {RUN}', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP();
      SET SESSION max_recursive_iterations = 100000;
      INSERT INTO chapters (book_id, title, content, sort, is_locked, required_score, created_at, updated_at)
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 60000)
        SELECT (SELECT MAX(id) FROM books WHERE title = 'ops book {RUN}'), CONCAT('ops chapter ', n), 'text',
               n, 1, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP() FROM s;
    """)
    tokens = {}
    for n in range(1, 15):
        for _ in range(20):
            res = client.call("POST", "/user/login", {"email": f"ops{n}-{RUN}@ops.test", "password": PASSWORD})
            if res.get("code") != "http503":
                break
            time.sleep(0.2)
        token = (res.get("data") or {}).get("token")
        if not token:
            raise SystemExit(f"ops test: login of ops{n} failed: {res}")
        tokens[n] = token
    chapters = [int(r[0]) for r in sql(
        f"SELECT id FROM chapters WHERE book_id = (SELECT MAX(id) FROM books WHERE title = 'ops book {RUN}') ORDER BY id")]
    return tokens, chapters


# --- 1. Prometheus ------------------------------------------------------------------------------

class Prometheus:
    def __init__(self):
        self.dir = f"{CLUSTER_DIR}/prometheus"
        os.makedirs(f"{self.dir}/data", exist_ok=True)
        targets = ", ".join(f'"127.0.0.1:{p}"' for p in SERVER_PORTS)
        with open(f"{self.dir}/prometheus.yml", "w") as f:
            f.write(f"""# Written by tests/cluster/ops_test.py: the cluster stack's servers, every second.
global: {{scrape_interval: 1s, evaluation_interval: 1s, scrape_timeout: 900ms}}
rule_files: ["{ROOT}/deploy/prometheus/rules.yml"]
scrape_configs:
  - job_name: brimlet
    static_configs: [{{targets: [{targets}]}}]
""")
        self.log = open(f"{self.dir}/prometheus.log", "w")
        self.process = subprocess.Popen(
            ["prometheus", f"--config.file={self.dir}/prometheus.yml", f"--storage.tsdb.path={self.dir}/data",
             f"--web.listen-address=127.0.0.1:{PROMETHEUS_PORT}", "--storage.tsdb.retention.time=1d"],
            stdout=self.log, stderr=subprocess.STDOUT)

    def api(self, path, **query):
        url = f"http://127.0.0.1:{PROMETHEUS_PORT}/api/v1/{path}"
        if query:
            url += "?" + urllib.parse.urlencode(query)
        try:
            with urllib.request.urlopen(url, timeout=5) as res:
                return json.loads(res.read())["data"]
        except (OSError, ValueError, KeyError):
            return None

    def query(self, expr):
        data = self.api("query", query=expr)
        return data["result"] if data else []

    def alerts(self, name):
        data = self.api("alerts") or {"alerts": []}
        return [a for a in data["alerts"] if a["labels"].get("alertname") == name]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()


def wait(what, seconds, step=0.5):
    """Polls `what` until it answers something true; answers it (or the last false answer)."""
    end = time.monotonic() + seconds
    answer = what()
    while not answer and time.monotonic() < end:
        time.sleep(step)
        answer = what()
    return answer


def prometheus_checks():
    print("Prometheus scraping the servers, with the alert rules:")
    prom = Prometheus()
    try:
        def all_up():
            data = prom.api("targets")
            targets = (data or {}).get("activeTargets", [])
            return len(targets) == len(SERVER_PORTS) and all(t["health"] == "up" for t in targets) and targets
        targets = wait(all_up, 60)
        check("all three servers scraped", bool(targets),
              ", ".join(f"{t['labels']['instance']} {t['health']}" for t in (targets or [])) or "no targets")
        ready = wait(lambda: len(prom.query("brimlet_ready == 1")) == len(SERVER_PORTS), 10)
        check("brimlet_ready 1 on every server", bool(ready))
        rate = wait(lambda: prom.query("job:http_requests:rate5m"), 15)
        check("the recording rules evaluate", bool(rate),
              f"job:http_requests:rate5m {float(rate[0]['value'][1]):.1f}/s" if rate else "no sample")

        victim = 3
        pidfile = f"{CLUSTER_DIR}/servers/server{victim}/brimlet.pid"
        with open(pidfile) as f:
            pid = int(f.read().strip())
        instance = f"127.0.0.1:{SERVER_PORTS[victim - 1]}"
        stopped_at = time.monotonic()
        os.kill(pid, signal.SIGINT)  # stopped, not drained
        print(f"  server {victim} stopped (SIGINT)", flush=True)

        def firing():
            return [a for a in prom.alerts("BrimletNotReady")
                    if a["state"] == "firing" and a["labels"].get("instance") == instance]
        fired = wait(firing, 90)
        fired_after = time.monotonic() - stopped_at
        others = [a["labels"].get("instance") for a in prom.alerts("BrimletNotReady")
                  if a["labels"].get("instance") != instance]
        check(f"BrimletNotReady fires for server {victim}", bool(fired) and not others,
              f"firing {fired_after:.1f} s after the stop (the rule waits 30 s)" if fired else
              f"not firing after {fired_after:.0f} s; others {others}")
        check("BrimletNoServerReady stays quiet", not prom.alerts("BrimletNoServerReady"))
        started = stack("cluster")
        resolved = wait(lambda: not firing() and len(prom.query("brimlet_ready == 1")) == len(SERVER_PORTS), 30)
        check(f"server {victim} back: the alert resolves", started == 0 and bool(resolved))
    finally:
        prom.stop()


# --- 2. Both Redis nodes killed ------------------------------------------------------------------

def redis_restart(tokens):
    print("both Redis nodes (primary and replica) killed and started again:")
    client = Client()
    out, kept = tokens[13], tokens[14]
    check("a reader logs out", client.call("POST", "/user/logout", {}, out).get("code") == 0)
    # A second sign-in of ops12, whose account is then deleted.
    gone = tokens[12]
    check("a reader deletes the account", client.call("POST", "/user/delete", {"password": PASSWORD}, gone).get("code") == 0)
    time.sleep(0.2)
    pids = []
    for pidfile in REDIS_PIDFILES:
        with open(pidfile) as f:
            pids.append(int(f.read().strip()))
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    killed_at = time.monotonic()
    started = stack("cluster")
    print(f"  killed {len(pids)} Redis nodes; the stack started them again in {time.monotonic() - killed_at:.1f} s",
          flush=True)
    check("the stack started both again", started == 0)

    def answers(token):
        return [Client(p).call("GET", "/user/info", token=token).get("code") for p in SERVER_PORTS]
    # The servers' connections find the primary again (through the Sentinels) within seconds.
    wait(lambda: answers(kept) == [0] * len(SERVER_PORTS), 20)
    check("a live token works on every server", answers(kept) == [0] * len(SERVER_PORTS), str(answers(kept)))
    check("the logged-out token stays refused on every server", answers(out) == [3] * len(SERVER_PORTS),
          str(answers(out)))
    check("the deleted account's token stays refused on every server", answers(gone) == [3] * len(SERVER_PORTS),
          str(answers(gone)))
    live = int(sql("SELECT COUNT(*) FROM books WHERE deleted_at IS NULL")[0][0])
    totals = [(Client(p).call("GET", "/book/app/list?page=1&size=1").get("data") or {}).get("total")
              for p in SERVER_PORTS]
    check("every server's book list answers the database's total", totals == [live] * len(SERVER_PORTS),
          f"{totals} against {live}")


# --- 3. The write stall of a killed node ----------------------------------------------------------

def node_pid(node):
    with open(f"{CLUSTER_DIR}/galera/node{node}/mysqld.pid") as f:
        return int(f.read().strip())


def suspicions(node):
    """Lines of a node's log in which it suspected another (a false one, without a kill)."""
    try:
        with open(f"{CLUSTER_DIR}/galera/node{node}/err.log", errors="replace") as f:
            return sum(1 for line in f if "suspecting node" in line)
    except OSError:
        return 0


def stall(tokens, chapters, label, offset):
    """Purchases through servers 1 and 3 while node 2 is killed; answers the longest time with
    no purchase completed after the kill, and prints the timeline."""
    victim = 2
    workers = 8
    ports = [SERVER_PORTS[0], SERVER_PORTS[2]]
    per = 2500
    done = []  # (time, ok)
    lock = threading.Lock()
    stop = threading.Event()
    start = time.monotonic()

    def load(w):
        client = Client(ports[w % 2])
        token = tokens[w + 1]
        for chapter in chapters[offset + w * per:offset + (w + 1) * per]:
            if stop.is_set():
                break
            code = client.call("POST", "/chapter/app/purchase", {"id": chapter}, token, timeout=30).get("code")
            with lock:
                done.append((time.monotonic() - start, code == 0))

    quiet = suspicions(1)
    threads = [threading.Thread(target=load, args=(w,)) for w in range(workers)]
    for t in threads:
        t.start()
    time.sleep(3)
    before = suspicions(1) - quiet
    killed_at = time.monotonic() - start
    os.kill(node_pid(victim), signal.SIGKILL)
    time.sleep(10)
    stop.set()
    for t in threads:
        t.join()
    ended_at = time.monotonic() - start
    ok_times = sorted(t for t, ok in done if ok)
    # The longest time without a completed purchase from the last one before the kill on (to
    # the end of the run when none completed after it).
    longest, gap_at = 0.0, killed_at
    previous = max([t for t in ok_times if t < killed_at], default=killed_at)
    for t in [t for t in ok_times if t >= killed_at] + [ended_at]:
        if t - previous > longest:
            longest, gap_at = t - previous, previous
        previous = t
    normal = max((b - a for a, b in zip(ok_times, ok_times[1:]) if b < killed_at and a > 1), default=0)
    failed = sum(1 for _, ok in done if not ok)
    print(f"  {label}: {len(ok_times)} purchases, {failed} failed; node {victim} killed at {killed_at:.2f} s; "
          f"no purchase completed from {gap_at:.2f} s to {gap_at + longest:.2f} s; longest gap before the kill "
          f"{normal * 1000:.0f} ms", flush=True)
    line = []
    for i in range(int((killed_at - 1) * 10), int((killed_at + 7) * 10)):
        n = sum(1 for t in ok_times if i / 10 <= t < (i + 1) / 10)
        line.append(f"{n:3d}")
    print(f"    purchases per 100 ms from {killed_at - 1:.1f} s (kill at +1.0 s):")
    for i in range(0, len(line), 20):
        print("     " + " ".join(line[i:i + 20]))
    restarted = stack("node", str(victim), "start")
    check(f"node {victim} rejoined", restarted == 0)
    return longest, before


def stall_checks(tokens, chapters):
    print("the write stall when a Galera node is killed:")
    size = sql("SHOW STATUS LIKE 'wsrep_cluster_size'")[0][1]
    check("cluster size 3 before", size == "3", size)
    setting = os.environ.get("CLUSTER_GALERA_TIMEOUTS", "fast")
    fast, suspected = stall(tokens, chapters, f"the stack's timeouts ({setting})", 0)
    check(f"writes stop for at most {STALL_GOAL_S:g} s with the stack's timeouts", fast <= STALL_GOAL_S,
          f"{fast:.2f} s")
    check("no false suspicion under load before the kill", suspected == 0,
          f"{suspected} 'suspecting node' lines on node 1 in the 3 s of load")
    if os.environ.get("OPS_STALL_DEFAULTS", "1") != "1":
        return
    # A rolling restart onto Galera's own timeouts, then the same kill for comparison.
    began = time.monotonic()
    for node in (1, 2, 3):
        if stack("node", str(node), "stop") != 0 or stack("node", str(node), "start",
                                                         CLUSTER_GALERA_TIMEOUTS="default") != 0:
            check(f"node {node} restarted with Galera's defaults", False)
            return
    wait(lambda: all(Client(p).call("GET", "/system/version").get("code") == 0 for p in SERVER_PORTS), 20)
    print(f"  rolling restart onto Galera's default timeouts in {time.monotonic() - began:.1f} s", flush=True)
    slow, _ = stall(tokens, chapters, "Galera's default timeouts", 8 * 2500)
    print(f"  stall: {fast:.2f} s with the stack's timeouts against {slow:.2f} s with Galera's defaults", flush=True)


def main():
    began = time.monotonic()
    tokens, chapters = seed()
    print(f"ops test: seeded {len(tokens)} readers, {len(chapters)} chapters ({time.monotonic() - began:.1f} s)",
          flush=True)
    only = os.environ.get("OPS_ONLY", "prometheus,redis,stall").split(",")
    if "prometheus" in only:
        prometheus_checks()
    if "redis" in only:
        redis_restart(tokens)
    if "stall" in only:
        stall_checks(tokens, chapters)
    print(f"ops test: {len(failures)} failed checks ({time.monotonic() - began:.1f} s)")
    if failures:
        print("failed: " + "; ".join(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
