"""Runs a program on a real terminal: a detached 80x25 tmux session on a private server.

Usage (run the tests with /usr/bin/python3, which has pyte):

    from harness import Terminal, assert_terminal_given_back

    with Terminal([os.environ["LOCKBANR"]], cwd=tmp, env={"X": "1"}) as term:
        term.wait_for_text("Press Any Key")   # polls the pane (a text may wrap), raises on timeout
        term.send_keys("C-c")                 # tmux key names: "Enter", "Up", "F1", "a"
        term.send_text("hello")               # literal text
        term.send_hex(b"\\x1b[A")             # raw bytes to the program's input
        term.signal(signal.SIGTERM)           # to the program itself
        code = term.wait_exit(timeout=60)     # the program's exit code, once the pane shows all
                                              # it wrote
        shot = term.capture()                 # shot.rows: 25 strings of 80 columns
        shot.shows(text), shot.find(text)     # a text on the pane, also where it wraps
        shot.fg[row][col], shot.bg[row][col]  # PC colours (0-based indexes), fg 0-15, bg 0-7
                                              # (8-15 only for SGR 100-107; -1 for others)
        shot.cursor                           # (column, row), 1-based
        assert_terminal_given_back(term)      # stty -g before == after
        settled(lambda: check(term.capture()))  # retries an asserting check until it passes

Terminal(command, cwd=None, env=None, before="", after=""):
  command  the argument vector; run in the pane through a small sh wrapper that records
           `stty -g` of the pane's tty before and after the program and its exit code.
  cwd      the program's working directory (default: the current one).
  env      variables added to (or, with the value None, removed from) os.environ.
  before   text printed on the pane before the program starts (e.g. a shell prompt;
           use "\\r\\n" for line ends), so that the program starts where that text left
           the cursor.
  after    text printed on the pane after the program ended, in whatever colours and
           scroll region the program left behind (so a test can see they were reset).

Timeouts are bounds for a hang only, long enough for a sanitizer build on a loaded
machine. Each Terminal has its own tmux server (tmux -L with a unique name, -f /dev/null) and its
own temporary directory, so tests may run in parallel. Leaving the `with` block kills the
server. After the program ends the pane stays open (the wrapper sleeps), so the final
picture can be captured.
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import time
import uuid

import pyte
from pyte.graphics import FG_BG_256

import screen_text

COLUMNS = 80
ROWS = 25
# How long a wait may take before it counts as a hang.
PATIENCE = 60

# Colour names as pyte gives them, in PC numbering.
_PC_COLOURS = {
    "black": 0, "blue": 1, "green": 2, "cyan": 3,
    "red": 4, "magenta": 5, "brown": 6, "yellow": 6, "white": 7,
}

_WRAPPER = r"""
dir=$1; shift
printf '%s' "$NODEGUARD_HARNESS_BEFORE"
stty -g > "$dir/stty-before" 2>&1
trap : INT
sh -c 'echo $$ > "$0/pid.tmp"; mv "$0/pid.tmp" "$0/pid"; exec "$@"' "$dir" "$@"
code=$?
stty -g > "$dir/stty-after" 2>&1
echo $code > "$dir/rc.tmp"
printf '%s' "$NODEGUARD_HARNESS_AFTER"
# The pane's title, set last: once tmux shows it, tmux has taken in everything before.
printf '\033]2;%s\033\\' "$NODEGUARD_HARNESS_DRAWN"
mv "$dir/rc.tmp" "$dir/rc"
exec sleep 100000
"""


class _BrightScreen(pyte.Screen):
    """A pyte screen that keeps SGR 90-97 and 100-107 apart from bold.

    pyte takes the bright colours as bold, and bold stays after a later 30-39, so
    a cell in default colours after a bright one would read as bright. Here they
    become colour names of their own, "bright" + name.
    """

    def select_graphic_rendition(self, *attrs, **kwargs):
        attrs = list(attrs)
        if not attrs or 38 in attrs or 48 in attrs:
            super().select_graphic_rendition(*attrs, **kwargs)
            return
        for attr in attrs:
            if 90 <= attr <= 97 or 100 <= attr <= 107:
                super().select_graphic_rendition(attr - 60, **kwargs)
                key = "fg" if attr < 100 else "bg"
                name = getattr(self.cursor.attrs, key)
                self.cursor.attrs = self.cursor.attrs._replace(**{key: "bright" + name})
            else:
                super().select_graphic_rendition(attr, **kwargs)


def _colour_number(name, default):
    if name == "default":
        return default
    if name.startswith("bright") and name[6:] in _PC_COLOURS:
        return _PC_COLOURS[name[6:]] + 8
    if name in _PC_COLOURS:
        return _PC_COLOURS[name]
    # A colour given as RGB hex: find it among the 16 standard ones.
    try:
        rgb = tuple(int(name[i:i + 2], 16) for i in (0, 2, 4))
    except ValueError:
        return -1
    if rgb in FG_BG_256[:16]:
        index = FG_BG_256.index(rgb)
        ansi_to_pc = [0, 4, 2, 6, 1, 5, 3, 7]
        return ansi_to_pc[index & 7] + (8 if index >= 8 else 0)
    return -1


# The VT100 line-drawing set, as a terminal draws it: for the characters from 0x5F on.
_LINE_DRAWING = dict(zip(b"_`abcdefghijklmnopqrstuvwxyz{|}~",
                         "\u00a0\u25c6\u2592\u2409\u240c\u240d\u240a\u00b0\u00b1\u2424\u240b"
                         "\u2518\u2510\u250c\u2514\u253c\u23ba\u23bb\u2500\u23bc\u23bd\u251c"
                         "\u2524\u2534\u252c\u2502\u2264\u2265\u03c0\u2260\u00a3\u00b7"))


def _draw_line_drawing(line):
    """The line with the cells that tmux marks as drawn in the line-drawing set (between
    SO and SI, or ESC ( 0 and ESC ( B) turned into the glyphs a terminal shows for them.
    pyte keeps UTF-8 and ignores character sets, so the harness does this itself."""
    out, i, in_set = bytearray(), 0, False
    while i < len(line):
        byte = line[i]
        if byte == 0x1B and line[i + 1:i + 2] == b"[":  # CSI: copied up to its final byte
            end = i + 2
            while end < len(line) and not 0x40 <= line[end] <= 0x7E:
                end += 1
            out += line[i:end + 1]
            i = end + 1
            continue
        if byte == 0x1B and line[i + 1:i + 2] == b"(":
            in_set = line[i + 2:i + 3] == b"0"
            i += 3
            continue
        if byte in (0x0E, 0x0F):
            in_set = byte == 0x0E
        elif in_set and byte in _LINE_DRAWING:
            out += _LINE_DRAWING[byte].encode()
        else:
            out.append(byte)
        i += 1
    return bytes(out)


class Capture:
    """A picture of the pane: rows of text, per-cell PC colours and the cursor."""

    def __init__(self, escaped, cursor):
        screen = _BrightScreen(COLUMNS, ROWS)
        stream = pyte.ByteStream(screen)
        lines = [_draw_line_drawing(line) for line in escaped.split(b"\n")[:ROWS]]
        for number, line in enumerate(lines, start=1):
            stream.feed(b"\x1b[%d;1H" % number + line)
        self.rows = []
        self.fg = []
        self.bg = []
        for y in range(ROWS):
            text = ""
            fgs = []
            bgs = []
            for x in range(COLUMNS):
                char = screen.buffer[y][x]
                text += char.data or " "
                fg = _colour_number(char.fg, 7)
                if char.bold and 0 <= fg < 8:
                    fg += 8
                fgs.append(fg)
                bgs.append(_colour_number(char.bg, 0))
            self.rows.append(text)
            self.fg.append(fgs)
            self.bg.append(bgs)
        self.cursor = cursor

    def text(self):
        """All rows joined with newlines, trailing blanks kept."""
        return "\n".join(self.rows)

    def shows(self, text):
        """True if the text is on the pane, on one row or wrapped onto the next."""
        return screen_text.shows(self.rows, text)

    def find(self, text):
        """(row, column), 0-based, where the text starts on the pane; None if not shown."""
        return screen_text.find(self.rows, text)


class Terminal:
    """A program run in a detached 80x25 tmux pane; use as a context manager."""

    def __init__(self, command, cwd=None, env=None, before="", after=""):
        self.command = list(command)
        self.cwd = cwd or os.getcwd()
        # The pane's terminal and the program speak UTF-8 whatever locale the tests run
        # in, unless a test sets its own.
        self.env = dict(os.environ, LC_ALL="C.UTF-8")
        for key, value in (env or {}).items():
            if value is None:
                self.env.pop(key, None)
            else:
                self.env[key] = value
        self.env["NODEGUARD_HARNESS_BEFORE"] = before
        self.env["NODEGUARD_HARNESS_AFTER"] = after
        self.socket = "nodeguard-" + uuid.uuid4().hex[:12]
        self.drawn_title = "nodeguard-ended-" + uuid.uuid4().hex[:12]
        self.env["NODEGUARD_HARNESS_DRAWN"] = self.drawn_title
        self.dir = tempfile.mkdtemp(prefix="nodeguard-term-")
        self.exit_code = None

    def __enter__(self):
        script = os.path.join(self.dir, "wrapper.sh")
        with open(script, "w") as out:
            out.write(_WRAPPER)
        self.env["TERM"] = "screen"
        assignments = " ".join(shlex.quote("%s=%s" % item) for item in self.env.items())
        shell = "exec env -i %s /bin/sh %s %s %s" % (
            assignments, shlex.quote(script), shlex.quote(self.dir),
            " ".join(shlex.quote(arg) for arg in self.command))
        launcher = os.path.join(self.dir, "launch.sh")
        with open(launcher, "w") as out:
            out.write(shell + "\n")
        self._tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
                   "-c", self.cwd, "/bin/sh " + shlex.quote(launcher))
        self._tmux("set-option", "-g", "status", "off")
        return self

    def __exit__(self, *exc):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def _tmux(self, *args):
        result = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                                env=dict(os.environ, LC_ALL="C.UTF-8"))
        if result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (args[0], result.stderr.decode()))
        return result.stdout

    def _file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().strip()

    def _wait(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = ready()
            if value:
                return value
            time.sleep(0.02)
        raise TimeoutError("timed out waiting for %s; pane:\n%s" % (what, self.capture().text()))

    def pid(self, timeout=PATIENCE):
        """The program's process id, once it has started."""
        return int(self._wait(lambda: self._file("pid"), timeout, "the program to start"))

    def send_keys(self, *keys):
        """Keys by tmux name, e.g. "C-c", "Enter", "Up", "a"."""
        self._tmux("send-keys", "-t", "0", *keys)

    def send_text(self, text):
        """Literal text typed at the keyboard."""
        self._tmux("send-keys", "-t", "0", "-l", text)

    def send_hex(self, data):
        """Raw bytes to the program's input."""
        self._tmux("send-keys", "-t", "0", "-H", *("%02x" % b for b in data))

    def signal(self, number):
        """Sends a signal to the program itself."""
        os.kill(self.pid(), number)

    def wait_for_text(self, text, timeout=PATIENCE):
        """Waits until the text shows anywhere on the pane, also wrapped onto the next
        row; returns the capture."""
        return self._wait(lambda: (lambda shot: shot if shot.shows(text) else None)(
            self.capture()), timeout, repr(text))

    def wait_exit(self, timeout=PATIENCE):
        """Waits for the program to end and for the pane to show everything it wrote
        (tmux takes a program's output in on its own time); returns its exit code."""
        self.exit_code = int(self._wait(lambda: self._file("rc"), timeout, "the program to end"))
        self._wait(lambda: self._tmux("display-message", "-p", "-t", "0", "#{pane_title}")
                   .decode().strip() == self.drawn_title, timeout,
                   "the pane to take in the program's last output")
        return self.exit_code

    def capture(self):
        """The pane as it shows now."""
        escaped = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "0")
        cursor = self._tmux("display-message", "-p", "-t", "0",
                            "#{cursor_x} #{cursor_y}").decode().split()
        return Capture(escaped, (int(cursor[0]) + 1, int(cursor[1]) + 1))

    def stty_before(self):
        return self._file("stty-before")

    def stty_after(self):
        return self._file("stty-after")


def assert_terminal_given_back(term):
    """Fails unless the pane's terminal settings after the program equal those before it."""
    before, after = term.stty_before(), term.stty_after()
    assert before, "no terminal settings recorded before the program"
    assert before == after, "terminal settings changed:\n before %s\n after  %s" % (before, after)


def settled(check, timeout=PATIENCE):
    """Runs `check` (a function that asserts) until it passes, for a picture that the
    terminal draws on its own time; after `timeout` seconds its last failure stands."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return check()
        except AssertionError:
            if time.monotonic() > deadline:
                raise
        time.sleep(0.05)
