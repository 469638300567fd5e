"""The caller's side of a line, read back by a real terminal emulator.

PtyCaller opens a pseudo-terminal pair: the program gets the slave's path as its
line (NODEGUARD_COM<n>=<slave_path>), the test holds the master, as a caller's
terminal or a telnet daemon would. SocketCaller does the same over a socket pair
handed to the program as fd:N. Everything the program sends is kept in .received
and fed to a pyte screen of 80x25 that behaves like a BBS caller's terminal:
code page 437 bytes become their glyphs and a form feed clears the screen and
homes the cursor.

A caller can also hang up by itself once it holds a given number of bytes
(hang_up_after=k: it reads no more than k bytes and then closes its side, so a
test can drop the line at any point of what the program sends), and can answer
by itself (reply_when: once a text has arrived, the reply is sent, once).
"""

import codecs
import os
import select
import socket
import termios
import threading
import time

import pyte

import screen_text

PC_COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5,
              "brown": 6, "white": 7, "default": 7}


class CallerScreen:
    """A BBS caller's ANSI terminal of 80x25: code page 437 with the form feed that
    clears the screen, or (utf8=True) a UTF-8 terminal on which a form feed is a line feed."""

    def __init__(self, utf8=False):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.utf8 = utf8
        self._decoder = codecs.getincrementaldecoder("utf-8")("strict")

    def feed(self, data: bytes):
        if self.utf8:
            self.stream.feed(self._decoder.decode(data))
            return
        text = data.decode("cp437").replace("\x0c", "\x1b[2J\x1b[H")
        self.stream.feed(text)

    def rows(self):
        return ["".join(self.screen.buffer[r][c].data for c in range(80)) for r in range(25)]

    def row(self, number: int) -> str:
        """Row `number` (1-based) as text, trailing blanks kept."""
        return self.rows()[number - 1]

    def shows(self, text) -> bool:
        """True if the text is on the screen, on one row or wrapped onto the next."""
        return screen_text.shows(self.rows(), text)

    def fg(self, column: int, row: int) -> int:
        cell = self.screen.buffer[row - 1][column - 1]
        name = "brown" if cell.fg == "yellow" else cell.fg
        base = PC_COLOURS.get(name.replace("bright", ""), 7)
        return base + 8 if cell.bold or name.startswith("bright") else base

    def bg(self, column: int, row: int) -> int:
        cell = self.screen.buffer[row - 1][column - 1]
        name = "brown" if cell.bg == "yellow" else cell.bg
        return 0 if name == "default" else PC_COLOURS.get(name.replace("bright", ""), 0)


class _Caller:
    def __init__(self, read_fd, write_fd, hang_up_after=None, utf8=False):
        self._read_fd = read_fd
        self._write_fd = write_fd
        self.received = bytearray()
        self.screen = CallerScreen(utf8)
        self.hung_up = threading.Event()
        self.hung_up_at = None  # time.monotonic() of the hang-up
        self._hang_up_after = hang_up_after
        self._replies = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def reply_when(self, needle: bytes, reply: bytes):
        """Sends `reply` once, as soon as `needle` has arrived (also if it already has)."""
        with self._lock:
            self._replies.append([needle, reply])
        self._answer()

    def _answer(self):
        with self._lock:
            due = [entry for entry in self._replies if entry[0] in self.received]
            for entry in due:
                self._replies.remove(entry)
        for _, reply in due:
            try:
                os.write(self._write_fd, reply)
            except OSError:
                pass

    def _room(self):
        """How many more bytes this caller takes before it hangs up by itself."""
        if self._hang_up_after is None:
            return 4096
        return min(4096, self._hang_up_after - len(self.received))

    def _close_fds(self):
        if self.hung_up_at is not None:
            return  # closed already: the numbers may belong to other files by now
        self.hung_up_at = time.monotonic()
        for fd in {self._read_fd, self._write_fd}:
            try:
                os.close(fd)
            except OSError:
                pass

    def _pump(self):
        while not self.hung_up.is_set():
            try:
                ready, _, _ = select.select([self._read_fd], [], [], 0.05)
            except (OSError, ValueError):
                break
            if not ready:
                continue
            room = self._room()
            if room <= 0:
                # Something more is there, but this caller has had all it takes.
                self.hung_up.set()
                self._close_fds()
                break
            try:
                data = os.read(self._read_fd, room)
            except OSError:
                data = b""
            if not data:
                time.sleep(0.01)  # a pty master reads EIO until a slave is open again
                continue
            with self._lock:
                self.received += data
                self.screen.feed(data)
            self._answer()
            if self._room() <= 0:
                self.hung_up.set()
                self._close_fds()
                break

    def send(self, data: bytes):
        os.write(self._write_fd, data)

    def flood(self, chunk: bytes, stop: threading.Event):
        """Sends `chunk` again and again, as fast as the line takes it, until `stop` is
        set or the line is gone; for a thread of the test's own. It never blocks."""
        os.set_blocking(self._write_fd, False)
        try:
            while not stop.is_set():
                try:
                    os.write(self._write_fd, chunk)
                except BlockingIOError:
                    stop.wait(0.005)
                except OSError:
                    return
        finally:
            try:
                os.set_blocking(self._write_fd, True)
            except OSError:
                pass

    def wait_for(self, needle: bytes, timeout=10.0) -> bool:
        """True once `needle` has arrived."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                if needle in self.received:
                    return True
            time.sleep(0.01)
        return False

    def _stop_pump(self):
        """Ends the reading thread and waits for it, however long a busy machine takes:
        a descriptor closed under a thread that still reads is a number the next test
        may get again, and the old thread would take that test's bytes."""
        self.hung_up.set()
        if self._thread is not threading.current_thread():
            self._thread.join()

    def hang_up(self):
        """The caller drops the line: the far side closes."""
        self._stop_pump()
        self._close_fds()


class PtyCaller(_Caller):
    """A pseudo-terminal line: the program opens slave_path."""

    def __init__(self, hang_up_after=None, utf8=False):
        master, slave = os.openpty()
        self.slave_path = os.ttyname(slave)
        self._slave = slave  # held so the master never reads EIO before the program opens it
        super().__init__(master, master, hang_up_after, utf8)

    def line_settings(self):
        """The line's terminal settings (termios.tcgetattr of the slave)."""
        return termios.tcgetattr(self._slave)

    def close(self):
        self.hang_up()
        try:
            os.close(self._slave)
        except OSError:
            pass


class SocketCaller(_Caller):
    """A socket line: the program is handed program_fd as fd:N (pass_fds)."""

    def __init__(self, hang_up_after=None, utf8=False):
        ours, theirs = socket.socketpair()
        self._ours = ours
        self._theirs = theirs
        self.program_fd = theirs.fileno()
        os.set_inheritable(self.program_fd, True)
        super().__init__(ours.fileno(), ours.fileno(), hang_up_after, utf8)

    def _close_fds(self):
        if self.hung_up_at is None:
            self.hung_up_at = time.monotonic()
        self._ours.close()  # a second close of the socket object does nothing

    def close_program_side(self):
        """Drop our copy of the program's descriptor once the program holds it."""
        self._theirs.close()

    def close(self):
        self._stop_pump()
        self._close_fds()
        self._theirs.close()
