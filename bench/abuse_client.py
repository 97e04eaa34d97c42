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
                                             (reconnect), for SECONDS

ABUSE_FROM (see source_address) picks the client addresses of flood, burst, hold and probe.
  flood PATH BODIES_FILE CONCURRENCY SECONDS PORT...
                                             POST the bodies (one JSON per line, cycled) from
                                             CONCURRENCY clients; tallies status and code
  burst PATH BODIES_FILE CONCURRENCY PORT...  each body once, CONCURRENCY at a time; tallies
"""
import asyncio
import os
import re
import sys
import time

HOST = "127.0.0.1"
CODE = re.compile(rb'"code":(-?\d+)')
MESSAGE = re.compile(rb'"message":"([^"]*)"')


def source_address(n):
    """The client address of the n-th request of a flood or burst: ABUSE_FROM=spread gives
    every request another loopback address (127.0.x.y), ABUSE_FROM=ADDRESS one address; unset,
    the system's choice (127.0.0.1)."""
    mode = os.environ.get("ABUSE_FROM", "")
    if mode == "spread":
        return (f"127.0.{n // 250 % 250 + 1}.{n % 250 + 1}", 0)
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
    return (f"POST {path} HTTP/1.1\r\nHost: {HOST}\r\nContent-Type: application/json\r\n"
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
    else:
        payload = b""
    step = 65536 if mode == "big-body" else 1
    pause = 0.2 if mode == "big-body" else 1.0

    async def once(n):
        """One connection until the end, or until the server closes it (then True)."""
        nonlocal opened, closed_by_server, refused
        try:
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
        while await once(n) and mode == "reconnect" and time.monotonic() < stop:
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


def classify(status, body):
    if status != 200:
        return f"http{status}"
    message = MESSAGE.search(body)
    code = CODE.search(body)
    text = message.group(1).decode("utf-8", "replace") if message else ""
    if "too_many_requests" in text:
        return "too_many_requests"
    return f"code{code.group(1).decode() if code else 'none'}"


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
    elif command == "burst":
        asyncio.run(burst(argv[2], read_bodies(argv[3]), int(argv[4]), [int(p) for p in argv[5:]]))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
