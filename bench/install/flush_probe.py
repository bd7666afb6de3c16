"""Where a flush of every new file costs its time, without Wine: writes the benchmark's payload shape (292 files,
551,547,905 bytes, 65,535-byte writes) as new files in a folder on the disk under test, in rounds, each way in
an order of its own per round, and prints the median time of each way:

  none      no flush (what the peer does)
  inline    fsync after each file, then close (one flush after the other, as the copy did)
  end       every file written, then each fsynced in turn
  syncfs    every file written, then one syncfs for the whole file system
  threadN   N threads fsync and close each file as soon as it is written (the flusher), the copy going on;
            also prints how long the copy's end waited for them
  helpN     as threadN, and once the copy has written every file it fsyncs waiting ones itself beside them
  partN     as helpN, and a file is also handed over (a second descriptor) after each 8 MiB written

flush_probe.py <folder> [ways, comma-separated] [rounds]. Not a test; the folder is removed at the end."""
import ctypes
import importlib.util
import os
import queue
import random
import shutil
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "pack"))
_spec = importlib.util.spec_from_file_location("install_payload", os.path.join(HERE, "make_payload.py"))
_payload = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_payload)

CHUNK = 65_535
PART = 8 << 20
BLOCK = random.Random(7).randbytes(1 << 20) * 2
FILES = list(_payload.layout().items())
libc = ctypes.CDLL(None, use_errno=True)


def write(path, size, part=None):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    for offset in range(0, size, CHUNK):
        start = offset % (1 << 20)
        os.write(fd, BLOCK[start:start + min(CHUNK, size - offset)])
        if part and (offset + CHUNK) // PART != offset // PART and offset + CHUNK < size:
            part(os.dup(fd))
    return fd


def prepare(root):
    shutil.rmtree(root, ignore_errors=True)
    for name, _ in FILES:
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
    os.sync()


def run(root, way):
    prepare(root)
    paths = [(os.path.join(root, name), size) for name, size in FILES]
    start = time.perf_counter()
    waited = 0.0
    if way == "none":
        for path, size in paths:
            os.close(write(path, size))
    elif way == "inline":
        for path, size in paths:
            fd = write(path, size)
            os.fsync(fd)
            os.close(fd)
    elif way in ("end", "syncfs"):
        fds = [write(path, size) for path, size in paths]
        if way == "syncfs":
            libc.syncfs(fds[0])
        for fd in fds:
            if way == "end":
                os.fsync(fd)
            os.close(fd)
    elif way.startswith(("thread", "help", "part")):
        handed = queue.Queue()

        def flusher():
            while (fd := handed.get()) is not None:
                os.fsync(fd)
                os.close(fd)

        threads = [threading.Thread(target=flusher) for _ in range(int(way.lstrip("threadhelpar") or 1))]
        for thread in threads:
            thread.start()
        for path, size in paths:
            handed.put(write(path, size, handed.put if way.startswith("part") else None))
        copied = time.perf_counter()
        while way.startswith(("help", "part")):
            try:
                fd = handed.get_nowait()
            except queue.Empty:
                break
            os.fsync(fd)
            os.close(fd)
        for _ in threads:
            handed.put(None)
        for thread in threads:
            thread.join()
        waited = time.perf_counter() - copied
    else:
        sys.exit(f"unknown way {way}")
    return time.perf_counter() - start, waited


def main(root, ways, rounds):
    results = {way: [] for way in ways}
    for index in range(rounds):
        order = list(ways)
        random.Random(index).shuffle(order)
        for way in order:
            results[way].append(run(root, way))
    shutil.rmtree(root, ignore_errors=True)
    print(f"medians of {rounds}, seconds (the rounds in brackets); load average {os.getloadavg()[0]:.2f}")
    for way in ways:
        times = sorted(t for t, _ in results[way])
        waits = sorted(w for _, w in results[way])
        line = f"{way:9s} {times[len(times) // 2]:.3f} ({' '.join(f'{t:.3f}' for t, _ in results[way])})"
        if way.startswith(("thread", "help", "part")):
            line += f", the copy's end waited {waits[len(waits) // 2]:.3f}"
        print(line)


if __name__ == "__main__":
    main(sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "none,inline,end,syncfs,thread1,thread4").split(","),
         int(sys.argv[3]) if len(sys.argv) > 3 else 5)
