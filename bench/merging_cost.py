#!/usr/bin/env python3
"""Compares what merging costs the group's thread in two builds of micro_bench, a base and a new one.

The instructions of the group's passes come from callgrind, each run in a file of its own; on the simulated clock
that the benchmark runs, they are the same in every run, whatever else the machine does. The CPU time and the peak
of the heap come from plain runs of the two builds in turn: the median and the least CPU time are shown, for the load
of the machine can only add to it, and the most that the heap held. Beside them, from callgrind too, the instructions
that the members' own threads run to hand their packets to the group (reading each datagram's fingerprint for the
group's last check among them), which the group's thread does not count; and callgrind's count of the misses of the
first-level caches in the passes, which the members' work between the passes, on the same thread here, adds to by
evicting what they would find again; a miss counts there even where a prefetch brought the line in early. Fails where
the new build runs more instructions in the group's passes than the base for a second of stream at 20 Mbit/s with
three members, or takes more CPU time there: by the median of the ratios of the two builds' runs in each round, which
ran one right after the other, beyond what noise may add: the base runs twice in each round, and how far apart its
two runs lie tells how much. The CPU time is taken twice, with the members' work on the group's thread between its
passes, and with it on a thread of its own, as in a receiver, where it leaves the group's caches alone but the data
that it hands over comes from another processor's; either may fail. Callgrind's files also tell how many lines of
64 bytes of code the passes run for each millisecond of stream, which, unlike its count of misses, does not move with
where the linker happens to place the code: where the passes' lines and the members' do not fit the first-level
instruction cache together, each pass fetches its own again.

  merging_cost.py BASE_MICRO_BENCH NEW_MICRO_BENCH [rounds of plain runs, 7 by default]
"""

import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

CASES = "MergingPlainStreams/Mbit_s:20/"
# Two callgrind processes at a time, for the machine is shared.
AT_ONCE = 2
TARGET_MEMBERS = 3
CACHE_EVENTS = ("Ir", "I1mr", "D1mr")
CODE_LINE_BYTES = 64
# The CPU time of one round's runs varies with the load of the machine, which a neighbouring run of the other build
# shares. Below this, a median ratio of the rounds above one is taken for noise whatever their spread.
LEAST_CPU_TOLERANCE = 0.02


def run_json(command, counted="passes", members="", filtered=CASES):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        done = subprocess.run(command + [f"--benchmark_filter={filtered}", f"--benchmark_out={out.name}",
                                         "--benchmark_out_format=json"], capture_output=True, text=True,
                              env=dict(os.environ, ULVO_MERGING_BENCH_COUNT=counted,
                                       ULVO_MERGING_BENCH_MEMBERS=members))
        if done.returncode != 0:
            sys.exit(f"{' '.join(command)} failed:\n{done.stdout}{done.stderr}")
        return {each["name"].removesuffix("/iterations:3"): each for each in json.load(open(out.name))["benchmarks"]}


def case_of(name):
    found = re.search(r"bursts:(\d)/members:(\d)", name)
    return (int(found[2]), int(found[1]))


