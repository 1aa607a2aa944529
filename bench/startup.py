#!/usr/bin/python3
"""What linking costs at start: builds of the tool, each called with a state
code that is refused before anything is downloaded (`nsw x`, status 92), in
rotating rounds (each round calls every build once, the order turning from
round to round) so that a slow spell of the machine falls on all alike.

    bench/startup.py BASELINE CANDIDATE [CANDIDATE...] [ROUNDS]

Prints the median wall time of each, and for each candidate the median of
its differences from the baseline in the same rounds, in microseconds.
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
    tools = sys.argv[1:]
    rounds = int(tools.pop()) if len(tools) > 2 and tools[-1].isdigit() else 2000
    if len(tools) < 2:
        raise SystemExit(__doc__)
    times = [[] for _ in tools]
    order = list(range(len(tools)))
    for i in range(rounds):
        turn = i % len(tools)
        for k in order[turn:] + order[:turn]:
            times[k].append(once(tools[k]))
    for tool, taken in zip(tools, times):
        print("| %s | %.0f µs |" % (tool, statistics.median(taken)))
    for tool, taken in zip(tools[1:], times[1:]):
        diff = [y - x for x, y in zip(times[0], taken)]
        what = ("difference, median of %d pairs" % rounds if len(tools) == 2
                else "%s less the baseline, median of %d rounds" % (tool, rounds))
        print("| %s | %+.0f µs (quartiles %+.0f, %+.0f) |"
              % (what, statistics.median(diff), *statistics.quantiles(diff, n=4)[0::2]))


if __name__ == "__main__":
    main()
