#!/usr/bin/python3
"""Hostile and normal clients of bench/abuse.sh (Python standard library only).

Every command prints one line of `key=value` figures. The normal client (`probe`) opens a fresh
connection for every request, as a new app user would, so that it meets the connection limit
and the listen backlog as well as the workers.

  probe URL_PATH SECONDS PORT...             GET every 100 ms, round robin over the ports
  hold MODE COUNT SECONDS PORT               COUNT connections that are idle, or send their
                                             headers (MODE slow-headers) or body (slow-body)
                                             one byte a second, or a 2 MiB body 64 KiB at a
                                             time (big-body), or stay idle and are opened
                                             again at once whenever the server closes one
                                             (reconnect), or send all but 10 bytes of a body
                                             of 2 MiB - 1 and wait, opened again when closed
                                             (held-body), or ask for ABUSE_PATH with a 4 KiB
                                             receive buffer and never read (unread), for
                                             SECONDS
  uploads COUNT BYTES PORT                   COUNT clients at once, each from another address,
                                             POST a body of BYTES; tallies the answers
  mailed-code ADDRESS [AFTER]                the one-time code of the newest message to ADDRESS
                                             in the mail sink's MAIL_DIR (waits for more than
                                             AFTER messages to it)
  mails ADDRESS                              how many messages to ADDRESS the sink holds
  totp SECRET                                the current code of an authenticator app

ABUSE_FROM (see source_address) picks the client addresses of flood, burst, hold and probe.
A token in ABUSE_TOKEN goes with every request of burst (Authorization: Bearer).
  flood PATH BODIES_FILE CONCURRENCY SECONDS PORT...
                                             POST the bodies (one JSON per line, cycled) from
                                             CONCURRENCY clients; tallies status and code
  burst PATH BODIES_FILE CONCURRENCY PORT...  each body once, CONCURRENCY at a time; tallies
"""
import asyncio
import json
import os
import re
import socket
import sys
import time

HOST = "127.0.0.1"
CODE = re.compile(rb'"code":(-?\d+)')


def source_address(n):
    """The client address of the n-th request of a flood or burst: ABUSE_FROM=spread gives
    every request another loopback address (127.0.x.y), ABUSE_FROM=ADDRESS one address; unset,
    the system's choice (127.0.0.1)."""
    mode = os.environ.get("ABUSE_FROM", "")
    if mode == "spread":
        return (f"127.0.{n // 250 % 250 + 1}.{n % 250 + 1}", 0)
    if mode.startswith("spread:"):  # spread:K: K addresses 127.1.0.1 .. 127.1.0.K, in turn
        return (f"127.1.0.{n % int(mode[7:]) + 1}", 0)
    return (mode, 0) if mode else None


async def exchange(port, raw, timeout, local=None):
    """One request on a fresh connection: (status, body) or raises on timeout/failure."""
    reader, writer = await asyncio.wait_for(
        asyncio.open_connection(HOST, port, local_addr=local), timeout)
    try:
        writer.write(raw)
        await writer.drain()
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)
        status = int(head.split(b" ", 2)[1])
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        body = await asyncio.wait_for(reader.readexactly(length), timeout) if length else b""
        return status, body
    finally:
        writer.close()


def get(path):
    return f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\nConnection: close\r\n\r\n".encode()


def post(path, body):
    data = body.encode()
    token = os.environ.get("ABUSE_TOKEN", "")
    auth = f"Authorization: Bearer {token}\r\n" if token else ""
    return (f"POST {path} HTTP/1.1\r\nHost: {HOST}\r\nContent-Type: application/json\r\n{auth}"
            f"Content-Length: {len(data)}\r\nConnection: close\r\n\r\n").encode() + data


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


async def probe(path, seconds, ports):
    """A normal client: one request every 100 ms (each waits at most 10 s)."""
    latencies, failures, bad = [], 0, 0
    end = time.monotonic() + seconds
    i = 0
    pending = set()

    async def one(port, n):
        nonlocal failures, bad
        start = time.monotonic()
        try:
            status, body = await exchange(port, get(path), 10, source_address(n))
            if status != 200 or CODE.search(body) is None or CODE.search(body).group(1) != b"0":
                bad += 1
            latencies.append((time.monotonic() - start) * 1000)
        except Exception:  # timed out, refused or reset: no answer
            failures += 1

    while time.monotonic() < end:
        pending.add(asyncio.ensure_future(one(ports[i % len(ports)], i)))
        i += 1
        await asyncio.sleep(0.1)
    await asyncio.gather(*pending)
    print(f"probe_requests={i} probe_answered={len(latencies)} probe_unanswered={failures} "
          f"probe_not_code0={bad} probe_p50_ms={percentile(latencies, 50):.1f} "
          f"probe_p99_ms={percentile(latencies, 99):.1f} "
          f"probe_max_ms={max(latencies) if latencies else float('nan'):.1f}")


