"""Checks an Updater packed by quenta-pack with pefile, independently of the tool's own code.

Builds a tiny PE32 stub with the i686 cross compiler, packs a small payload folder and checks the headers,
the new section, its alignment, the checksum (pefile.generate_checksum) and the container inside it.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import unittest

import pefile

MAGIC = bytes([0xE6, 0xE3, 0xF4, 0x71, 0xE3, 0x4C, 0xB1, 0x00])
HEADER_SIZE = 51220
ARGS = None


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def read(path):
    with open(path, "rb") as f:
        return f.read()


class PackedImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = ARGS.work
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        cls.stub = os.path.join(work, "stub.exe")
        source = os.path.join(work, "stub.c")
        with open(source, "w") as f:
            f.write("int main(void) { return 0; }\n")
        subprocess.run([ARGS.cc, "-O2", "-s", "-o", cls.stub, source], check=True, timeout=60)

        cls.payload = os.path.join(work, "payload")
        files = {
            "vcredist_x86.exe": b"MZ runtime",
            "bin/Kalmtor.exe": bytes(range(256)) * 5000 + b"odd",
            "Dokumente/M\u00e4rz.txt": b"Bericht",
            "leer.dat": b"",
        }
        for name, data in files.items():
            path = os.path.join(cls.payload, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        cls.files = {name.replace("/", "\\").encode("cp1252"): data for name, data in files.items()}

    def pack(self, name, *extra):
        out = os.path.join(ARGS.work, name)
        subprocess.run([ARGS.pack, "build", "--stub", self.stub, "--from", self.payload, "-o", out, *extra],
                       check=True, timeout=60)
        return out

    def test_headers_section_and_checksum(self):
        """Tests that pefile reads a valid PE32 with the payload section where the loader can map it."""
        stub_bytes = read(self.stub)
        stub = pefile.PE(data=stub_bytes)
        packed_path = self.pack("packed.exe")
        packed_bytes = read(packed_path)
        pe = pefile.PE(packed_path)

        self.assertEqual(pe.get_warnings(), stub.get_warnings())
        self.assertEqual(pe.FILE_HEADER.Machine, 0x14C)
        self.assertEqual(pe.OPTIONAL_HEADER.Magic, 0x10B)
        self.assertEqual(pe.FILE_HEADER.NumberOfSections, stub.FILE_HEADER.NumberOfSections + 1)
        self.assertEqual(len(pe.sections), len(stub.sections) + 1)

        section = pe.sections[-1]
        self.assertEqual(section.Name, b".payload")
        self.assertEqual(section.Characteristics, 0x40000040)
        self.assertEqual(section.PointerToRawData % 4096, 0)
        self.assertGreaterEqual(section.PointerToRawData, len(stub_bytes))
        self.assertEqual(section.SizeOfRawData % pe.OPTIONAL_HEADER.FileAlignment, 0)
        self.assertEqual(section.PointerToRawData + section.SizeOfRawData, len(packed_bytes))
        total = sum(len(d) for d in self.files.values())
        self.assertEqual(section.Misc_VirtualSize, HEADER_SIZE + total)
        self.assertGreaterEqual(section.SizeOfRawData, HEADER_SIZE + total)
        last = stub.sections[-1]
        self.assertEqual(section.VirtualAddress % pe.OPTIONAL_HEADER.SectionAlignment, 0)
        self.assertGreaterEqual(section.VirtualAddress, last.VirtualAddress + last.Misc_VirtualSize)
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage,
                         align(section.VirtualAddress + section.Misc_VirtualSize,
                               pe.OPTIONAL_HEADER.SectionAlignment))
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfInitializedData,
                         stub.OPTIONAL_HEADER.SizeOfInitializedData + section.SizeOfRawData)

        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
        self.assertTrue(pe.verify_checksum())

        # Everything after the headers is the stub's, then zero padding up to the section.
        headers = stub.OPTIONAL_HEADER.SizeOfHeaders
        self.assertEqual(packed_bytes[headers:len(stub_bytes)], stub_bytes[headers:])
        self.assertEqual(packed_bytes[len(stub_bytes):section.PointerToRawData],
                         bytes(section.PointerToRawData - len(stub_bytes)))

    def test_container_contents(self):
        """Tests the container in the section: magic, capacity, count, tables and data in name order."""
        pe = pefile.PE(self.pack("contents.exe"))
        data = pe.sections[-1].get_data()
        self.assertEqual(data[:8], MAGIC)
        capacity, count = struct.unpack_from("<II", data, 8)
        self.assertEqual(count, len(self.files))
        self.assertEqual(capacity, sum(len(d) for d in self.files.values()))
        offset = HEADER_SIZE
        for index, name in enumerate(sorted(self.files)):
            size = struct.unpack_from("<I", data, 16 + 4 * index)[0]
            slot = data[1216 + 100 * index:1216 + 100 * (index + 1)]
            self.assertEqual(slot.rstrip(b"\0"), name)
            self.assertEqual(size, len(self.files[name]))
            self.assertEqual(data[offset:offset + size], self.files[name])
            offset += size
        self.assertEqual(data[16 + 4 * count:1216], bytes(1200 - 4 * count))
        self.assertEqual(data[1216 + 100 * count:HEADER_SIZE], bytes(HEADER_SIZE - 1216 - 100 * count))

    def test_capacity_reserves_memory(self):
        """Tests that --capacity grows the section in memory only, and SizeOfImage follows."""
        plain = pefile.PE(self.pack("plain.exe")).sections[-1]
        pe = pefile.PE(self.pack("capacity.exe", "--capacity", "10000000"))
        section = pe.sections[-1]
        self.assertEqual(section.Misc_VirtualSize, HEADER_SIZE + 10000000)
        self.assertEqual(section.SizeOfRawData, plain.SizeOfRawData)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage,
                         align(section.VirtualAddress + section.Misc_VirtualSize,
                               pe.OPTIONAL_HEADER.SectionAlignment))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--pack", required=True)
    parser.add_argument("--cc", default="")
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    if not ARGS.cc or not os.path.exists(ARGS.cc):
        print("SKIP: no i686-w64-mingw32-gcc to build a stub (scripts/bootstrap installs it)")
        return 77
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
