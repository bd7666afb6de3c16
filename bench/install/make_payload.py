"""Writes a payload folder shaped like a shipped full update: 292 files, 551,547,905 bytes, the two product
executables, the runtime package, a few large data files and many small ones in nested folders.
Deterministic; the bytes vary so nothing is trivially compressible. Prints the number of progress
messages a pass would send with one position after every write (the range, the first position, one per
staged executable and one per 65,535-byte piece).

make_payload.py <folder> [old]: with "old", the installation an update replaces: the same names and sizes,
other bytes."""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pack"))
from make_payload import fill  # noqa: E402  (the same byte pattern as the packing benchmark)

FILES = 292
TOTAL = 551_547_905
CHUNK = 65_535
NAMED = {
    "bin/Kalmtor.exe": 41_000_000,
    "bin/Ostrel.exe": 17_500_000,
    "vcredist_x86.exe": 14_400_000,
    "WBKatalog/Katalog.db": 150_000_000,
    "Daten/Klima.dat": 88_000_000,
    "Daten/Normen.dat": 52_000_000,
}
FOLDERS = ["bin", "bin/Drucken", "Vorlagen/Druck", "Beispiele/Projekte", "Hilfe", "WBKatalog", "Daten"]


def layout():
    rng = random.Random(2015)
    small = [int(rng.lognormvariate(10.5, 1.6)) for _ in range(FILES - len(NAMED))]
    remaining = TOTAL - sum(NAMED.values())
    scale = remaining / sum(small)
    small = [max(0, int(s * scale)) for s in small]
    small[-1] += remaining - sum(small)
    files = dict(NAMED)
    for index, size in enumerate(small):
        files[f"{FOLDERS[index % len(FOLDERS)]}/file{index:03d}.dat"] = size
    return files


def progress_messages(files):
    staged = sum(1 for name in files if "KALMTOR.EXE" in name.upper() or "OSTREL.EXE" in name.upper())
    pieces = sum((size + CHUNK - 1) // CHUNK for name, size in files.items()
                 if "KALMTOR.EXE" not in name.upper() and "OSTREL.EXE" not in name.upper())
    return 2 + staged + pieces


def main(folder, old=False):
    block = random.Random(8 if old else 7).randbytes(1 << 20)
    files = layout()
    for index, (name, size) in enumerate(files.items()):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            fill(f, size, index * 4099 % len(block), block)
    print(progress_messages(files))


if __name__ == "__main__":
    main(sys.argv[1], len(sys.argv) > 2 and sys.argv[2] == "old")