def code_lines(text, least):
    """How many lines of code of CODE_LINE_BYTES ran at least `least` instructions, from a file of callgrind's written
    with --dump-instr=yes: each cost line begins with the instruction's address, absolute or relative to the one
    before, and the line after a call's holds the call's cost, not the instructions' own."""
    costs = {}
    objects = {}
    where = None
    address = 0
    call_cost = False
    for line in text.splitlines():
        if not line:
            continue
        if line[0] in "0123456789+-*":
            fields = line.split()
            if fields[0].startswith("0x"):
                address = int(fields[0], 16)
            elif fields[0][0] in "+-":
                address += int(fields[0])
            if call_cost:
                call_cost = False
            elif len(fields) > 2:
                key = (where, address // CODE_LINE_BYTES)
                costs[key] = costs.get(key, 0) + int(fields[2])
        elif line.startswith("ob="):
            found = re.match(r"ob=\((\d+)\)(?: (.*))?", line)
            if found[2]:
                objects[found[1]] = found[2]
            where = objects.get(found[1], found[1])
        elif line.startswith("calls="):
            call_cost = True
    return sum(1 for instructions in costs.values() if instructions >= least)


def counted_instructions(program, counted="passes"):
    """Events of the passes, or of the members, for each second of stream, by case and event: one figure for each run.
    Beside the instructions (Ir), callgrind's simulation of this machine's caches counts the misses of the first level,
    for instructions (I1mr) and data read (D1mr): the CPU time spreads too widely on a busy machine to show them."""
    with tempfile.TemporaryDirectory() as folder:
        results = run_json(["valgrind", "--tool=callgrind", "--collect-atstart=no", "--cache-sim=yes",
                            "--dump-instr=yes", "--quiet", f"--callgrind-out-file={folder}/counts.%p", program], counted)
        counts = {}
        for file in os.listdir(folder):
            text = open(os.path.join(folder, file)).read()
            trigger = re.search(r"^desc: Trigger: Client Request: (.*) run (\d+)$", text, re.M)
            if trigger:
                events = re.search(r"^events: (.*)$", text, re.M)[1].split()
                totals = dict(zip(events, (int(figure) for figure in
                                           re.search(r"^summary: (.*)$", text, re.M)[1].split())))
                # Lines that ran at least once for each millisecond of stream, on average.
                totals["lines"] = code_lines(text, 1000 * results[trigger[1]]["stream_s"])
                counts.setdefault(trigger[1], []).append((int(trigger[2]), totals))
    return {case_of(name): {event: [totals.get(event, 0) / results[name]["stream_s"] for _, totals in sorted(runs)]
                            for event in CACHE_EVENTS} | {"lines": [totals["lines"] for _, totals in sorted(runs)]}
            for name, runs in counts.items()}


def plain_runs(base, new, rounds, members=""):
    """CPU time in per cent of a core and peak heap in MB, by build and case, one figure for each round. The base runs
    twice in each round, once on either side of the new build ("again"): how far its two runs differ is the noise.
    With `members` "apart", the members' work runs on a thread of its own."""
    figures = {"base": {}, "new": {}, "again": {}}
    for round in range(rounds):
        order = [("base", base), ("new", new), ("again", base)]
        for build, program in order if round % 2 == 0 else reversed(order):
            for name, result in run_json([program], members=members).items():
                entry = figures[build].setdefault(case_of(name), {"cpu": [], "heap": []})
                entry["cpu"].append(result["core_percent"])
                entry["heap"].append(result["peak_heap_MB"])
    return figures


def median_and_error(ratios):
    """The median of the ratios and twice its standard error, from their spread (the median absolute deviation,
    scaled to a standard deviation)."""
    median = statistics.median(ratios)
    deviation = 1.4826 * statistics.median(abs(ratio - median) for ratio in ratios)
    return median, 2 * 1.2533 * deviation / len(ratios) ** 0.5


def cpu_ratio(base_rounds, new_rounds, again_rounds):
    """The median of the rounds' ratios of CPU time, new to base, and how far above one it may lie by noise alone:
    as far as the base's second runs lay from its first, by their median and its error, and the error of the new
    build's median besides; no less than LEAST_CPU_TOLERANCE."""
    median, error = median_and_error([new / base for base, new in zip(base_rounds, new_rounds)])
    again, again_error = median_and_error([again / base for base, again in zip(base_rounds, again_rounds)])
    return median, max(LEAST_CPU_TOLERANCE, abs(again - 1) + again_error + error)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    base, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) == 4 else 7
    # Two processes of each build, to show that the counts are repeatable from run to run as well as within one.
    with ThreadPoolExecutor(AT_ONCE) as pool:
        counting = {build: [pool.submit(counted_instructions, program) for _ in range(2)]
                    for build, program in (("base", base), ("new", new))}
        by_members = {build: pool.submit(counted_instructions, program, "members")
                      for build, program in (("base", base), ("new", new))}
        counts = {build: [job.result() for job in jobs] for build, jobs in counting.items()}
        members_counts = {build: job.result() for build, job in by_members.items()}
    plain = plain_runs(base, new, rounds)
    apart = plain_runs(base, new, rounds, "apart")

    print(f"20 Mbit/s, members 20 ms apart; instructions of the group's passes per second of stream (callgrind), "
          f"CPU time of the passes in % of a core (median and least of {rounds} runs of each build, in turn), peak heap in MB")
    print(f"{'members':>7} {'bursts':>6} | {'instructions base':>17} {'new':>12} {'new/base':>8} {'spread':>7} | "
          f"{'CPU base':>8} {'new':>6} {'new/base':>8} {'least base':>10} {'new':>6} | {'heap base':>9} {'new':>6}")
    worse = []
    cpu_ratios = {}
    apart_ratios = {}
    for case in sorted(counts["base"][0]):
        members, bursts = case
        every = {build: [figure for process in counts[build] for figure in process[case]["Ir"]] for build in counts}
        spread = max((max(figures) - min(figures)) / min(figures) for figures in every.values())
        instructions = {build: statistics.median(figures) for build, figures in every.items()}
        ratio = instructions["new"] / instructions["base"]
        cpu = {build: statistics.median(plain[build][case]["cpu"]) for build in plain}
        least = {build: min(plain[build][case]["cpu"]) for build in plain}
        heap = {build: max(plain[build][case]["heap"]) for build in plain}
        print(f"{members:>7} {bursts:>6} | {instructions['base']:>17,.0f} {instructions['new']:>12,.0f} {ratio:>8.3f} "
              f"{100 * spread:>6.2f}% | {cpu['base']:>8.3f} {cpu['new']:>6.3f} {cpu['new'] / cpu['base']:>8.3f} "
              f"{least['base']:>10.3f} {least['new']:>6.3f} | "
              f"{heap['base']:>9.2f} {heap['new']:>6.2f}")
        if members == TARGET_MEMBERS and ratio > 1:
            worse.append(f"{members} members, bursts {bursts}: {ratio:.3f} of the base's instructions")
        cpu_ratios[case] = cpu_ratio(*(plain[build][case]["cpu"] for build in ("base", "new", "again")))
        if members == TARGET_MEMBERS and cpu_ratios[case][0] > 1 + cpu_ratios[case][1]:
            worse.append(f"{members} members, bursts {bursts}: {cpu_ratios[case][0]:.3f} of the base's CPU time "
                         f"(noise up to {1 + cpu_ratios[case][1]:.3f})")
        apart_ratios[case] = cpu_ratio(*(apart[build][case]["cpu"] for build in ("base", "new", "again")))
        if members == TARGET_MEMBERS and apart_ratios[case][0] > 1 + apart_ratios[case][1]:
            worse.append(f"{members} members, bursts {bursts}: {apart_ratios[case][0]:.3f} of the base's CPU time "
                         f"with the members apart (noise up to {1 + apart_ratios[case][1]:.3f})")
    print("Instructions of the members' threads per second of stream (all members together), base, new, new/base:")
    for case in sorted(members_counts["base"]):
        figures = {build: statistics.median(members_counts[build][case]["Ir"]) for build in members_counts}
        print(f"  {case[0]} members, bursts {case[1]}: {figures['base']:,.0f} {figures['new']:,.0f} "
              f"{figures['new'] / figures['base']:.3f}")
    print("First-level cache misses of the group's passes per second of stream (callgrind's simulation), base, new, "
          "new/base:")
    for case in sorted(counts["base"][0]):
        line = []
        for event, what in (("I1mr", "instructions"), ("D1mr", "data read")):
            figures = {build: statistics.median(figure for process in counts[build] for figure in process[case][event])
                       for build in counts}
            line.append(f"{what} {figures['base']:,.0f} {figures['new']:,.0f} {figures['new'] / figures['base']:.2f}")
        print(f"  {case[0]} members, bursts {case[1]}: " + "; ".join(line))
    print("Lines of 64 bytes of code that the group's passes run at least once a millisecond of stream, on average, "
          "base, new; those of the members' work beside them:")
    for case in sorted(counts["base"][0]):
        figures = {build: statistics.median(figure for process in counts[build] for figure in process[case]["lines"])
                   for build in counts}
        members_lines = {build: statistics.median(members_counts[build][case]["lines"]) for build in members_counts}
        print(f"  {case[0]} members, bursts {case[1]}: passes {figures['base']:.0f} {figures['new']:.0f}; "
              f"members {members_lines['base']:.0f} {members_lines['new']:.0f}")
    for title, ratios, runs in (("on the group's thread", cpu_ratios, plain),
                                ("on a thread of their own", apart_ratios, apart)):
        print(f"CPU time new/base with the members' work {title}, median of the rounds' ratios, and the most that "
              "noise may add to one:")
        for case in sorted(ratios):
            print(f"  {case[0]} members, bursts {case[1]}: {ratios[case][0]:.3f} (noise up to "
                  f"{1 + ratios[case][1]:.3f}); median base {statistics.median(runs['base'][case]['cpu']):.3f}, "
                  f"new {statistics.median(runs['new'][case]['cpu']):.3f}")
        print("  CPU % of each run, base, new, then the base again:")
        for case in sorted(runs["base"]):
            print(f"    {case[0]} members, bursts {case[1]}: " + " | ".join(
                " ".join(f"{figure:.3f}" for figure in runs[build][case]["cpu"]) for build in ("base", "new", "again")))
    if worse:
        sys.exit("Merging costs more than in the base: " + "; ".join(worse))


if __name__ == "__main__":
    main()
