#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the sample character set tables of this folder.

Each table converts between the console's code page (Windows-1251) and the character
set of a visitor's page: the incoming table maps a received byte to the console's byte,
the outgoing table maps the console's byte to the page's byte. An entry of 0 keeps the
byte (identical or not representable characters).
"""
import pathlib

CONSOLE = "cp1251"
SETS = [
    ("koi8-r.chr", "Cyrillic (KOI8-R)", "koi8_r"),
    ("cp866.chr", "Cyrillic (DOS 866)", "cp866"),
]


def table(source, target):
    entries = []
    for b in range(256):
        try:
            mapped = bytes([b]).decode(source).encode(target)[0]
        except (UnicodeDecodeError, UnicodeEncodeError):
            mapped = 0
        entries.append(0 if mapped == b else mapped)
    return entries


def lines(entries):
    # 10 lines of 24 items and one of 16: eleven lines per table.
    out = []
    for start in range(0, 256, 24):
        out.append("".join("%X," % e for e in entries[start:start + 24]))
    return out


def main():
    folder = pathlib.Path(__file__).resolve().parent
    for file_name, display_name, codec in SETS:
        text = [display_name] + lines(table(codec, CONSOLE)) + lines(table(CONSOLE, codec))
        (folder / file_name).write_bytes(("\r\n".join(text) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
