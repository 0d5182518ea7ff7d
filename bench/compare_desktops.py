#!/usr/bin/python3
"""Sets the medians of bench/desktop_input_bench.py on two desktops side by
side: `compare_desktops.py X11.json GNOME.json` prints each request's
medians and the second desktop's time as a multiple of the first's."""

import json
import sys


def main():
    first, second = (json.load(open(path)) for path in sys.argv[1:3])
    print(f"{'request':<14} {first['desktop']:>10} {second['desktop']:>10}   ratio")
    for name, base in first["medians"].items():
        other = second["medians"][name]
        print(f"{name:<14} {base:8.2f} ms {other:7.2f} ms   {other / base:5.2f}x")
    for run in (first, second):
        print(f"{run['desktop']}: {run['exact']} of {run['texts']} texts typed exactly")


if __name__ == "__main__":
    main()
