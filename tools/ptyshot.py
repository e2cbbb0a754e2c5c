#!/usr/bin/env python3
"""ptyshot.py - runs a program on a pseudo-terminal, as a host runs a door on
a caller's line, types a script of keys into it and saves the bytes it
writes, for tools/screenshots.sh.

    ptyshot.py [--env NAME=VALUE]... [--expect-exit N] SCRIPT -- PROGRAM ARGS...

SCRIPT is a list of steps separated by ";":
    wait:TEXT    read until TEXT has appeared in the output
    quiet:MS     read until the program has written nothing for MS ms
    send:KEYS    type KEYS (\\r is Enter; Python escapes are understood)
    save:FILE    write every byte read so far to FILE
    clip:START|END|FILE
                 read until START and then END have appeared, and write the
                 bytes between them to FILE (Python escapes are understood)
    end:FILE     read until the program ends, then write every byte to FILE
"""

import os
import pty
import select
import struct
import sys
import termios
import fcntl
import time

TIMEOUT = 15.0


def fail(msg, out):
    sys.stderr.write("ptyshot: %s\n" % msg)
    shown = out.decode("cp437", "replace").replace("\x1b", "^[")
    sys.stderr.write("ptyshot: output so far:\n%s\n" % shown[-2000:])
    sys.exit(1)


def read_some(fd, out, wait):
    """Reads what arrives within wait seconds; False at the end of the output."""
    r, _, _ = select.select([fd], [], [], wait)
    if not r:
        return True
    try:
        data = os.read(fd, 65536)
    except OSError:             # EIO: the program has closed its side
        return False
    if not data:
        return False
    out.extend(data)
    return True


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def wait_for(fd, out, needle, start, alive, deadline, what):
    """Reads until needle appears in out after start: its place, and alive."""
    while out.find(needle, start) < 0:
        if not alive or time.monotonic() > deadline:
            fail("%r never appeared" % what, out)
        alive = read_some(fd, out, 0.1)
    return out.find(needle, start), alive


def main():
    args = sys.argv[1:]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "ansi"}
    expect_exit = None
    while args and args[0].startswith("--"):
        if args[0] == "--env":
            name, _, value = args[1].partition("=")
            env[name] = value
            args = args[2:]
        elif args[0] == "--expect-exit":
            expect_exit = int(args[1])
            args = args[2:]
        else:
            break
    if len(args) < 3 or args[1] != "--":
        sys.stderr.write(__doc__)
        sys.exit(2)
    steps = [s for s in args[0].split(";") if s]
    argv = args[2:]

    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    out = bytearray()
    alive = True
    for step in steps:
        kind, _, arg = step.partition(":")
        deadline = time.monotonic() + TIMEOUT
        if kind == "wait":
            _, alive = wait_for(fd, out, arg.encode("cp437"), 0, alive, deadline, arg)
        elif kind == "clip":
            start, end, name = arg.split("|")
            at, alive = wait_for(fd, out, unescape(start), 0, alive, deadline, start)
            at += len(unescape(start))
            until, alive = wait_for(fd, out, unescape(end), at, alive, deadline, end)
            with open(name, "wb") as f:
                f.write(out[at:until])
        elif kind == "quiet":
            while alive and time.monotonic() < deadline:
                before = len(out)
                alive = read_some(fd, out, int(arg) / 1000.0)
                if len(out) == before:
                    break
        elif kind == "send":
            keys = unescape(arg)
            for b in keys:
                try:
                    os.write(fd, bytes([b]))
                except OSError:
                    fail("the program ended before %r was typed" % arg, out)
                time.sleep(0.02)          # typed, not pasted
        elif kind == "save":
            with open(arg, "wb") as f:
                f.write(out)
        elif kind == "end":
            while alive:
                if time.monotonic() > deadline:
                    os.kill(pid, 9)
                    fail("the program did not end", out)
                alive = read_some(fd, out, 0.1)
            with open(arg, "wb") as f:
                f.write(out)
        else:
            fail("unknown step %r" % step, out)

    if alive:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
    if expect_exit is not None and code != expect_exit:
        fail("exit code %d, expected %d" % (code, expect_exit), out)


if __name__ == "__main__":
    main()
