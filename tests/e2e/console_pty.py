"""Runs a program with a pseudo-terminal of 80x25 as its console, without tmux,
where a test needs the exact moment the program ends or many runs at once.

    with PtyConsole([LOCKBANR, line, "Trade_Wars"], cwd=door, env={...}) as console:
        console.wait_for_text("Press Any Key...")   # also where it wraps onto the next row
        console.send(b"x")                      # typed at the local keyboard
        code = console.wait_exit(timeout=60)    # once all the program wrote is read
        console.ended_at                        # time.monotonic() of the exit
        console.screen_text()                   # the console's 25 rows (pyte)
        console.shows(text), console.find(text) # a text on the screen, also where it wraps
        console.settings_before == console.settings_after()   # terminal given back

The program's standard input and output are the slave; its standard error goes
to a file (console.stderr_text()), so sanitizer reports are seen. The program
runs in a session of its own with no controlling terminal, so nothing but the
test signals it. A cursor-position query is answered at once with the top-left
cell, so output starts at row 1 and the start-up does not wait for a reply.

Once the program has ended, the console writes a mark of its own on the terminal
(a title sequence, which changes no cell): the program's last output is in front of it
on the same way, so when the mark has been read, everything the program wrote has
been too. The mark is kept out of `output`.
"""

import fcntl
import os
import select
import struct
import subprocess
import tempfile
import termios
import threading
import time

import pyte

import screen_text

COLUMNS = 80
ROWS = 25
# How long a wait may take before it counts as a hang.
PATIENCE = 60
_CURSOR_QUERY = b"\x1b[6n"
_CURSOR_ANSWER = b"\x1b[1;1R"
_ENDED_MARK = b"\x1b]2;nodeguard-console-ended\x07"


class PtyConsole:
    def __init__(self, command, cwd=None, env=None, pass_fds=(), preexec_fn=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.settings_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self._screen = pyte.Screen(COLUMNS, ROWS)
        self._stream = pyte.ByteStream(self._screen)
        self._lock = threading.Lock()
        self._answered = 0
        self._stop = threading.Event()
        self._stderr = tempfile.TemporaryFile()
        self.ended_at = None
        self._all_read = threading.Event()
        # A UTF-8 console whatever locale the tests run in, unless a test sets its own.
        full_env = dict(os.environ, LC_ALL="C.UTF-8")
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        full_env.setdefault("TERM", "screen")
        self.process = subprocess.Popen(
            list(command), cwd=cwd, env=full_env, stdin=self.slave, stdout=self.slave,
            stderr=self._stderr, pass_fds=tuple(pass_fds), preexec_fn=preexec_fn,
            start_new_session=True)
        self._pump_thread = threading.Thread(target=self._pump, daemon=True)
        self._pump_thread.start()
        self._waiter = threading.Thread(target=self._wait, daemon=True)
        self._waiter.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _wait(self):
        self.process.wait()
        self.ended_at = time.monotonic()
        try:
            os.write(self.slave, _ENDED_MARK)
        except OSError:
            self._all_read.set()  # closed: nothing more will be read

    def _pump(self):
        while not self._stop.is_set():
            try:
                ready, _, _ = select.select([self.master], [], [], 0.02)
            except (OSError, ValueError):
                return
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            with self._lock:
                self.output += data
                self._stream.feed(data)
                if _ENDED_MARK in self.output:
                    self.output = self.output.replace(_ENDED_MARK, b"")
                    self._all_read.set()
                queries = self.output.count(_CURSOR_QUERY)
            while self._answered < queries:
                self._answered += 1
                os.write(self.master, _CURSOR_ANSWER)

    @property
    def pid(self):
        return self.process.pid

    def send(self, data: bytes):
        """Bytes typed at the local keyboard."""
        os.write(self.master, data)

    def rows(self):
        with self._lock:
            return [row.ljust(COLUMNS) for row in self._screen.display]

    def screen_text(self):
        return "\n".join(self.rows())

    def shows(self, text):
        """True if the text is on the screen, on one row or wrapped onto the next."""
        return screen_text.shows(self.rows(), text)

    def find(self, text):
        """(row, column), 0-based, where the text starts on the screen; None if not shown."""
        return screen_text.find(self.rows(), text)

    def wait_for_text(self, text, timeout=PATIENCE):
        """Waits until the text shows on the console's screen, also wrapped onto the
        next row; fails once the program has ended and all it wrote shows no such text."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.shows(text):
                return
            if self._all_read.is_set():
                if self.shows(text):
                    return
                break
            time.sleep(0.005)
        raise AssertionError("%r not shown (exit %s); console:\n%s\nstderr:\n%s" % (
            text, self.process.returncode, self.screen_text(), self.stderr_text()))

    def wait_exit(self, timeout=PATIENCE):
        """The exit code (negative: killed by that signal), once everything the program
        wrote has been read; fails on a hang."""
        deadline = time.monotonic() + timeout
        self._waiter.join(timeout)
        if self.ended_at is None:
            raise AssertionError("still running after %s s; console:\n%s" % (
                timeout, self.screen_text()))
        if not self._all_read.wait(max(0.0, deadline - time.monotonic())):
            raise AssertionError("the program's last output was never read; console:\n%s"
                                 % self.screen_text())
        return self.process.returncode

    def running(self):
        return self.ended_at is None

    def settings_after(self):
        return termios.tcgetattr(self.slave)

    def stderr_text(self):
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def close(self):
        # Both threads end before the descriptors they use are closed: a number closed
        # under a running thread may be the next test's, and that test's bytes its.
        if self.process.poll() is None:
            self.process.kill()
        self._waiter.join()
        self._stop.set()
        self._pump_thread.join()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        self._stderr.close()
