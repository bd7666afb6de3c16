"""Runs payload_probe under Wine: unpacked, packed with a small folder, packed with a larger capacity, with a
broken container, a damaged entry and cut short, and compares what the program finds in its own image with the
folder."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

ARGS = None
RUN_TIMEOUT = 150


def run_probe(exe):
    """The probe's exit code and its output lines (CR LF stripped, bytes decoded as code page 1252)."""
    env = dict(os.environ)
    env.pop("WINEPREFIX", None)  # the wrapper makes a fresh prefix copy
    result = subprocess.run([ARGS.emulator, exe], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=RUN_TIMEOUT, env=env)
    lines = result.stdout.decode("cp1252").replace("\r\n", "\n").splitlines()
    return result.returncode, lines, result.stderr.decode("utf-8", "replace")


def payload_section_offset(path):
    """File offset of the .payload section's bytes, read from the PE headers."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, raw = struct.unpack_from("<8s12xI", data, table + 40 * i)
        if name == b".payload":
            return raw
    raise AssertionError("no .payload section in " + path)


class ImagePayloadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        cls.folder = os.path.join(ARGS.work, "payload")
        files = {
            "vcredist_x86.exe": b"runtime",
            "bin/Kalmtor.exe": bytes((i * 7) & 0xFF for i in range(3 * 1024 * 1024 + 5)),
            "Dokumente/M\u00e4rz.txt": b"Bericht",
            "leer.dat": b"",
        }
        for name, data in files.items():
            path = os.path.join(cls.folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        cls.expected = [(name.replace("/", "\\").encode("cp1252"), data) for name, data in files.items()]
        cls.expected.sort()

    def pack(self, name, *extra):
        out = os.path.join(ARGS.work, name)
        subprocess.run([ARGS.pack, "build", "--stub", ARGS.probe, "--from", self.folder, "-o", out, *extra],
                       check=True, timeout=60, stdout=subprocess.DEVNULL)
        return out

    def assert_reports_folder(self, exe):
        code, lines, err = run_probe(exe)
        self.assertEqual(code, 0, err)
        total = sum(len(d) for _, d in self.expected)
        self.assertEqual(lines[0], f"count {len(self.expected)} total {total}")
        want = [f"{i}\t{len(d)}\t{zlib.crc32(d):08x}\t{n.decode('cp1252')}" for i, (n, d) in enumerate(self.expected)]
        self.assertEqual(lines[1:], want)

    def test_unpacked_program_has_an_empty_payload(self):
        """Tests that the program without a section reports no entries."""
        code, lines, err = run_probe(ARGS.probe)
        self.assertEqual(code, 0, err)
        self.assertEqual(lines, ["count 0 total 0"])

    def test_packed_program_finds_its_entries(self):
        """Tests that a packed program reads every entry's name, size and bytes from its own image."""
        self.assert_reports_folder(self.pack("packed.exe"))

    def test_reserved_capacity_is_mapped(self):
        """Tests that a section larger in memory than in the file loads and reads the same."""
        self.assert_reports_folder(self.pack("capacity.exe", "--capacity", "50000000"))

    def test_damaged_entry_is_refused(self):
        """Tests that one flipped bit in an entry's data is refused by the read-back, naming the entry."""
        exe = self.pack("damaged.exe")
        with open(exe, "r+b") as f:
            f.seek(payload_section_offset(exe) + 51220 + 7 + 1000000)  # inside bin\Kalmtor.exe, entry 1
            byte = f.read(1)[0]
            f.seek(-1, 1)
            f.write(bytes([byte ^ 0x08]))
        code, lines, err = run_probe(exe)
        self.assertEqual(code, 3, err)
        self.assertEqual(lines, ["refused: Das Update-Paket ist besch\u00e4digt: Eintrag 1 \"bin\\Kalmtor.exe\": "
                                 "die Daten stimmen nicht mit ihrer Pr\u00fcfsumme \u00fcberein!"])

    def test_cut_image_is_refused(self):
        """Tests that a packed program cut 500 bytes short, which still loads, is refused by its file size."""
        exe = self.pack("cut.exe")
        size = os.path.getsize(exe)
        with open(exe, "r+b") as f:
            f.truncate(size - 500)
        code, lines, err = run_probe(exe)
        self.assertEqual(code, 3, err)
        self.assertEqual(lines, [f"refused: Das Update-Paket ist besch\u00e4digt: die Programmdatei ist "
                                 f"unvollst\u00e4ndig ({size} Bytes erwartet, {size - 500} vorhanden)!"])

    def test_broken_container_is_refused(self):
        """Tests that a container with a count above 300 is refused with the German reason."""
        exe = self.pack("broken.exe")
        with open(exe, "r+b") as f:
            f.seek(payload_section_offset(exe) + 12)
            f.write(struct.pack("<I", 301))
        code, lines, err = run_probe(exe)
        self.assertEqual(code, 3, err)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("refused: Das Update-Paket ist besch\u00e4digt: "), lines)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--emulator", "--pack", "--probe", "--work"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
