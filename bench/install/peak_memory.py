"""peak_memory.py <WINEPREFIX> <program name> <output file>

Finds the processes of that Wine prefix that run the program (by their
process name, which Wine sets to the program's file name, cut to 15
characters), reads their sizes every 10 ms, and writes the largest anonymous
(private) resident size and the largest total resident size seen, in KiB,
when it is terminated (SIGTERM)."""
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


def runs_program(pid):
    # The name first: reading the environment takes the process's memory
    # lock, which would slow the run being measured.
    try:
        with open(f"/proc/{pid}/comm", "rb") as f:
            if f.read().strip().lower() != program.encode()[:15]:
                return False
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0")
    except OSError:
        return False


def sample(pid):
    """Takes the process's resident sizes into the peaks; False once it has ended."""
    global peak_anon, peak_rss
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    peak_anon = max(peak_anon, int(line.split()[1]))
                elif line.startswith("VmRSS:"):
                    peak_rss = max(peak_rss, int(line.split()[1]))
        return True
    except OSError:
        return False


# Every 10 ms until the program runs, then twice a second: the search reads
# every process's name, work that would compete with the run on two cores.
watched = set()
last_search = 0.0
while running:
    if not watched or time.monotonic() - last_search >= 0.5:
        watched |= {pid for pid in filter(str.isdigit, os.listdir("/proc")) if runs_program(pid)}
        last_search = time.monotonic()
    watched = {pid for pid in watched if sample(pid)}
    time.sleep(0.01)

with open(output, "w") as f:
    f.write(f"{peak_anon} {peak_rss}\n")
