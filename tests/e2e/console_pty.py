"""Runs a program with a pseudo-terminal of 80x25 as its console, without tmux,
where a test needs the exact moment the program ends or many runs at once.

    with PtyConsole([LOCKBANR, line, "Trade_Wars"], cwd=door, env={...}) as console:
        console.wait_for_text("Press Any Key...")
        console.send(b"x")                      # typed at the local keyboard
        code = console.wait_exit(timeout=30)
        console.ended_at                        # time.monotonic() of the exit
        console.screen_text()                   # the console's 25 rows (pyte)
        console.settings_before == console.settings_after()   # terminal given back

The program's standard input and output are the slave; its standard error goes
to a file (console.stderr_text()), so sanitizer reports are seen. The program
runs in a session of its own with no controlling terminal, so nothing but the
test signals it. A cursor-position query is answered at once with the top-left
cell, so output starts at row 1 and the start-up does not wait for a reply.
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

COLUMNS = 80
ROWS = 25
_CURSOR_QUERY = b"\x1b[6n"
_CURSOR_ANSWER = b"\x1b[1;1R"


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

    def wait_for_text(self, text, timeout=30):
        """Waits until the text shows on the console's screen."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.screen_text():
                return
            if self.ended_at is not None:
                time.sleep(0.1)  # the last output may still be on its way
                if text in self.screen_text():
                    return
                break
            time.sleep(0.005)
        raise AssertionError("%r not shown (exit %s); console:\n%s\nstderr:\n%s" % (
            text, self.process.returncode, self.screen_text(), self.stderr_text()))

    def wait_exit(self, timeout=30):
        """The exit code (negative: killed by that signal); fails on a hang."""
        self._waiter.join(timeout)
        if self.ended_at is None:
            raise AssertionError("still running after %s s; console:\n%s" % (
                timeout, self.screen_text()))
        time.sleep(0.05)  # let the pump take the last output
        return self.process.returncode

    def running(self):
        return self.ended_at is None

    def settings_after(self):
        return termios.tcgetattr(self.slave)

    def stderr_text(self):
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self._waiter.join(5)
        self._stop.set()
        self._pump_thread.join(1)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        self._stderr.close()
