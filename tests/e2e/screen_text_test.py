#!/usr/bin/python3
"""The end-to-end tests' screen readers: a message that starts near the end of a row
wraps onto the next one, as the console's rules say (the carrier message after the
67-cell bar starts at column 77), and must still be found; and what a program wrote
just before it ended must be on the screen once its end has been seen."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyte  # noqa: E402

import screen_text  # noqa: E402
from caller import CallerScreen  # noqa: E402
from console_pty import PtyConsole  # noqa: E402
from harness import Capture, Terminal  # noqa: E402
from notice_rows import CARRIER_MESSAGE  # noqa: E402

# The message from column 77 on: four characters on one row, the rest on the next.
WRAPPED = " " * 76 + CARRIER_MESSAGE


def terminal_rows(data):
    """The rows of an 80x25 terminal that has been sent `data`."""
    screen = pyte.Screen(80, 25)
    pyte.Stream(screen).feed(data)
    return list(screen.display)


class ScreenText(unittest.TestCase):
    def test_a_wrapped_message_is_found_where_it_starts(self):
        rows = terminal_rows("\r\n" + WRAPPED)
        self.assertEqual(rows[1][76:], CARRIER_MESSAGE[:4], "the terminal wrapped it")
        self.assertFalse(any(CARRIER_MESSAGE in row for row in rows), "not on one row")
        self.assertTrue(screen_text.shows(rows, CARRIER_MESSAGE))
        self.assertEqual(screen_text.find(rows, CARRIER_MESSAGE), (1, 76))

    def test_texts_on_one_row_absent_or_over_lines(self):
        rows = terminal_rows("first line\r\n  second line")
        # (text, where it starts or None)
        cases = [("second line", (1, 2)), ("first line", (0, 0)), ("third line", None),
                 ("line  second", None)]
        for text, where in cases:
            with self.subTest(text):
                self.assertEqual(screen_text.find(rows, text), where)
                self.assertEqual(screen_text.shows(rows, text), where is not None)
        self.assertTrue(screen_text.shows(rows, "first line".ljust(80) + "\n  second"))

    def test_the_tmux_capture_and_the_callers_screen_read_wrapped_text(self):
        # capture-pane gives one line per row; the message's rows as tmux has them.
        escaped = (WRAPPED[:80] + "\n" + WRAPPED[80:] + "\n").encode()
        shot = Capture(escaped, (1, 1))
        self.assertTrue(shot.shows(CARRIER_MESSAGE))
        self.assertEqual(shot.find(CARRIER_MESSAGE), (0, 76))
        caller = CallerScreen()
        caller.feed(b"\x0c" + WRAPPED.encode("cp437"))
        self.assertTrue(caller.shows(CARRIER_MESSAGE))


class Readers(unittest.TestCase):
    # A program that writes the wrapped message, and many lines, and ends at once.
    COMMAND = ["/bin/sh", "-c", "printf '%s' \"$0\"; i=0; while [ $i -lt 300 ]; do "
               "echo line $i; i=$((i + 1)); done; printf 'last line'", WRAPPED]

    def test_the_console_waits_for_a_wrapped_text_and_reads_to_the_end(self):
        with PtyConsole(self.COMMAND) as console:
            self.assertEqual(console.wait_exit(), 0)
            self.assertTrue(console.shows("last line"), console.screen_text())
            self.assertNotIn(b"nodeguard", bytes(console.output), "the end mark is kept out")
        with PtyConsole(["/bin/sh", "-c", "printf '%s' \"$0\"; sleep 0.2", WRAPPED]) as console:
            console.wait_for_text(CARRIER_MESSAGE)
            self.assertEqual(console.find(CARRIER_MESSAGE), (0, 76))

    def test_the_tmux_pane_waits_for_a_wrapped_text_and_shows_the_end(self):
        with Terminal(self.COMMAND) as term:
            self.assertEqual(term.wait_exit(), 0)
            self.assertEqual(term.capture().rows[-1].rstrip(), "last line")
        with Terminal(["/bin/sh", "-c", "printf '%s' \"$0\"; sleep 600", WRAPPED]) as term:
            shot = term.wait_for_text(CARRIER_MESSAGE)
            self.assertEqual(shot.find(CARRIER_MESSAGE), (0, 76))


if __name__ == "__main__":
    unittest.main(verbosity=2)
