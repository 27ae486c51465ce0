"""A tagger outside Wine, whose opens Windows' sharing rules do not bind: it
switches a file between two versions, opening, writing and closing it each
time, until a stop file appears, then writes its count to a report file.

    outside_writer.py FILE A B KEEP_TIME PAUSE_MS READY STOP REPORT

Versions of one size are written over each other as the runs of bytes in
which they differ, from the first to the last, a write each; others whole.
With KEEP_TIME 1 each write sets the modification time back to the one the
file had, as taggers that keep it do. Paths are Unix paths.
"""

import os
import sys
import time


def differences(old, new):
    """The runs (start, end) in which `new` differs from `old`."""
    if len(old) != len(new):
        return [(0, len(new))]
    runs = []
    i = 0
    while i < len(new):
        if old[i] == new[i]:
            i += 1
            continue
        start = i
        while i < len(new) and old[i] != new[i]:
            i += 1
        runs.append((start, i))
    return runs


def main(argv):
    target, a_path, b_path, keep, pause_ms, ready, stop, report = argv[1:]
    with open(a_path, "rb") as f:
        a = f.read()
    with open(b_path, "rb") as f:
        b = f.read()
    to_a, to_b = differences(b, a), differences(a, b)
    kept = os.stat(target)
    writes = 0
    # A stop file that never comes ends the run after a minute.
    end = time.monotonic() + 60
    while not os.path.exists(stop) and time.monotonic() < end:
        version, runs = (b, to_b) if writes % 2 == 0 else (a, to_a)
        fd = os.open(target, os.O_WRONLY)
        try:
            for start, end in runs:
                os.pwrite(fd, version[start:end], start)
            os.ftruncate(fd, len(version))
        finally:
            os.close(fd)
        if keep == "1":
            os.utime(target, ns=(kept.st_atime_ns, kept.st_mtime_ns))
        writes += 1
        if writes == 1:
            open(ready, "wb").close()
        if pause_ms != "0":
            time.sleep(int(pause_ms) / 1000)
    # Whole or not at all: the test reads it as soon as it is there.
    with open(report + ".part", "w") as f:
        f.write("writes=%d\n" % writes)
    os.replace(report + ".part", report)


if __name__ == "__main__":
    main(sys.argv)
