#!/usr/bin/env python3
"""The production kit in deploy/, checked without running it.

- The Kubernetes manifests and the compose file parse (Debian's python3-yaml) and hold what a
  deploy relies on: /livez and /readyz probes, a grace period longer than server.drainDelay +
  server.shutdownGrace, settings from a ConfigMap (keys the example configuration knows),
  secrets from a Secret (every secret of the example, none of them in the ConfigMap), a
  migration Job, Redis with its append-only file, MariaDB with binary logs.
- The systemd units pass `systemd-analyze verify` and `systemd-analyze security --offline=yes`
  (the exposure level is printed), run as their own user under ProtectSystem=strict and
  NoNewPrivileges, allow the drain before they kill, and raise the open-file limit to what
  server.maxConnections needs. Skipped where systemd-analyze is missing.
- The alert rules pass `promtool check rules` and `promtool test rules`, every alert has a
  test in which it fires, and the example Prometheus configuration passes `promtool check
  config`. Skipped where promtool is missing (scripts/install-deps --ops brings it).

Environment: DEPLOY_BIN (the server binary, for systemd-analyze verify). Exits 1 when a check
fails.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import yaml

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEPLOY = os.path.join(ROOT, "deploy")
failures = []


def check(name, ok, detail=""):
    print(f"  {'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}", flush=True)
    if not ok:
        failures.append(name)


def load_all(path):
    with open(path) as f:
        return [d for d in yaml.safe_load_all(f) if d]


def flatten(tree, prefix=""):
    """Dotted keys of a settings tree, as the server reads them."""
    out = {}
    for key, value in (tree or {}).items():
        name = f"{prefix}.{key}" if prefix else str(key)
        if isinstance(value, dict):
            out.update(flatten(value, name))
        else:
            out[name] = value
    return out


def env_name(key):
    return "APP_" + key.upper().replace(".", "_")


EXAMPLE = flatten(yaml.safe_load(open(os.path.join(ROOT, "config", "config.example.yaml"))))
DRAIN_S = int(EXAMPLE["server.drainDelay"]) + int(EXAMPLE["server.shutdownGrace"])
# The example's secrets: the keys whose value is CHANGE_ME.
SECRETS = {k for k, v in EXAMPLE.items() if v == "CHANGE_ME"}


def kubernetes():
    print("Kubernetes manifests:")
    docs = {}
    for name in sorted(os.listdir(os.path.join(DEPLOY, "kubernetes"))):
        for doc in load_all(os.path.join(DEPLOY, "kubernetes", name)):
            docs[(doc.get("kind"), doc.get("metadata", {}).get("name"))] = doc
    deployment = docs.get(("Deployment", "brimlet"))
    config = docs.get(("ConfigMap", "brimlet-config"))
    secret = docs.get(("Secret", "brimlet-secrets"))
    job = docs.get(("Job", "brimlet-migrate"))
    check("a Deployment, a Service, a ConfigMap, a Secret and a migration Job",
          None not in (deployment, config, secret, job, docs.get(("Service", "brimlet"))),
          ", ".join(f"{k}/{n}" for k, n in sorted(docs, key=str)))
    if None in (deployment, config, secret, job):
        return
    settings = flatten(yaml.safe_load(config["data"]["config.yaml"]))
    unknown = sorted(k for k in settings if k not in EXAMPLE)
    check("the ConfigMap's settings are keys of the example configuration", not unknown,
          f"{len(settings)} settings" + (f"; unknown: {unknown}" if unknown else ""))
    in_file = sorted(SECRETS & set(settings))
    check("no secret in the ConfigMap", not in_file, ", ".join(in_file))
    wanted = {env_name(k) for k in SECRETS if not k.startswith("user.verifyCode")}
    given = set(secret.get("stringData", {}))
    check("the Secret gives every secret of the example as APP_*", wanted <= given,
          f"missing {sorted(wanted - given)}" if wanted - given else f"{len(given)} variables")

    pod = deployment["spec"]["template"]["spec"]
    container = pod["containers"][0]
    probes = (container.get("livenessProbe", {}).get("httpGet", {}).get("path"),
              container.get("readinessProbe", {}).get("httpGet", {}).get("path"))
    check("liveness /livez, readiness /readyz", probes == ("/livez", "/readyz"), str(probes))
    drain = int(settings.get("server.drainDelay", EXAMPLE["server.drainDelay"])) + \
        int(settings.get("server.shutdownGrace", EXAMPLE["server.shutdownGrace"]))
    grace = pod.get("terminationGracePeriodSeconds", 30)
    check("terminationGracePeriodSeconds above drainDelay + shutdownGrace", grace > drain,
          f"{grace} s against {drain} s")

    def wiring(spec):
        c = spec["containers"][0]
        mounts = {m["mountPath"]: m for m in c.get("volumeMounts", [])}
        volumes = {v["name"]: v for v in spec.get("volumes", [])}
        mount = mounts.get("/etc/brimlet/config.yaml", {})
        from_map = volumes.get(mount.get("name"), {}).get("configMap", {}).get("name")
        from_secret = [e.get("secretRef", {}).get("name") for e in c.get("envFrom", [])]
        return from_map == "brimlet-config" and "brimlet-secrets" in from_secret
    check("the pods read the ConfigMap as /etc/brimlet/config.yaml and the Secret as APP_*",
          wiring(pod))
    user = pod.get("securityContext", {}).get("runAsUser")
    check("the pods run as the image's user, not root", user == 10001 and
          pod["securityContext"].get("runAsNonRoot") is True, f"runAsUser {user}")
    job_spec = job["spec"]["template"]["spec"]
    check("the Job runs `brimlet migrate` with the same settings",
          job_spec["containers"][0].get("args", [None])[0] == "migrate" and wiring(job_spec),
          str(job_spec["containers"][0].get("args")))


def compose():
    print("compose file:")
    doc = load_all(os.path.join(DEPLOY, "compose", "compose.yaml"))[0]
    services = doc.get("services", {})
    check("MariaDB, Redis, S3, the migrations, the servers and nginx",
          {"mariadb", "redis", "s3", "migrate", "brimlet", "nginx"} <= set(services), ", ".join(services))
    redis = " ".join(services.get("redis", {}).get("command", []))
    check("Redis keeps an append-only file", "--appendonly yes" in redis and "--appendfsync everysec" in redis,
          redis)
    check("MariaDB writes binary logs", any(a.startswith("--log-bin") for a in services["mariadb"]["command"]))
    server = services.get("brimlet", {})
    depends = server.get("depends_on", {})
    check("the servers start after the migrations succeeded",
          depends.get("migrate", {}).get("condition") == "service_completed_successfully")
    grace = server.get("stop_grace_period", "10s")
    check("stop_grace_period above drainDelay + shutdownGrace", int(grace.rstrip("s")) > DRAIN_S,
          f"{grace} against {DRAIN_S} s")
    check("the migration service runs `migrate`", services["migrate"].get("command") == ["migrate"])
    env_keys = set(server.get("environment", {}))
    unknown = sorted(k for k in env_keys if k not in {env_name(e) for e in EXAMPLE})
    check("the servers' APP_* variables name keys of the example", not unknown, ", ".join(unknown))


def unit_value(text, key):
    values = re.findall(rf"^{key}=(.*)$", text, re.M)
    return values[-1].strip() if values else None


def systemd():
    print("systemd units:")
    analyze = shutil.which("systemd-analyze")
    unit_dir = os.path.join(DEPLOY, "systemd")
    text = open(os.path.join(unit_dir, "brimlet.service")).read()
    for key, want in [("User", "brimlet"), ("ProtectSystem", "strict"), ("NoNewPrivileges", "yes"),
                      ("Restart", "on-failure")]:
        check(f"{key}={want}", unit_value(text, key) == want, str(unit_value(text, key)))
    stop = unit_value(text, "TimeoutStopSec")
    check("TimeoutStopSec above drainDelay + shutdownGrace", stop is not None and int(stop) > DRAIN_S,
          f"{stop} s against {DRAIN_S} s")
    files = unit_value(text, "LimitNOFILE")
    # The server keeps 3/4 of the open-file limit for connections.
    check("LimitNOFILE lets server.maxConnections be reached", files is not None and
          int(files) * 3 // 4 >= int(EXAMPLE["server.maxConnections"]),
          f"{files} files, 3/4 of them {int(files) * 3 // 4 if files else '?'} connections, "
          f"maxConnections {EXAMPLE['server.maxConnections']}")
    if analyze is None:
        print("  skip systemd-analyze: not installed")
        return
    binary = os.environ.get("DEPLOY_BIN", os.path.join(ROOT, "build", "brimlet"))
    with tempfile.TemporaryDirectory() as scratch:
        # verify wants the programs the units name: the layout under a folder of its own.
        prefix = os.path.join(scratch, "opt", "brimlet")
        os.makedirs(os.path.join(prefix, "bin"))
        if os.path.exists(binary):
            os.symlink(binary, os.path.join(prefix, "bin", "brimlet"))
        else:
            with open(os.path.join(prefix, "bin", "brimlet"), "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(os.path.join(prefix, "bin", "brimlet"), 0o755)
        for name in ("brimlet.service", "brimlet-migrate.service"):
            unit = os.path.join(scratch, name)
            with open(unit, "w") as f:
                f.write(open(os.path.join(unit_dir, name)).read().replace("/opt/brimlet", prefix))
            verify = subprocess.run([analyze, "verify", unit], capture_output=True, text=True)
            problems = [l for l in (verify.stdout + verify.stderr).splitlines()
                        if name in l or "Unknown" in l or "ignoring" in l.lower()]
            check(f"systemd-analyze verify {name}", verify.returncode == 0 and not problems,
                  "; ".join(problems)[:300])
            security = subprocess.run([analyze, "security", "--offline=yes", "--no-pager", unit],
                                      capture_output=True, text=True)
            level = re.search(r"Overall exposure level for \S+: ([0-9.]+) (\S+)", security.stdout)
            check(f"systemd-analyze security {name}: exposure at most 2.0",
                  level is not None and float(level.group(1)) <= 2.0,
                  f"{level.group(1)} {level.group(2)}" if level else security.stderr.strip()[-200:])


def prometheus():
    print("Prometheus rules:")
    promtool = shutil.which("promtool")
    rules_dir = os.path.join(DEPLOY, "prometheus")
    rules = load_all(os.path.join(rules_dir, "rules.yml"))[0]
    tests = load_all(os.path.join(rules_dir, "rules_test.yml"))[0]
    alerts = {r["alert"] for g in rules["groups"] for r in g["rules"] if "alert" in r}
    fired = {t["alertname"] for group in tests["tests"] for t in group.get("alert_rule_test", [])
             if t.get("exp_alerts")}
    check("every alert has a test in which it fires", alerts <= fired,
          f"{len(alerts)} alerts" + (f"; untested: {sorted(alerts - fired)}" if alerts - fired else ""))
    if promtool is None:
        print("  skip promtool: not installed (scripts/install-deps --ops)")
        return
    for args, name in [(["check", "rules", "rules.yml"], "promtool check rules"),
                       (["test", "rules", "rules_test.yml"], "promtool test rules"),
                       (["check", "config", "prometheus.yml"], "promtool check config")]:
        done = subprocess.run([promtool, *args], cwd=rules_dir, capture_output=True, text=True)
        check(name, done.returncode == 0, (done.stdout + done.stderr).strip().splitlines()[-1]
              if done.returncode == 0 else (done.stdout + done.stderr).strip()[-600:])


def main():
    kubernetes()
    compose()
    systemd()
    prometheus()
    print(f"deploy: {len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
