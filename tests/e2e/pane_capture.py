"""The tmux pane's picture with true PC colours.

pyte takes an aixterm bright colour (90-97) as bold and keeps that bold through
a later normal colour (30-37), so cyan after yellow would read as light cyan.
capture() turns bold off in every SGR sequence that sets a normal colour before
the harness decodes the pane."""

import re

from harness import Capture


def capture(term):
    escaped = term._tmux("capture-pane", "-p", "-e", "-N", "-t", "0")

    def unbold(match):
        params = match.group(1).split(b";")
        if any(p in [b"%d" % n for n in range(30, 38)] for p in params):
            params.insert(0, b"22")
        return b"\x1b[" + b";".join(params) + b"m"

    return Capture(re.sub(rb"\x1b\[([0-9;]*)m", unbold, escaped), term.capture().cursor)
