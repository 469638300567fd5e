"""The files a BBS set-up leaves around a door: one drop-file directory per line
and the door's directory, where NODELOCK.DAT lies.

    with DoorTree() as tree:
        tree.put_drop_file("line2", port=b"COM2", rate=b"2400", graphics=b"1")
        tree.put_marker(b"John Smith", b"THE QUIET HARBOR BBS")
        run lockbanr with cwd=tree.door and the argument tree.line("line2")
"""

import os
import shutil
import tempfile

# The sample a BBS would write for the caller who finds the door busy.
BBS = b"THE QUIET HARBOR BBS"
HOLDER = b"John Smith"
CALLER_FIRST = b"JANE"
CALLER_LAST = b"DOE"


def drop_file(bbs=BBS, first=CALLER_FIRST, last=CALLER_LAST, port=b"COM2", rate=b"2400",
              graphics=b"1"):
    """DORINFO1.DEF as a BBS writes it: CR LF lines, names in upper case; line 4 is
    the port (COM0 for a call at the BBS's own keyboard), line 10 the graphics mode."""
    lines = [bbs, b"HARBOR", b"MASTER", port, rate + b" BAUD,N,8,1", b"0", first, last,
             b"HARBORTOWN, ME", graphics, b"60", b"1"]
    return b"".join(line + b"\r\n" for line in lines)


def marker(holder=HOLDER, bbs=BBS):
    """NODELOCK.DAT as lockstamp writes it."""
    return holder + b"\r\n" + bbs + b"\r\n"


class DoorTree:
    """A private directory with the door's directory in it; removed on exit."""

    def __init__(self, prefix="nodeguard-door-"):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.door = os.path.join(self.root, "door")
        os.mkdir(self.door)
        self.marker_path = os.path.join(self.door, "NODELOCK.DAT")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.remove()
        return False

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def line(self, name):
        """The drop-file directory of a line, made on first use."""
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def put_drop_file(self, line_name, **fields):
        """Writes the line's DORINFO1.DEF; returns the line's directory."""
        path = self.line(line_name)
        with open(os.path.join(path, "DORINFO1.DEF"), "wb") as out:
            out.write(drop_file(**fields))
        return path

    def put_marker(self, holder=HOLDER, bbs=BBS):
        with open(self.marker_path, "wb") as out:
            out.write(marker(holder, bbs))

    def read_marker(self):
        with open(self.marker_path, "rb") as f:
            return f.read()
