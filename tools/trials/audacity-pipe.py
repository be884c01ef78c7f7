#!/usr/bin/env python3
"""Sends scripting commands to Audacity's mod-script-pipe and prints the
answers. Audacity serves one connection per run and ends it when the
script closes the pipe, so the caller opens the two named pipes once and
hands them down: commands go to file descriptor 3, answers come from 4.
  audacity-pipe.py [--timeout S] COMMAND...
Each answer is printed without its closing "BatchCommand finished" line.
Exits 1 when Audacity reports a command failed, 2 when no answer came in
time (a modal dialog holds Audacity; the pipe is then out of step)."""
import os
import select
import sys
import time

args = sys.argv[1:]
timeout = 60.0
if args[:1] == ["--timeout"]:
    timeout, args = float(args[1]), args[2:]
if not args:
    sys.exit(__doc__)

pending = b""


def answer(deadline):
    """Reads up to the blank line after "BatchCommand finished: ...", byte
    runs as they come; nothing follows an answer until the next command."""
    global pending
    while True:
        # The closing line starts a line of its own (or the whole answer).
        end = (b"\n" + pending).find(b"\nBatchCommand finished: ")
        if end >= 0:
            close = pending.find(b"\n\n", end)
            if close >= 0:
                body, status = pending[:end], pending[end:close]
                pending = pending[close + 2 :]
                return body.decode("utf-8", "replace"), status.decode()
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([4], [], [], left)[0]:
            return None, None
        chunk = os.read(4, 65536)
        if not chunk:
            return None, None
        pending += chunk


failed = False
for command in args:
    os.write(3, command.encode() + b"\n")
    body, status = answer(time.monotonic() + timeout)
    if status is None:
        print(f"no answer to {command!r} in {timeout:.0f} s", file=sys.stderr)
        sys.exit(2)
    sys.stdout.write(body)
    if not status.endswith("OK"):
        print(f"{command!r}: {status}", file=sys.stderr)
        failed = True
sys.exit(1 if failed else 0)
