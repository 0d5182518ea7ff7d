"""What Chromium's renderer accessibility costs on a large page, and what
`capture` costs there: a page of ROWS table rows (a button, a field and a
link each) opened in a fresh Chromium once without --force-renderer-accessibility
and once with it. For each: the page's load time (its own performance.now()
at the load event, shown in its title), the memory of Chromium's processes
(the sum of their proportional set sizes, once the page has loaded and 3 s
have passed), and the median time of five `capture` requests with elements,
with the number of records and whether they were cut short.

Run inside scripts/headless-desktop.sh:
  /usr/bin/python3 bench/chromium_page_cost.py [ROWS]"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from desktop import Helper, client_window_of, wait_for, x_output  # noqa: E402

ROWS = int(sys.argv[1]) if len(sys.argv) > 1 else 3000


def page(directory):
    rows = "".join(f'<tr><td>Row {i}</td><td><button>Edit {i}</button></td><td><input aria-label="Value {i}" '
                   f'value="{i}"></td><td><a href="#r{i}">Link {i}</a></td></tr>' for i in range(ROWS))
    path = os.path.join(directory, "large.html")
    with open(path, "w") as out:
        out.write('<!doctype html><html><head><meta charset="utf-8"><title>loading</title></head><body>'
                  f'<table>{rows}</table><script>addEventListener("load", () => '
                  'setTimeout(() => document.title = "loaded " + Math.round(performance.now())));</script>'
                  '</body></html>')
    return "file://" + path


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    found, queue = [], [root]
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(children.get(pid, []))
    return found


def pss_megabytes(root):
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                total += sum(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
        except OSError:
            pass
    return total / 1024


def title(window):
    text = x_output("xprop", "-id", str(window), "-notype", "_NET_WM_NAME")
    return text.split("=", 1)[1].strip().strip('"') if "=" in text else ""


def measure(helper, url, flags):
    with tempfile.TemporaryDirectory() as profile:
        sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
        process = subprocess.Popen(["chromium", f"--user-data-dir={profile}", "--no-first-run",
                                    "--no-default-browser-check", "--disable-gpu", *sandbox, *flags, url],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_for("Chromium's window", lambda: client_window_of(process.pid), 60)
            loaded = wait_for("the page loaded", lambda: (lambda shown: shown.startswith("loaded ") and shown)(title(window)), 120)
            time.sleep(3)
            memory = pss_megabytes(process.pid)
            times, reply = [], None
            for _ in range(5):
                start = time.monotonic()
                reply = helper.result("capture", seconds=60, pid=process.pid, maxEdge=400)
                times.append((time.monotonic() - start) * 1000)
            return (int(loaded.split()[1]), memory, statistics.median(times), len(reply["elements"]),
                    reply["elementsTruncated"])
        finally:
            process.terminate()
            process.wait(30)


def main():
    helper = Helper()
    helper.result("requestPermissions", accessibility=True)
    with tempfile.TemporaryDirectory() as directory:
        url = page(directory)
        print(f"{ROWS} rows | load ms | memory MB (PSS) | capture ms (median of 5) | records | truncated")
        for label, flags in (("off", []), ("on", ["--force-renderer-accessibility"])):
            load, memory, capture, records, truncated = measure(helper, url, flags)
            print(f"renderer accessibility {label} | {load} | {memory:.0f} | {capture:.0f} | {records} | {truncated}")
    helper.close()


if __name__ == "__main__":
    main()
