#!/usr/bin/python3
"""A local mailbox for tests and ./run: an SMTP server (aiosmtpd) on
127.0.0.1 that writes every message it receives to DIR as NNNN.eml.

    /usr/bin/python3 e2e/mail/smtp_sink.py DIR [PORT]

PORT 0 (the default) picks a free port. When ready it prints one line,
{"smtp": "smtp://127.0.0.1:PORT"}, and serves until SIGINT/SIGTERM."""
import json
import os
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller


class Mailbox:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = os.path.join(self.directory, f"{self.count:04d}.eml")
        # Written under a temporary name first so readers never see half a mail.
        with open(name + ".part", "wb") as f:
            f.write(b"X-Envelope-To: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
            f.write(envelope.original_content or envelope.content)
        os.replace(name + ".part", name)
        return "250 OK"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    if port == 0:
        port = free_port()
    controller = Controller(Mailbox(directory), hostname="127.0.0.1", port=port)
    controller.start()
    print(json.dumps({"smtp": f"smtp://127.0.0.1:{port}"}), flush=True)
    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    stop.wait()
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