async def hold(mode, count, seconds, port):
    """COUNT hostile connections for SECONDS; prints how many were opened and how many the
    server closed before the end."""
    opened, closed_by_server, refused = 0, 0, 0
    stop = time.monotonic() + seconds
    if mode == "slow-headers":
        payload = (b"GET /category HTTP/1.1\r\nHost: x\r\n" + b"X-Slow: " + b"a" * 4096)
    elif mode == "slow-body":
        payload = (b"POST /user/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   b"Content-Length: 100000\r\n\r\n" + b" " * 100000)
    elif mode == "big-body":
        payload = (b"POST /user/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   b"Content-Length: 2097152\r\n\r\n" + b" " * 2097152)
    elif mode == "held-body":
        payload = (b"POST /user/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   b"Content-Length: 2097151\r\n\r\n" + b" " * (2097151 - 10))
    elif mode == "unread":
        path = os.environ.get("ABUSE_PATH", "/book/app/list?page=1&size=1000")
        payload = f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode()
    else:
        payload = b""
    step = {"big-body": 65536, "held-body": 1 << 22, "unread": 1 << 22}.get(mode, 1)
    pause = 0.2 if mode == "big-body" else 1.0

    async def once(n):
        """One connection until the end, or until the server closes it (then True)."""
        nonlocal opened, closed_by_server, refused
        try:
            if mode == "unread":
                # A client that takes little at a time: a small receive buffer, set before it
                # connects, and nothing read.
                sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                sock.setblocking(False)
                local = source_address(n)
                if local:
                    sock.bind(local)
                await asyncio.wait_for(asyncio.get_running_loop().sock_connect(sock, (HOST, port)), 30)
                reader, writer = await asyncio.open_connection(sock=sock, limit=4096)
            else:
                reader, writer = await asyncio.wait_for(
                    asyncio.open_connection(HOST, port, local_addr=source_address(n)), 30)
        except Exception:
            refused += 1
            await asyncio.sleep(0.01)
            return True
        opened += 1
        try:
            sent = 0
            if mode in ("slow-body", "big-body"):  # the headers at once, then the body
                header_end = payload.index(b"\r\n\r\n") + 4
                writer.write(payload[:header_end])
                sent = header_end
            while time.monotonic() < stop:
                if payload and sent < len(payload):
                    writer.write(payload[sent:sent + step])
                    sent += step
                    await writer.drain()
                if mode == "unread":
                    # Never reads (the stream stops taking bytes once its small buffer is full).
                    await asyncio.sleep(pause)
                    continue
                try:
                    data = await asyncio.wait_for(reader.read(4096), pause)
                    if data == b"":
                        closed_by_server += 1
                        return True
                except asyncio.TimeoutError:
                    pass
            return False
        except (ConnectionError, OSError):
            closed_by_server += 1
            return True
        finally:
            writer.close()

    async def one(n):
        # A reconnecting client opens a new connection as soon as one is closed or refused.
        while await once(n) and mode in ("reconnect", "held-body") and time.monotonic() < stop:
            pass

    # Opened in bursts of 200 so that the listen backlog is not the first thing to overflow.
    tasks = []
    for start in range(0, count, 200):
        tasks += [asyncio.ensure_future(one(start + i)) for i in range(min(200, count - start))]
        await asyncio.sleep(0.05)
    await asyncio.gather(*tasks)
    print(f"hostile_mode={mode} hostile_connections={count} hostile_opened={opened} "
          f"hostile_not_connected={refused} hostile_closed_by_server={closed_by_server}")


def tally_line(prefix, tally, seconds=None):
    parts = [f"{prefix}_sent={sum(tally.values())}"]
    for key in sorted(tally):
        parts.append(f"{prefix}_{key}={tally[key]}")
    if seconds:
        parts.append(f"{prefix}_per_s={sum(tally.values()) / seconds:.1f}")
    print(" ".join(parts))


# The message of a refusal by a rate limit (code 3), in either language of the catalogue.
REFUSED = ("too_many_requests", "Too many requests", "请求过于频繁")


def classify(status, body):
    if status != 200:
        return f"http{status}"
    try:
        answer = json.loads(body)
    except ValueError:
        return "codenone"
    text = str(answer.get("message", "")) if isinstance(answer, dict) else ""
    if any(refused in text for refused in REFUSED):
        return "too_many_requests"
    code = answer.get("code") if isinstance(answer, dict) else None
    return f"code{code if code is not None else 'none'}"


async def flood(path, bodies, concurrency, seconds, ports):
    tally = {}
    end = time.monotonic() + seconds
    counter = 0

    async def client(n):
        nonlocal counter
        while time.monotonic() < end:
            body = bodies[counter % len(bodies)]
            port = ports[counter % len(ports)]
            counter += 1
            try:
                kind = classify(*await exchange(port, post(path, body), 10,
                                                source_address(counter)))
            except Exception:
                kind = "unanswered"
            tally[kind] = tally.get(kind, 0) + 1

    await asyncio.gather(*(client(n) for n in range(concurrency)))
    tally_line("flood", tally, seconds)


async def burst(path, bodies, concurrency, ports):
    tally = {}
    gate = asyncio.Semaphore(concurrency)

    async def one(i, body):
        async with gate:
            try:
                kind = classify(*await exchange(ports[i % len(ports)], post(path, body), 10,
                                                source_address(i)))
            except Exception:
                kind = "unanswered"
            tally[kind] = tally.get(kind, 0) + 1

    await asyncio.gather(*(one(i, b) for i, b in enumerate(bodies)))
    tally_line("burst", tally)


async def uploads(count, size, port):
    """COUNT clients at once, each from an address of its own (ABUSE_FROM=spread), POST a body
    of SIZE bytes (a JSON text) and tally the answers: what a normal client's upload meets."""
    tally = {}
    body = '{"email":"' + "u" * max(0, size - 30) + '@x.test"}'

    async def one(i):
        try:
            kind = classify(*await exchange(port, post("/user/login", body), 30, source_address(i)))
        except Exception:
            kind = "unanswered"
        tally[kind] = tally.get(kind, 0) + 1

    await asyncio.gather(*(one(i) for i in range(count)))
    tally_line("uploads", tally)


def messages_to(address):
    folder = os.environ.get("MAIL_DIR", "")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".eml")) if folder else []
    texts = []
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if f"X-Envelope-To: {address}" in text:
            texts.append(text)
    return texts


def mailed_code(address, after):
    """The code of the newest message to `address` once more than `after` arrived (10 s at
    most): eight symbols of the codes' alphabet, or six digits (older servers)."""
    end = time.monotonic() + 10
    while time.monotonic() < end:
        texts = messages_to(address)
        if len(texts) > after:
            body = texts[-1].split("\r\n\r\n", 1)[-1]
            found = re.search(r"(?<![0-9A-Za-z])([2-9A-HJ-NP-Z]{8}|[0-9]{6})(?![0-9A-Za-z])", body)
            print(found.group(1) if found else "none")
            return
        time.sleep(0.1)
    print("none")


def totp(secret):
    import base64
    import hashlib
    import hmac
    step = int(time.time() // 30)
    mac = hmac.new(base64.b32decode(secret), step.to_bytes(8, "big"), hashlib.sha1).digest()
    offset = mac[-1] & 15
    print(f"{(int.from_bytes(mac[offset:offset + 4], 'big') & 0x7FFFFFFF) % 1000000:06d}")


def read_bodies(name):
    with open(name, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip()]


def main(argv):
    command = argv[1]
    if command == "probe":
        asyncio.run(probe(argv[2], float(argv[3]), [int(p) for p in argv[4:]]))
    elif command == "hold":
        asyncio.run(hold(argv[2], int(argv[3]), float(argv[4]), int(argv[5])))
    elif command == "flood":
        asyncio.run(flood(argv[2], read_bodies(argv[3]), int(argv[4]), float(argv[5]),
                          [int(p) for p in argv[6:]]))
    elif command == "mailed-code":
        mailed_code(argv[2], int(argv[3]) if len(argv) > 3 else 0)
    elif command == "mails":
        print(len(messages_to(argv[2])))
    elif command == "totp":
        totp(argv[2])
    elif command == "uploads":
        asyncio.run(uploads(int(argv[2]), int(argv[3]), int(argv[4])))
    elif command == "burst":
        asyncio.run(burst(argv[2], read_bodies(argv[3]), int(argv[4]), [int(p) for p in argv[5:]]))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
