#!/usr/bin/env python3
"""Idle connections for the resident-memory figure of bench/request_path.sh.

  idle_connections.py HOST PORT COUNT

Opens COUNT TCP connections to HOST:PORT (at most 256 connects in flight) and sends nothing on
them. Prints "open N failed M" once every connect has finished, then holds the connections until
SIGUSR1 (or SIGTERM / SIGINT) arrives; then prints "alive K" (the connections the server had not
closed meanwhile) and closes them all. Standard library only; the caller raises the open-file
limit (COUNT descriptors and a few more).
"""
import asyncio
import signal
import socket
import sys


async def connect(loop, host, port, gate, out):
    async with gate:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            await asyncio.wait_for(loop.sock_connect(sock, (host, port)), timeout=10)
        except (OSError, asyncio.TimeoutError):
            sock.close()
            return False
        out.append(sock)
        return True


def still_open(sock):
    try:
        return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False


async def main(host, port, count):
    loop = asyncio.get_running_loop()
    release = asyncio.Event()
    for sig in (signal.SIGUSR1, signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, release.set)
    gate = asyncio.Semaphore(256)
    socks = []
    results = await asyncio.gather(*(connect(loop, host, port, gate, socks) for _ in range(count)))
    failed = sum(1 for ok in results if not ok)
    print("open %d failed %d" % (len(socks), failed), flush=True)
    await release.wait()
    print("alive %d" % sum(1 for s in socks if still_open(s)), flush=True)
    for s in socks:
        s.close()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    asyncio.run(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
