#!/usr/bin/python3
"""What linking costs at start: two builds of the tool, each called with a
state code that is refused before anything is downloaded (`nsw x`, status
92), in alternating pairs so that a slow spell of the machine falls on both.

    bench/startup.py BASELINE CANDIDATE [PAIRS]

Prints the median wall time of each and the median of the per-pair
differences, in microseconds.
"""
import os
import statistics
import sys
import time

QUIET = [(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)]


def once(tool):
    start = time.perf_counter()
    pid = os.posix_spawn(tool, [tool, "nsw", "x"], {}, file_actions=QUIET)
    _, status, _ = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 92:
        raise SystemExit("%s gave %s" % (tool, status))
    return (time.perf_counter() - start) * 1e6


def main():
    baseline, candidate = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    a, b = [], []
    for i in range(pairs):
        if i % 2:
            b.append(once(candidate)); a.append(once(baseline))
        else:
            a.append(once(baseline)); b.append(once(candidate))
    diff = [y - x for x, y in zip(a, b)]
    print("| %s | %.0f µs |" % (baseline, statistics.median(a)))
    print("| %s | %.0f µs |" % (candidate, statistics.median(b)))
    print("| difference, median of %d pairs | %+.0f µs (quartiles %+.0f, %+.0f) |"
          % (pairs, statistics.median(diff), *statistics.quantiles(diff, n=4)[0::2]))


if __name__ == "__main__":
    main()
