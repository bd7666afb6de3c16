"""Writes a payload folder shaped like the shipped one: 292 files, 551,547,905 bytes, a few large files and
many small ones, in nested folders. Deterministic; the bytes vary so nothing is trivially compressible."""
import os
import random
import sys

FILES = 292
TOTAL = 551_547_905
LARGE = [190_000_000, 115_000_000, 70_000_000, 42_000_000, 18_000_000]


def sizes():
    rng = random.Random(2015)
    small = [int(rng.lognormvariate(10.5, 1.6)) for _ in range(FILES - len(LARGE))]
    remaining = TOTAL - sum(LARGE)
    scale = remaining / sum(small)
    small = [max(0, int(s * scale)) for s in small]
    small[-1] += remaining - sum(small)
    return LARGE + small


def fill(f, size, offset, block):
    """Writes `size` bytes of `block`, starting at `offset` and wrapping round."""
    while size:
        chunk = block[offset:offset + size]
        f.write(chunk)
        size -= len(chunk)
        offset = 0


def main(folder):
    block = random.Random(7).randbytes(1 << 20)
    folders = ["", "bin", "bin/DIN18599", "Dokumente", "Vorlagen/Druck", "Beispiele/Projekte", "WBKatalog"]
    for index, size in enumerate(sizes()):
        sub = folders[index % len(folders)]
        path = os.path.join(folder, sub, f"file{index:03d}.dat")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(index.to_bytes(4, "little"))
            fill(f, size - 4 if size >= 4 else 0, index * 4099 % len(block), block)
            if size < 4:
                f.truncate(size)


if __name__ == "__main__":
    main(sys.argv[1])
