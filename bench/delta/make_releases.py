"""Writes a base release and its successor for the delta benchmark. The programs and libraries are
"recompiled": a 4-byte address changes every 64 to 160 bytes throughout, and a few functions are
inserted; three large data files change in a few small places; the many small files stay the same,
a few are new. Deterministic. Usage: make_releases.py BASE NEW [SCALE], SCALE 1 about 190 MB a release."""
import os
import random
import struct
import sys


def program(rng, size):
    # Code-like bytes: a small alphabet of opcodes with embedded addresses.
    ops = bytes(rng.randrange(256) for _ in range(4096))
    out = bytearray()
    while len(out) < size:
        out += ops[rng.randrange(3800):][:rng.randrange(8, 200)]
        out += struct.pack('<I', 0x401000 + rng.randrange(1 << 20))
    return out[:size]


def recompile(rng, data):
    out = bytearray(data)
    at = 0
    while at + 4 < len(out):
        (value,) = struct.unpack_from('<I', out, at)
        struct.pack_into('<I', out, at, (value + 0x120) & 0xFFFFFFFF)
        at += rng.randrange(64, 160)
    for _ in range(5):
        where = rng.randrange(len(out))
        out[where:where] = program(rng, rng.randrange(2000, 20000))
    return out


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def main():
    base, new = sys.argv[1], sys.argv[2]
    scale = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    rng = random.Random(27)
    programs = {'bin/Kalmtor.exe': 24_000_000, 'bin/Ostrel.exe': 9_000_000}
    for i in range(20):
        programs[f'bin/Lib{i:02}.dll'] = 300_000 + 97_000 * i
    for name, size in programs.items():
        old = program(rng, int(size * scale))
        write(os.path.join(base, name), old)
        write(os.path.join(new, name), recompile(rng, old))
    for name, size in {'Daten/Klima.dat': 60_000_000, 'Daten/Bauteile.dat': 35_000_000,
                       'WBKatalog/Katalog.db': 25_000_000}.items():
        old = bytearray(os.urandom(int(size * scale)))
        write(os.path.join(base, name), old)
        for _ in range(6):
            where = rng.randrange(len(old) - 100)
            old[where:where + 40] = os.urandom(40)
        write(os.path.join(new, name), old)
    for i in range(200):
        data = os.urandom(rng.randrange(1000, 200_000))
        for folder in (base, new):
            write(os.path.join(folder, f'Vorlagen/Teil{i // 50}/Vorlage{i:03}.dot'), data)
    for i in range(3):
        write(os.path.join(new, f'Dokumente/Neu{i}.pdf'), os.urandom(300_000))
    write(os.path.join(base, 'vcredist_x86.exe'), b'runtime' * 1000)
    write(os.path.join(new, 'vcredist_x86.exe'), b'runtime' * 1000)


main()
