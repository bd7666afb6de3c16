"""Checks the import table and headers of every image we ship, with Debian's pefile: the Updater as built
and as packed by quenta-pack. Each image imports only DLLs on the allowed list (KnownDLLs), no function
the oldest supported Windows lacks, and keeps a subsystem version that Windows XP's loader accepts.
The lists: oldest-windows.txt beside this file.

    /usr/bin/python3 check_image.py --image QuentaUpdate.exe [--pack quenta-pack] --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

import pefile

ARGS = None
LISTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "oldest-windows.txt")
# XP and Server 2003 load images of subsystem version 4.0 (the toolchain's default) up to 5.1 and 5.2.
ACCEPTED_SUBSYSTEM_VERSIONS = {(4, 0), (5, 1)}


def read_lists(path):
    """{section: set of upper-cased names} of oldest-windows.txt."""
    sections, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1].upper(), set())
            else:
                current.add(line.upper())
    return sections


def imports(pe):
    """[(DLL name, function name or #ordinal, delay-loaded)] of the image."""
    found = []
    for attribute, delayed in (("DIRECTORY_ENTRY_IMPORT", False), ("DIRECTORY_ENTRY_DELAY_IMPORT", True)):
        for entry in getattr(pe, attribute, []):
            dll = entry.dll.decode("ascii")
            for symbol in entry.imports:
                name = symbol.name.decode("ascii") if symbol.name else f"#{symbol.ordinal}"
                found.append((dll, name, delayed))
    return found


class ImageChecks:
    """The checks of one image; a subclass says which (`image()`)."""

    @classmethod
    def setUpClass(cls):
        cls.lists = read_lists(LISTS)
        cls.pe = pefile.PE(cls.image(), fast_load=True)
        cls.pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                                   pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
        cls.imports = imports(cls.pe)

    def test_imports_only_known_dlls(self):
        """Tests that every DLL the image imports is on the allowed list, none delay-loaded: any other DLL
        the loader would look for beside the program first, where anyone may have put one."""
        self.assertTrue(self.imports, "no import table read")
        allowed = self.lists["ALLOWED"]
        outside = sorted({dll for dll, _, _ in self.imports if dll.upper() not in allowed})
        delayed = sorted({dll for dll, _, is_delayed in self.imports if is_delayed})
        self.assertEqual(outside, [], "imported DLLs that are not on the KnownDLLs list")
        self.assertEqual(delayed, [], "delay-loaded DLLs are loaded by name, not from the system folder")

    def test_no_function_newer_than_xp(self):
        """Tests that the image imports no function the oldest supported Windows lacks."""
        newer = sorted(f"{dll}!{name}" for dll, name, _ in self.imports
                       if name.upper() in self.lists.get(dll.upper(), set()))
        self.assertEqual(newer, [], "imports that Windows XP SP3 / Server 2003 lack")

    def test_subsystem_version_accepted_by_xp(self):
        """Tests that the subsystem version stays one that XP's loader accepts."""
        header = self.pe.OPTIONAL_HEADER
        version = (header.MajorSubsystemVersion, header.MinorSubsystemVersion)
        self.assertIn(version, ACCEPTED_SUBSYSTEM_VERSIONS)


class BuiltUpdaterTest(ImageChecks, unittest.TestCase):
    @staticmethod
    def image():
        return ARGS.image


class PackedUpdaterTest(ImageChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not ARGS.pack:
            raise unittest.SkipTest("no quenta-pack given (--pack)")
        super().setUpClass()

    @staticmethod
    def image():
        work = ARGS.work
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(os.path.join(work, "payload", "bin"))
        with open(os.path.join(work, "payload", "bin", "Kalmtor.exe"), "wb") as f:
            f.write(b"MZ new Kalmtor")
        out = os.path.join(work, "QuentaUpdate.exe")
        subprocess.run([ARGS.pack, "build", "--stub", ARGS.image, "--from", os.path.join(work, "payload"),
                        "--version", "18.17.2.5", "-o", out], check=True, timeout=60, stdout=subprocess.DEVNULL)
        return out


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True)
    parser.add_argument("--pack", default="")
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
