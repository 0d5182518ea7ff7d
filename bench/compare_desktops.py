#!/usr/bin/python3
"""Sets the medians of bench/desktop_input_bench.py or
bench/desktop_capture_bench.py on two desktops side by side:
`compare_desktops.py X11.json GNOME.json` prints each request's medians and
the second desktop's time as a multiple of the first's; what only the
second desktop has (its own peers) as multiples of its first entry's time."""

import json
import sys


def main():
    first, second = (json.load(open(path)) for path in sys.argv[1:3])
    print(f"{'request':<14} {first['desktop']:>10} {second['desktop']:>10}   ratio")
    for name, base in first["medians"].items():
        other = second["medians"][name]
        print(f"{name:<17} {base:8.2f} ms {other:7.2f} ms   {other / base:5.2f}x")
    lead = next(iter(second["medians"].values()))
    for name, other in second["medians"].items():
        if name not in first["medians"]:
            print(f"{name:<17} {'':>11} {other:7.2f} ms   {other / lead:5.2f}x {second['desktop']}'s first row")
    for run in (first, second):
        if "exact" in run:
            print(f"{run['desktop']}: {run['exact']} of {run['texts']} texts typed exactly")


if __name__ == "__main__":
    main()
