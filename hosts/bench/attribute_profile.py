#!/usr/bin/env python3
"""Names where a sampled Wine process spends its time.

Run the transition benchmark's profile child under perf, then this script:

  perf record -F 1999 -o prof.data -- wine64 bench_hosts_TransitionBench.exe profile 4 10 > child.txt
  python3 hosts/bench/attribute_profile.py prof.data child.txt build/program/Travine.exe

Only the samples of the benchmark's own process count (Wine's start-up
processes and the server are left out, and shown apart). Each sample is put
in one of: the program's own code (named by the program's symbols, from the
load address the child prints), the C runtime (Wine's msvcrt and ucrtbase,
named by their own symbols), the rest of Wine's Windows-side libraries, the
Unix-side libraries, and the kernel. Prints each share and the heaviest
functions of each.
"""
import bisect
import collections
import re
import subprocess
import sys


def symbols(path):
    """(sorted addresses, names) of the text symbols of a PE file, and its image base."""
    out = subprocess.run(["x86_64-w64-mingw32-nm", "-C", path], capture_output=True, text=True).stdout
    entries = []
    for line in out.splitlines():
        m = re.match(r"([0-9a-fA-F]+) [tT] (.*)", line)
        if m:
            entries.append((int(m.group(1), 16), m.group(2)))
    entries.sort()
    head = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True).stdout
    base = int(re.search(r"ImageBase\s+([0-9a-fA-F]+)", head).group(1), 16)
    return [a for a, _ in entries], [n for _, n in entries], base


def name_of(table, address):
    addresses, names, _ = table
    i = bisect.bisect_right(addresses, address) - 1
    return names[i] if i >= 0 else "?"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    data, child, program = sys.argv[1:]
    loaded = int(re.search(r"program loaded at ([0-9a-fA-F]+)", open(child).read()).group(1), 16)
    ours = symbols(program)
    runtime_tables = {}
    script = subprocess.run(["perf", "script", "-i", data, "-F", "pid,comm,ip,sym,dso"],
                            capture_output=True, text=True).stdout
    sample = re.compile(r"^\s*(.+?)\s+(\d+)\s+([0-9a-f]+)\s+(.*?)\s+\((.*)\)\s*$")
    rows = [m.groups() for m in map(sample.match, script.splitlines()) if m]
    # The benchmark's process: the one with the most samples in anonymous
    # code (the program, as Wine maps it).
    counts = collections.Counter(r[1] for r in rows if anonymous(r[4]))
    main_pid = counts.most_common(1)[0][0] if counts else None
    shares = collections.Counter()
    heavy = collections.defaultdict(collections.Counter)
    others = 0
    for _, pid, ip_text, sym, dso in rows:
        if pid != main_pid:
            others += 1
            continue
        ip = int(ip_text, 16)
        lib = dso.split("/")[-1]
        if anonymous(dso):
            share = "program"
            sym = name_of(ours, ip - loaded + ours[2])
        elif "kernel" in dso:
            share = "kernel"
        elif lib in ("msvcrt.dll", "ucrtbase.dll"):
            share = "C runtime"
            if lib not in runtime_tables:
                runtime_tables[lib] = symbols(dso)
            table = runtime_tables[lib]
            sym = name_of(table, ip if ip >= table[2] else ip + table[2])
        elif lib.endswith((".dll", ".exe", ".drv", ".sys")):
            share = "Wine, Windows side"
            sym = lib + " " + sym
        else:
            share = "Unix libraries"
            sym = lib + " " + sym
        shares[share] += 1
        heavy[share][sym] += 1
    total = sum(shares.values())
    print("%d samples of the benchmark's process; %d of Wine's other processes left out" % (total, others))
    for share, n in shares.most_common():
        print("%-20s %6.1f %%" % (share, 100.0 * n / total))
        for sym, k in heavy[share].most_common(8):
            print("    %6.1f %%  %s" % (100.0 * k / total, sym[:110]))


def anonymous(dso):
    return "JIT" in dso or "perf-" in dso or dso == "[unknown]"


if __name__ == "__main__":
    main()
