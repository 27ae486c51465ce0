#!/usr/bin/env python3
"""Reads the plug-in's link map (ld's -Map with --cref) and fails when the
static link brought in code that keeps per-process state past an unload: the
unwinder and the exception runtime, winpthread, or anything that takes a TLS
or fiber-local slot. A host that loads and frees the plug-in for every folder
would lose that state at each cycle until the process gives out.

    plugin_link_check.py MAP [PLUGIN]

PLUGIN, when given, is deleted on any failure, an unreadable map included:
ninja keeps the output of a failed post-build step, and the next build would
take the unchecked file for up to date and ship it.
"""
import os
import re
import sys

# Archive members, by archive file name and member name.
FORBIDDEN_MEMBERS = re.compile(
    r"libgcc_eh\.a\(.*\)|libunwind\.a\(.*\)|libgcc\.a\(unwind.*\)"
    r"|libstdc\+\+\.a\(eh_.*\)|libpthread\.a\(.*\)|libwinpthread\.a\(.*\)")
# The slot allocators and their import symbols; the 32-bit names carry
# stdcall's argument bytes: TlsAlloc@0, FlsAlloc@4.
SLOT_ALLOCATORS = re.compile(r"_?(_imp__?)?(Tls|Fls)Alloc(@[0-9]+)?")
SECTION_ENDS = re.compile(r"Discarded input sections|Allocating common symbols"
                          r"|Memory Configuration|Linker script and memory map")


def base_name(path):
    return path.replace("\\", "/").rsplit("/", 1)[-1]


def refuse(plugin, text):
    if plugin and os.path.isfile(plugin):
        os.remove(plugin)
    sys.exit("plugin link check: " + text)


def problems_in(lines):
    """What the map took in that outlives an unload, and whether it held the
    two tables the check reads at all."""
    problems, members, cref_found = [], 0, False
    section, member, symbol, definer_seen = None, None, None, True
    for line in lines:
        if line.startswith("Archive member included to satisfy reference by file"):
            section = "members"
            continue
        if line.startswith("Cross Reference Table"):
            section, cref_found = "cref", True
            continue
        if SECTION_ENDS.match(line):
            section = None
            continue
        if section == "members":
            # A member starts at column 0; why it was taken follows, on the
            # same line after padding or on the next line.
            taken = re.match(r"([^ \t][^(]*\([^)]*\))(.*)$", line)
            if taken:
                members += 1
                name = base_name(taken.group(1))
                member = name if FORBIDDEN_MEMBERS.fullmatch(name) else None
                reason = taken.group(2).strip()
            else:
                reason = line.strip()
            if member and reason:
                # "file (symbol)", the file without its folders.
                file, paren, wanted = reason.partition(" (")
                problems.append(f"{member}, for {base_name(file)}{paren}{wanted}")
                member = None
        elif section == "cref":
            # A symbol at column 0, then the file that defines it (on the same
            # line, or indented on the next when the name is long), then,
            # indented, the files that refer to it.
            if line[:1] not in ("", " ", "\t"):
                name, _, rest = line.partition(" ")
                definer_seen = rest.strip() != ""
                symbol = name if SLOT_ALLOCATORS.fullmatch(name) else None
            elif line.strip():
                if not definer_seen:
                    definer_seen = True
                elif symbol:
                    problems.append(f"{base_name(line.strip())} calls {symbol}")
    return problems, members, cref_found


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    map_file, plugin = argv[1], argv[2] if len(argv) == 3 else None
    try:
        with open(map_file, encoding="utf-8", errors="replace") as text:
            lines = text.read().splitlines()
    except OSError as error:
        refuse(plugin, f"no link map at '{map_file}' ({error.strerror})")
    problems, members, cref_found = problems_in(lines)
    # A map read wrongly would pass everything; the import library members
    # of kernel32 are always there.
    if members == 0 or not cref_found:
        refuse(plugin, "the link map lists no archive members or no cross references "
               f"(link with -Map and --cref): {map_file}")
    if problems:
        refuse(plugin, f"the static link took in code that outlives an unload ({map_file}):"
               + "".join("\n  " + p for p in problems)
               + "\nBuild the plug-in's code without exceptions (vellic_no_exceptions) and "
               "keep thread keys out of it.")


if __name__ == "__main__":
    main(sys.argv)
