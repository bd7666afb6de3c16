"""Checks an Updater packed by quenta-pack with pefile, independently of the tool's own code.

Builds a tiny PE32 stub with the i686 cross compiler, packs a small payload folder and checks the headers,
the new section, its alignment, the checksum (pefile.generate_checksum) and the container inside it with its
CRC32C record; then
stubs with a version resource, packed with and without --version.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

import pefile

MAGIC = bytes([0xE6, 0xE3, 0xF4, 0x71, 0xE3, 0x4C, 0xB1, 0x00])
HEADER_SIZE = 51220
RESERVED = 31216  # the reserved block, which begins with the checksum record
ARGS = None


def crc32c_table():
    table = []
    for byte in range(256):
        crc = byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
        table.append(crc)
    return table


CRC32C_TABLE = crc32c_table()


def crc32c(data):
    """CRC32C (Castagnoli, reflected 0x82F63B78), a byte at a time."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc = (crc >> 8) ^ CRC32C_TABLE[(crc ^ byte) & 0xFF]
    return crc ^ 0xFFFFFFFF


VERSION_RC = """#include <windows.h>
1 VERSIONINFO
 FILEVERSION 1,0,0,0
 PRODUCTVERSION 1,0,0,0
 FILEOS VOS_NT_WINDOWS32
 FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040704e4"
    BEGIN
      VALUE "CompanyName", "Kelvara GmbH"
      VALUE "FileVersion", "1.0.0.0"
      VALUE "ProductVersion", "1.0.0.0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0407, 1252
  END
END
1 RT_MANIFEST "filler.bin"
"""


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
        """Tests the container in the section: magic, capacity, count, tables, data in name order and the
        checksum record."""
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
        self.assertEqual(data[1216 + 100 * count:RESERVED], bytes(RESERVED - 1216 - 100 * count))
        # The checksum record, then zeros to the data area.
        self.assertEqual(data[RESERVED:RESERVED + 8], b"C32C" + struct.pack("<I", 1))
        stored = struct.unpack_from("<301I", data, RESERVED + 8)
        self.assertEqual(stored[0], crc32c(data[:RESERVED]))
        self.assertEqual(list(stored[1:count + 1]), [crc32c(self.files[name]) for name in sorted(self.files)])
        self.assertEqual(stored[count + 1:], (0,) * (300 - count))
        self.assertEqual(data[RESERVED + 1212:HEADER_SIZE], bytes(HEADER_SIZE - RESERVED - 1212))

    def make_versioned_stub(self, name, filler):
        """A stub with a version resource followed by a manifest of `filler` bytes, so the version data
        is not the last resource."""
        work = os.path.join(ARGS.work, name)
        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, "filler.bin"), "wb") as f:
            f.write(b"<" + b"m" * filler + b">")
        with open(os.path.join(work, "stub.rc"), "w") as f:
            f.write(VERSION_RC)
        subprocess.run([ARGS.windres, "-i", "stub.rc", "-o", "stub.res.o"], cwd=work, check=True, timeout=60)
        exe = os.path.join(work, "stub.exe")
        subprocess.run([ARGS.cc, "-O2", "-s", "-o", exe, os.path.join(ARGS.work, "stub.c"),
                        os.path.join(work, "stub.res.o")], check=True, timeout=60)
        return exe

    @staticmethod
    def resources(pe):
        """Every resource's (type, name, language) and bytes."""
        found = {}
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for n in t.directory.entries:
                for lang in n.directory.entries:
                    d = lang.data.struct
                    found[(t.id, n.id, lang.id)] = pe.get_data(d.OffsetToData, d.Size)
        return found

    def check_version(self, stub, out, version_text):
        """pefile reads `version_text` back from `out`; everything else is as in `stub`."""
        old, pe = pefile.PE(stub), pefile.PE(out)
        self.assertEqual(pe.get_warnings(), old.get_warnings())
        self.assertTrue(pe.verify_checksum())
        parts = [int(p) for p in version_text.split(".")]
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS),
                         (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]) * 2)
        strings = pe.FileInfo[0][0].StringTable[0].entries
        expected = dict(old.FileInfo[0][0].StringTable[0].entries)
        expected[b"FileVersion"] = expected[b"ProductVersion"] = version_text.encode()
        self.assertEqual(strings, expected)
        old_resources, new_resources = self.resources(old), self.resources(pe)
        self.assertEqual(old_resources.keys(), new_resources.keys())
        for key, data in old_resources.items():
            if key[0] != 16:
                self.assertEqual(new_resources[key], data, key)
        # Sections other than the resources keep their bytes, wherever they now lie in the file.
        for a, b in zip(old.sections, pe.sections):
            self.assertEqual(a.VirtualAddress, b.VirtualAddress)
            if a.Name != b".rsrc\0\0\0":
                self.assertEqual(a.get_data(), b.get_data(), a.Name)
        listed = subprocess.run([ARGS.pack, "list", "--json", out], check=True, timeout=60,
                                stdout=subprocess.PIPE).stdout
        self.assertEqual(json.loads(listed)["version"],
                         {"file": version_text, "product": version_text,
                          "fileVersionText": version_text, "productVersionText": version_text})
        return old, pe

    def test_version_is_written_into_the_resource(self):
        """Tests that --version sets fixed and text versions, keeps the other resources and the checksum valid."""
        stub = self.make_versioned_stub("versioned", 40)
        out = os.path.join(ARGS.work, "versioned.exe")
        subprocess.run([ARGS.pack, "build", "--stub", stub, "--from", self.payload, "-o", out,
                        "--version", "18.17.4.321"], check=True, timeout=60)
        self.check_version(stub, out, "18.17.4.321")
        # Without --version the release's own bin\Kalmtor.exe gives the version.
        release = os.path.join(ARGS.work, "release-with-main-program")
        shutil.rmtree(release, ignore_errors=True)
        shutil.copytree(self.payload, release)
        os.makedirs(os.path.join(release, "bin"), exist_ok=True)
        shutil.copyfile(out, os.path.join(release, "bin", "Kalmtor.exe"))
        read = os.path.join(ARGS.work, "read.exe")
        subprocess.run([ARGS.pack, "build", "--stub", stub, "--from", release, "-o", read],
                       check=True, timeout=60)
        self.check_version(stub, read, "18.17.4.321")

    def test_resource_section_grows_in_the_file(self):
        """Tests a stub whose resource section has too little file slack for the longer strings: the section
        grows by file-alignment units and later sections move in the file only."""
        probe = pefile.PE(self.make_versioned_stub("probe", 1))
        rsrc = [s for s in probe.sections if s.Name.startswith(b".rsrc")][0]
        stub = self.make_versioned_stub("tight", 1 + rsrc.SizeOfRawData - rsrc.Misc_VirtualSize - 8)
        rsrc = [s for s in pefile.PE(stub).sections if s.Name.startswith(b".rsrc")][0]
        self.assertLess(rsrc.SizeOfRawData - rsrc.Misc_VirtualSize, 64, "the stub has too much slack to test growth")
        out = os.path.join(ARGS.work, "tight.exe")
        subprocess.run([ARGS.pack, "build", "--stub", stub, "--from", self.payload, "-o", out,
                        "--version", "65535.65535.65535.65535"], check=True, timeout=60)
        old, pe = self.check_version(stub, out, "65535.65535.65535.65535")
        grown = [s for s in pe.sections if s.Name.startswith(b".rsrc")][0]
        self.assertEqual(grown.SizeOfRawData, rsrc.SizeOfRawData + pe.OPTIONAL_HEADER.FileAlignment)
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfInitializedData - pe.sections[-1].SizeOfRawData,
                         old.OPTIONAL_HEADER.SizeOfInitializedData + pe.OPTIONAL_HEADER.FileAlignment)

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
    parser.add_argument("--windres", default="")
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    if not ARGS.cc or not os.path.exists(ARGS.cc) or not ARGS.windres:
        print("SKIP: no i686-w64-mingw32-gcc to build a stub (scripts/bootstrap installs it)")
        return 77
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
