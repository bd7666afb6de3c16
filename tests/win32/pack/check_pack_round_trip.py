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
