"""The drop files today's BBSes write, built from the formats' published layouts, for
the lockdoor tests: DOOR32.SYS, DOOR.SYS (52 lines, 51 lines without the DTE rate,
the short 16-line form), DORINFOx.DEF; each with the line ends and blanks some BBS
writes. Names are bytes (code page 437, or UTF-8 where a test says so)."""


def join(lines, end=b"\r\n", last_end=True):
    text = end.join(lines)
    return text + end if last_end else text


def door32(real, alias=b"", handle=b"-1", emulation=b"1", node=b"1", bbs=b"Velkor BBS 2.1",
           end=b"\r\n", last_end=True):
    lines = [b"2", handle, b"38400", bbs, b"17", real, alias, b"50", b"3600", emulation, node]
    return join(lines, end, last_end)


def door_sys(name, port=b"COM1:", node=b"1", graphics=b"GR", form=52, end=b"\r\n",
             last_end=True, blanks=b""):
    lines = [port, b"19200", b"8", node, b"19200", b"Y", b"N", b"Y", b"Y", name, b"Harbor Town",
             b"555-1234", b"555-4321", b"SECRET", b"50", b"12", b"12/24/26", b"3600", b"60",
             graphics, b"23", b"N"]
    lines += [b"0"] * (52 - len(lines))
    if form == 51:
        del lines[4]
    elif form == 16:
        lines = lines[:16]
    return join([line + blanks for line in lines], end, last_end)


def dorinfo(first, last, port=b"COM1", graphics=b"1", bbs=b"THE QUIET HARBOR BBS", end=b"\r\n"):
    lines = [bbs, b"SAM", b"SYSOP", port, b"2400 BAUD,N,8,1", b"0", first, last, b"HARBOR",
             graphics, b"50", b"60", b"-1"]
    return join(lines, end)
