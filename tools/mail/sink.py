"""The mail sink of the local stacks: an SMTP receiver on loopback that takes every message and
stores it as a file, so that the messages the server sends (password reset codes) can be read.

Run by scripts/stack with Debian's /usr/bin/python3 and python3-aiosmtpd:
    MAIL_PORT=12525 MAIL_DIR=.stack/dev/mail/messages MAIL_PIDFILE=... python3 tools/mail/sink.py

Each message becomes one file in MAIL_DIR, named by the time it arrived
(<nanoseconds>-<count>.eml, so names sort by arrival), holding the envelope's sender and
recipients as X-Envelope-From / X-Envelope-To lines, then the message as it was sent. A file
appears whole: it is written under a temporary name first and then renamed. Stops on SIGTERM or
SIGINT.
"""
import itertools
import os
import signal
import sys
import threading
import time

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = itertools.count(1)
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            name = "%d-%06d.eml" % (time.time_ns(), next(self.count))
        head = "X-Envelope-From: %s\r\nX-Envelope-To: %s\r\n" % (
            envelope.mail_from, ", ".join(envelope.rcpt_tos))
        content = envelope.original_content or b""
        temporary = os.path.join(self.folder, "." + name + ".part")
        with open(temporary, "wb") as out:
            out.write(head.encode("utf-8"))
            out.write(content)
        os.rename(temporary, os.path.join(self.folder, name))
        return "250 Message accepted for delivery"


def main():
    port = int(os.environ.get("MAIL_PORT", "12525"))
    folder = os.environ["MAIL_DIR"]
    os.makedirs(folder, exist_ok=True)
    # The bytes are stored as they were sent; nothing is ever relayed.
    controller = Controller(Store(folder), hostname="127.0.0.1", port=port,
                            decode_data=False)
    controller.start()
    pidfile = os.environ.get("MAIL_PIDFILE")
    if pidfile:
        with open(pidfile, "w", encoding="ascii") as out:
            out.write("%d\n" % os.getpid())
    stop = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stop.set())
    stop.wait()
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
