#!/usr/bin/python3
"""Reads and writes registry values straight in a Wine prefix's registry files.

  wine_registry.py set PREFIX KEY NAME TYPE VALUE
  wine_registry.py get PREFIX KEY NAME          prints "TYPE VALUE", or "absent"

KEY starts with HKLM\\ (HKEY_LOCAL_MACHINE\\, in system.reg) or HKCU\\
(HKEY_CURRENT_USER\\, in user.reg). NAME "@" is the key's default value.
TYPE is sz, expand_sz or dword (VALUE decimal or 0x hex).

Much faster than `wine reg` (which boots the prefix), but only safe while no
wineserver runs for the prefix: a running server holds the registry in memory
and writes its own copy back when it ends. `set` appends a key block; Wine
merges it when it loads the file. Names are compared without regard to case,
as Windows does.
"""
import os
import sys

ROOTS = {
    "HKLM": "system.reg",
    "HKEY_LOCAL_MACHINE": "system.reg",
    "HKCU": "user.reg",
    "HKEY_CURRENT_USER": "user.reg",
}
C_ESCAPES = {"a": "\a", "b": "\b", "e": "\x1b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v"}


def split_key(key):
    """(registry file name, key path below the root) of a KEY argument."""
    root, _, rest = key.partition("\\")
    if root.upper() not in ROOTS or not rest.strip("\\"):
        raise ValueError(f"key must start with HKLM\\ or HKCU\\ and name a subkey: {key}")
    return ROOTS[root.upper()], rest.strip("\\")


def escape(text, specials):
    """Text as Wine writes it: backslash escapes, non-ASCII as \\xNNNN (UTF-16 units)."""
    out = []
    raw = text.encode("utf-16-le", errors="surrogatepass")
    for i in range(0, len(raw), 2):
        code = int.from_bytes(raw[i:i + 2], "little")
        char = chr(code)
        if code > 127 or code < 32:
            out.append(f"\\x{code:04x}")
        elif char == "\\" or char in specials:
            out.append("\\" + char)
        else:
            out.append(char)
    return "".join(out)


def unescape(text, pos, end_char):
    """Reads an escaped string of a registry file from text[pos] up to end_char; (string, position after it)."""
    units = []
    while pos < len(text) and text[pos] != end_char:
        char = text[pos]
        pos += 1
        if char != "\\" or pos >= len(text):
            units.append(ord(char))
            continue
        char = text[pos]
        pos += 1
        if char == "x":
            digits = ""
            while pos < len(text) and len(digits) < 4 and text[pos] in "0123456789abcdefABCDEF":
                digits += text[pos]
                pos += 1
            units.append(int(digits, 16) if digits else ord("x"))
        elif char in "01234567":
            digits = char
            while pos < len(text) and len(digits) < 3 and text[pos] in "01234567":
                digits += text[pos]
                pos += 1
            units.append(int(digits, 8))
        else:
            units.append(ord(C_ESCAPES.get(char, char)))
    raw = b"".join(u.to_bytes(2, "little") for u in units)
    return raw.decode("utf-16-le", errors="surrogatepass"), pos + 1


def format_value(name, kind, value):
    """One value line of a registry file."""
    quoted = "@" if name == "@" else '"' + escape(name, '"') + '"'
    if kind == "sz":
        return f'{quoted}="{escape(value, chr(34))}"'
    if kind == "expand_sz":
        return f'{quoted}=str(2):"{escape(value, chr(34))}"'
    if kind == "dword":
        number = int(value, 0)
        if not 0 <= number <= 0xFFFFFFFF:
            raise ValueError(f"dword out of range: {value}")
        return f"{quoted}=dword:{number:08x}"
    raise ValueError(f"unknown type {kind} (sz, expand_sz, dword)")


def set_value(prefix, key, name, kind, value):
    file_name, path = split_key(key)
    line = format_value(name, kind, value)
    with open(os.path.join(prefix, file_name), "a", encoding="ascii", newline="\n") as f:
        f.write(f"\n[{escape(path, '[]')}]\n{line}\n")


def parse_value(data):
    """(type, value) of the text after "name=" in a registry file; other types as ("other", text)."""
    if data.startswith('"'):
        return "sz", unescape(data, 1, '"')[0]
    if data.startswith('str(2):"'):
        return "expand_sz", unescape(data, 8, '"')[0]
    if data.startswith("dword:"):
        return "dword", str(int(data[6:14], 16))
    return "other", data


def read_values(prefix, key):
    """{lower-case name: (type, value)} of KEY in the prefix; None when the key is not there."""
    file_name, path = split_key(key)
    wanted = path.lower()
    values = None
    in_key = False
    with open(os.path.join(prefix, file_name), encoding="latin-1") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("["):
            in_key = unescape(line, 1, "]")[0].lower() == wanted
            if in_key and values is None:
                values = {}
            continue
        if not in_key or not (line.startswith('"') or line.startswith("@=")):
            continue
        # Long hex values go on over lines ending in a backslash.
        while line.endswith("\\") and i < len(lines):
            line = line[:-1] + lines[i].strip()
            i += 1
        if line.startswith("@="):
            name, rest = "@", line[2:]
        else:
            name, after = unescape(line, 1, '"')
            rest = line[after + 1:]
        values[name.lower()] = parse_value(rest)
    return values


def get_value(prefix, key, name):
    """(type, value) of NAME in KEY, or None when absent."""
    values = read_values(prefix, key)
    return None if values is None else values.get(name.lower())


def main(argv):
    if len(argv) == 7 and argv[1] == "set":
        set_value(*argv[2:7])
        return 0
    if len(argv) == 5 and argv[1] == "get":
        found = get_value(*argv[2:5])
        print("absent" if found is None else f"{found[0]} {found[1]}")
        return 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except ValueError as error:
        print(f"wine_registry: {error}", file=sys.stderr)
        sys.exit(2)
