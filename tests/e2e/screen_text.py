"""Text on a terminal's screen as the console writes it: a message that reaches the
last column goes on at the first column of the next row, so where a message is looked
for, the rows are read as one text, row after row with nothing between them, as well
as row by row (for a text that holds line ends).

    shows(rows, "[[[ CARRIER DROPPED ]]] Returning to system....")   # True or False
    find(rows, text)      # (row, column), 0-based, of its first character, or None

`rows` are the screen's rows, each as wide as the screen (blanks kept)."""


def flowing(rows):
    """The rows as one text, as a wrapped message reads on them."""
    return "".join(rows)


def find(rows, text):
    """(row, column) of the text's first character, 0-based: on one row if it stands
    there, else where it starts when read on across the row ends; None if not shown."""
    rows = list(rows)
    for number, row in enumerate(rows):
        column = row.find(text)
        if column >= 0:
            return number, column
    if rows and "\n" not in text:
        width = len(rows[0])
        assert all(len(row) == width for row in rows), "rows of different widths"
        start = flowing(rows).find(text)
        if start >= 0:
            return divmod(start, width)
    return None


def shows(rows, text):
    """True if the text is on the screen: on one row, wrapped onto the next ones, or
    (a text with line ends) over the rows as lines."""
    if "\n" in text:
        return text in "\n".join(rows)
    return find(rows, text) is not None
