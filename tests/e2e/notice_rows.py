"""The busy notice as it must look, on the local screen and at the caller's
terminal alike: the texts of its twelve rows and the background colours of its
cells (PC numbering), for a door title and a holder name."""

STATUS_TEXTS = (
    " This door is currently in use on another line.  This door is only ",
    " capable of being run under one line at a time.  Please be patient ",
    " until the other user has finished what he or she is doing.        ",
)
UPPER_HALF = "\u2580"  # CP437 0xDF
LOWER_HALF = "\u2584"  # CP437 0xDC
PROMPT = "Press Any Key..."
CARRIER_MESSAGE = "[[[ CARRIER DROPPED ]]] Returning to system...."

BLUE, RED, MAGENTA, BLACK = 1, 4, 5, 0


def notice_rows(bbs, door, holder):
    """Rows 1-12 of the notice, each 80 columns (blanks after the 78-column panel)."""
    rows = [
        " " + bbs.ljust(37) + "Nodeguard v1.00" + " - Quillfernery Software ",
        " " * 78,
        " Door: " + " " + door + " " + UPPER_HALF + " " * max(0, 68 - len(door)),
        " " * 8 + LOWER_HALF * (len(door) + 2) + " " * max(0, 68 - len(door)),
        " Currently used by: " + " " + holder + " " + UPPER_HALF + " " * (55 - len(holder)),
        " " * 21 + LOWER_HALF * (len(holder) + 2) + " " * (55 - len(holder)),
        " Status: " + STATUS_TEXTS[0] + "  ",
        " " * 9 + STATUS_TEXTS[1] + "  ",
        " " * 9 + STATUS_TEXTS[2] + "  ",
        " " * 10 + LOWER_HALF * 67 + " ",
        UPPER_HALF * 78,
        PROMPT,
    ]
    return [row.ljust(80) for row in rows]


def notice_backgrounds(door, holder):
    """Rows 1-12 as runs of (background, first column, last column), 1-based, over
    columns 1-78, for a door title of at most 68 characters."""
    d, h = len(door), len(holder)
    return [
        [(BLUE, 1, 78)],
        [(RED, 1, 78)],
        [(RED, 1, 7), (MAGENTA, 8, 9 + d), (BLACK, 10 + d, 10 + d), (RED, 11 + d, 78)],
        [(RED, 1, 8), (BLACK, 9, 10 + d), (RED, 11 + d, 78)],
        [(RED, 1, 20), (MAGENTA, 21, 22 + h), (BLACK, 23 + h, 23 + h), (RED, 24 + h, 78)],
        [(RED, 1, 21), (BLACK, 22, 23 + h), (RED, 24 + h, 78)],
        [(RED, 1, 9), (MAGENTA, 10, 76), (RED, 77, 78)],
        [(RED, 1, 9), (MAGENTA, 10, 76), (BLACK, 77, 77), (RED, 78, 78)],
        [(RED, 1, 9), (MAGENTA, 10, 76), (BLACK, 77, 77), (RED, 78, 78)],
        [(RED, 1, 10), (BLACK, 11, 77), (RED, 78, 78)],
        [(BLACK, 1, 78)],
        [(BLACK, 1, 78)],
    ]


def runs(colours):
    """A row's colours as (colour, first column, last column) runs, 1-based."""
    result = []
    for column, colour in enumerate(colours, start=1):
        if result and result[-1][0] == colour:
            result[-1] = (colour, result[-1][1], column)
        else:
            result.append((colour, column, column))
    return result
