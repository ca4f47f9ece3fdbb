#!/usr/bin/env python3
"""The teacher's journal at a school's scale, against the floor of the same run.

    bench/journal_speed.py BUILD_DIR [RECORDS ...] [--runs N]

For each size (100000 records unless given) it writes a made-up class folder
(velumar_journal_school), then times, RUNS times each, reading the journal
with Python's csv module and nothing else (the floor), and velumar-journal's
exports; then it opens the window (velumar_journal_window_probe). Each line
gives the median wall time, the ratio to the floor's median, and the peak
memory (maximum resident set) of the slowest-memory run.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FLOOR = r"""
import csv, sys
rows = 0
with open(sys.argv[1], newline='', encoding='utf-8-sig', errors='replace') as f:
    for row in csv.reader(f, delimiter=';'):
        rows += 1
print(rows)
"""


def run(command):
    """Wall seconds and peak KiB of one run of `command`."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}\n{err}")
    return wall, usage.ru_maxrss


def measure(command, runs):
    results = [run(command) for _ in range(runs)]
    return statistics.median(w for w, _ in results), max(k for _, k in results)


def main():
    args = [a for a in sys.argv[1:]]
    runs = 5
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i : i + 2]
    if not args:
        sys.exit(__doc__)
    build = args[0]
    sizes = [int(a) for a in args[1:]] or [100000]
    journal = os.path.join(build, "tools/journal/velumar-journal")
    school = os.path.join(build, "bench/velumar_journal_school")
    probe = os.path.join(build, "bench/velumar_journal_window_probe")
    work = tempfile.mkdtemp(prefix="velumar-journal-speed-")
    try:
        for records in sizes:
            folder = os.path.join(work, f"class{records}")
            subprocess.run([school, folder, str(records)], check=True)
            size = os.path.getsize(os.path.join(folder, "Журнал.csv")) / 2**20
            log = os.path.getsize(os.path.join(folder, "Itog.mp3")) / 2**20
            print(f"\n{records} records: Журнал.csv {size:.0f} MiB, Itog.mp3 {log:.0f} MiB, "
                  f"median of {runs} runs")
            floor, floor_kib = measure([sys.executable, "-c", FLOOR,
                                        os.path.join(folder, "Журнал.csv")], runs)
            print(f"  {'floor: Python csv counting the rows':44} {floor:6.3f} s  1.00  "
                  f"{floor_kib / 1024:6.1f} MiB")
            out = os.path.join(work, "out")
            exports = [
                ("--export out.csv", ["out.csv"]),
                ("--export out.xlsx --summary", ["out.xlsx", "--summary"]),
                ("--export out.xlsx --items", ["out.xlsx", "--items"]),
                ("--export out.csv --summary", ["out.csv", "--summary"]),
                ("--export out.csv --items", ["out.csv", "--items"]),
                ("--export out.xlsx (results workbook)", ["out.xlsx"]),
            ]
            for name, (file, *options) in exports:
                if records > 200000 and name.endswith("(results workbook)"):
                    continue  # minutes of compression, and past a sheet's last row soon
                wall, kib = measure([journal, "--export", out + file[3:], *options, folder], runs)
                print(f"  {name:44} {wall:6.3f} s  {wall / floor:4.2f}  {kib / 1024:6.1f} MiB")
            if records <= 200000:
                probe_runs = [subprocess.run([probe, folder], check=True, capture_output=True,
                                             text=True).stdout for _ in range(min(runs, 3))]
                print("  the window (one of its runs):")
                for line in probe_runs[len(probe_runs) // 2].splitlines():
                    print(f"    {line}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
