"""Runs quenta-pack.exe under Wine on a folder in the prefix's drive C: build, list, extract and verify with
drive-letter paths, backslashes and names with umlauts as Windows sees them, and compares the packed image
with the one the native tool makes of the same files."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest

ARGS = None
TIMEOUT = 120

# Names as the file system holds them (Unicode); the container holds them in code page 1252.
FILES = {
    "bin/Kalmtor.exe": bytes((i * 13 + (i >> 9)) & 0xFF for i in range(200003)),
    "Hilfe/\u00dcbersicht.html": b"<html>\xc3\x9cbersicht</html>",
    "Dokumente/M\u00e4rz 2024/Bericht.txt": b"Bericht\r\n",
    "\u20acuro.txt": b"Euro",
    "leer.dat": b"",
}


def prefix_call(function, *args):
    """Runs one function of tests/wine/prefix.sh and returns what it printed."""
    quoted = " ".join("'" + a + "'" for a in args)
    result = subprocess.run(["bash", "-c", f". '{ARGS.prefix_script}' && {function} {quoted}"],
                            stdout=subprocess.PIPE, check=True, timeout=600)
    return result.stdout.decode().strip()


def write_files(root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class PackOnWindowsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        cls.prefix = prefix_call("quenta_wine_new_prefix")
        cls.drive_c = os.path.join(cls.prefix, "drive_c")
        cls.arbeit = os.path.join(cls.drive_c, "Arbeit")
        os.makedirs(os.path.join(cls.arbeit, "Ausgabe"))
        shutil.copy(ARGS.tool, os.path.join(cls.arbeit, "quenta-pack.exe"))
        shutil.copy(ARGS.stub, os.path.join(cls.arbeit, "QuentaUpdate.exe"))
        write_files(os.path.join(cls.arbeit, "Nutzdaten"), FILES)

    @classmethod
    def tearDownClass(cls):
        prefix_call("quenta_wine_end_prefix", cls.prefix)

    def run_tool(self, *args):
        """quenta-pack.exe's exit code, stdout and stderr (UTF-8, CR LF made LF)."""
        env = dict(os.environ, WINEPREFIX=self.prefix, LC_ALL="C.UTF-8")
        result = subprocess.run(["wine", "C:\\Arbeit\\quenta-pack.exe", *args], env=env, timeout=TIMEOUT,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        decode = lambda b: b.decode("utf-8").replace("\r\n", "\n")
        return result.returncode, decode(result.stdout), decode(result.stderr)

    def test_round_trip_with_windows_paths(self):
        """Tests build, list, extract and verify with drive letters, backslashes and umlauts in names and
        arguments, and that the image equals the native tool's byte for byte."""
        out = "C:\\Arbeit\\Ausgabe\\\u00dcbergabe.exe"
        code, stdout, err = self.run_tool("build", "--stub", "C:\\Arbeit\\QuentaUpdate.exe",
                                          "--from", "C:\\Arbeit\\Nutzdaten\\", "--version", "18.17.0.3", "-o", out)
        self.assertEqual(code, 0, err)
        self.assertTrue(stdout.startswith(f"wrote {out}\nplan: full"), stdout)
        packed = os.path.join(self.arbeit, "Ausgabe", "\u00dcbergabe.exe")
        self.assertEqual(os.listdir(os.path.join(self.arbeit, "Ausgabe")), ["\u00dcbergabe.exe"])

        native = os.path.join(ARGS.work, "native.exe")
        subprocess.run([ARGS.native, "build", "--stub", ARGS.stub, "--from", os.path.join(self.arbeit, "Nutzdaten"),
                        "--version", "18.17.0.3", "-o", native], check=True, timeout=TIMEOUT, stdout=subprocess.DEVNULL)
        self.assertTrue(read(packed) == read(native), "the Windows tool's image differs from the native one")

        code, stdout, err = self.run_tool("list", "--json", out)
        self.assertEqual(code, 0, err)
        listed = json.loads(stdout)
        self.assertEqual(listed["version"]["file"], "18.17.0.3")
        expected = sorted(FILES, key=lambda n: n.replace("/", "\\").encode("cp1252"))
        self.assertEqual([e["name"] for e in listed["entries"]], [n.replace("/", "\\") for n in expected])
        self.assertEqual([e["size"] for e in listed["entries"]], [len(FILES[n]) for n in expected])

        code, stdout, err = self.run_tool("extract", out, "C:\\Arbeit\\Entpackt")
        self.assertEqual(code, 0, err)
        for name, data in FILES.items():
            self.assertEqual(read(os.path.join(self.arbeit, "Entpackt", name)), data, name)

        code, stdout, err = self.run_tool("verify", out, "--against", "C:\\Arbeit\\Entpackt")
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.arbeit, "Entpackt", "Hilfe", "\u00dcbersicht.html"), "ab") as f:
            f.write(b"!")
        code, stdout, err = self.run_tool("verify", out, "--against", "C:\\Arbeit\\Entpackt")
        self.assertEqual(code, 1)
        self.assertIn("different: Hilfe\\\u00dcbersicht.html\n", err)

    def test_name_outside_code_page_1252_is_refused(self):
        """Tests that a name code page 1252 cannot hold is refused by name, not mapped to a look-alike."""
        write_files(os.path.join(self.arbeit, "Griechisch"), {"\u03a9mega.txt": b"x", "ok.txt": b"y"})
        code, stdout, err = self.run_tool("build", "--stub", "C:\\Arbeit\\QuentaUpdate.exe",
                                          "--from", "C:\\Arbeit\\Griechisch", "-o", "C:\\Arbeit\\Ausgabe\\g.exe")
        self.assertEqual(code, 1, stdout)
        self.assertIn("\"\u03a9mega.txt\": the name cannot be written in code page 1252", err)
        self.assertNotIn("g.exe", os.listdir(os.path.join(self.arbeit, "Ausgabe")))

    def test_refusals_under_windows_spellings(self):
        """Tests the refusals that depend on how Windows names a file: -o naming the stub or a place inside --from
        in another letter case and with "/" separators, and a missing output folder named as such; nothing is
        written."""
        before = sorted(os.listdir(self.arbeit))
        for out, words in (("c:/arbeit/quentaupdate.EXE", "is the stub itself"),
                           ("C:\\ARBEIT\\nutzdaten\\Hilfe\\x.exe", "lies inside the --from folder"),
                           ("C:\\Arbeit\\Fehlt\\x.exe", "the output folder \"C:\\Arbeit\\Fehlt\" does not exist")):
            code, stdout, err = self.run_tool("build", "--stub", "C:\\Arbeit\\QuentaUpdate.exe",
                                              "--from", "C:\\Arbeit\\Nutzdaten", "--version", "18.17.0.3", "-o", out)
            self.assertEqual(code, 1, stdout)
            self.assertIn(words, err)
        self.assertEqual(sorted(os.listdir(self.arbeit)), before)
        self.assertEqual(read(os.path.join(self.arbeit, "QuentaUpdate.exe")), read(ARGS.stub))
        self.assertFalse(os.path.exists(os.path.join(self.arbeit, "Nutzdaten", "Hilfe", "x.exe")))

    def test_conventions(self):
        """Tests the tool's version, a command's help and --option=value as the Windows console program."""
        code, stdout, err = self.run_tool("--version")
        self.assertEqual(code, 0, err)
        self.assertRegex(stdout, r"^quenta-pack \d+\.\d+\.\d+ ")
        code, stdout, err = self.run_tool("verify", "--help")
        self.assertEqual(code, 0, err)
        self.assertTrue(stdout.startswith("Usage: quenta-pack verify"), stdout)
        code, stdout, err = self.run_tool("build", "--stub=C:\\Arbeit\\QuentaUpdate.exe", "--from=C:\\Arbeit\\Nutzdaten",
                                          "--version=18.17.0.3", "-o", "C:\\Arbeit\\Ausgabe\\gleich.exe", "-q")
        self.assertEqual((code, stdout, err), (0, "", ""))
        os.remove(os.path.join(self.arbeit, "Ausgabe", "gleich.exe"))

    def test_capacity_limit_of_the_real_stub(self):
        """Tests the size limit with the Updater stub itself: the largest --capacity that keeps the image within
        1 GiB, worked out here from the stub's section table, is accepted, one byte more is refused with that
        figure named."""
        largest = (1 << 30) - payload_section_rva(read(ARGS.stub)) - CONTAINER_HEADER
        payload = os.path.join(ARGS.work, "klein")
        write_files(payload, {"a.txt": b"abc"})
        out = os.path.join(ARGS.work, "limit.exe")
        for capacity, code in ((largest, 0), (largest + 1, 1)):
            result = subprocess.run([ARGS.native, "build", "--stub", ARGS.stub, "--from", payload, "-o", out, "-q",
                                     "--version", "18.17.0.3", "--capacity", str(capacity)], timeout=TIMEOUT,
                                    stderr=subprocess.PIPE)
            self.assertEqual(result.returncode, code, result.stderr)
        self.assertIn(f"may be at most {largest} bytes", result.stderr.decode())


# The container's header and tables before its data (payload/PayloadContainer.h: kDataOffset).
CONTAINER_HEADER = 51220


def payload_section_rva(image):
    """Where quenta-pack puts the payload section in memory: the end of the stub's last section, rounded up to
    the section alignment."""
    pe = int.from_bytes(image[0x3C:0x40], "little")
    sections = int.from_bytes(image[pe + 6:pe + 8], "little")
    optional = int.from_bytes(image[pe + 20:pe + 22], "little")
    alignment = int.from_bytes(image[pe + 24 + 32:pe + 24 + 36], "little")
    end = int.from_bytes(image[pe + 24 + 56:pe + 24 + 60], "little")  # SizeOfImage
    table = pe + 24 + optional
    for i in range(sections):
        at = table + 40 * i
        size = max(int.from_bytes(image[at + 8:at + 12], "little"), int.from_bytes(image[at + 16:at + 20], "little"))
        end = max(end, int.from_bytes(image[at + 12:at + 16], "little") + size)
    return (end + alignment - 1) // alignment * alignment

def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--tool", "--native", "--stub", "--prefix-script", "--work"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
