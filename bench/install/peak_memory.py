"""peak_memory.py <WINEPREFIX> <program name> <output file>

Polls every 10 ms for processes of that Wine prefix whose command line names
the program, and writes the largest anonymous (private) resident size and the
largest total resident size seen, in KiB, when it is terminated (SIGTERM)."""
import os
import signal
import sys
import time

prefix, program, output = sys.argv[1], sys.argv[2].lower(), sys.argv[3]
peak_anon = peak_rss = 0
running = True


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)


def of_prefix(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if program.encode() not in f.read().lower():
                return False
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0")
    except OSError:
        return False


while running:
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if not of_prefix(pid):
            continue
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("RssAnon:"):
                        peak_anon = max(peak_anon, int(line.split()[1]))
                    elif line.startswith("VmRSS:"):
                        peak_rss = max(peak_rss, int(line.split()[1]))
        except OSError:
            pass
    time.sleep(0.01)

with open(output, "w") as f:
    f.write(f"{peak_anon} {peak_rss}\n")
