#!/usr/bin/python3
"""Checks the resources compiled into QuentaUpdate.exe byte for byte: dialog
template 102, icon 128, the manifest and the version resource.

    /usr/bin/python3 check-resources.py QuentaUpdate.exe

Prints one line per failed check and exits 1 when any failed.
"""
import struct
import sys

import pefile

RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 14, 16, 24
LANG_GERMAN_GERMANY = 0x0407

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe, type_id):
    """{name id: [(language id, bytes)]} for one resource type."""
    found = {}
    for kind in getattr(getattr(pe, 'DIRECTORY_ENTRY_RESOURCE', None), 'entries', []):
        if kind.id != type_id:
            continue
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                found.setdefault(name.id, []).append((lang.id, data))
    return found


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        values = struct.unpack_from('<' + fmt, self.data, self.pos)
        self.pos += struct.calcsize('<' + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.pos
        while self.data[end:end + 2] != b'\0\0':
            end += 2
        value = self.data[self.pos:end].decode('utf-16-le')
        self.pos = end + 2
        return value

    def name_or_ordinal(self):
        if struct.unpack_from('<H', self.data, self.pos)[0] == 0xFFFF:
            self.pos += 2
            return self.take('H')
        return self.text()

    def align(self):
        self.pos = (self.pos + 3) & ~3


def check_dialog(pe):
    dialogs = resources(pe, RT_DIALOG)
    check(102 in dialogs, 'dialog 102 missing')
    if 102 not in dialogs:
        return
    lang, data = dialogs[102][0]
    check(lang == LANG_GERMAN_GERMANY, 'dialog 102 language %#x' % lang)
    r = Reader(data)
    version, signature, _help, exstyle, style, count, x, y, cx, cy = r.take('HHIIIHhhhh')
    check((version, signature) == (1, 0xFFFF), 'dialog 102 is not an extended template')
    check(style == 0x90C800C0, 'dialog style %#x' % style)
    check(exstyle == 0x00040000, 'dialog extended style %#x' % exstyle)
    check((x, y, cx, cy) == (0, 0, 303, 87), 'dialog rectangle %r' % ((x, y, cx, cy),))
    check(r.name_or_ordinal() == '', 'dialog has a menu')
    check(r.name_or_ordinal() == '', 'dialog has a window class')
    caption = r.text()
    check(caption.encode('cp1252') == b'Update-Programm f\xfcr ', 'caption %r' % caption)
    points, weight, italic, charset = r.take('HHBB')
    face = r.text()
    check((points, weight, italic, charset, face) == (8, 0, 0, 1, 'MS Sans Serif'),
          'font %r' % ((points, weight, italic, charset, face),))
    check(count == 3, 'dialog has %d controls' % count)
    expected = [
        (1, 0x80, 'OK', (238, 66, 50, 14), 0x40010001),
        (1000, 0x82, 'Bitte beenden Sie alle Kalmtor und Ostrel Programme, damit der Update '
                     'fortgesetzt werden kann!', (45, 29, 212, 21), 0x50020001),
        (1001, 'msctls_progress32', 'Progress1', (22, 29, 258, 30), 0x40800000),
    ]
    for want in expected[:count]:
        r.align()
        _help, exstyle, style, x, y, cx, cy, control_id = r.take('IIIhhhhI')
        cls = r.name_or_ordinal()
        if isinstance(cls, str):
            cls = cls.lower()
        title = r.name_or_ordinal()
        extra = r.take('H')
        r.pos += extra
        got = (control_id, cls, title, (x, y, cx, cy), style)
        check(got == want and exstyle == 0, 'control %r style %#x, extended style %#x' % (got[:4], style, exstyle))


def check_icon(pe):
    groups = resources(pe, RT_GROUP_ICON)
    check(128 in groups, 'icon group 128 missing')
    if 128 not in groups:
        return
    data = groups[128][0][1]
    _reserved, kind, count = struct.unpack_from('<HHH', data)
    sizes = []
    for i in range(count):
        w, h, colours, _r, planes, bits, _size, _id = struct.unpack_from('<BBBBHHIH', data, 6 + 14 * i)
        sizes.append((w, h, colours, bits))
    check(kind == 1 and sorted(sizes) == [(16, 16, 16, 4), (32, 32, 16, 4)], 'icon 128 images %r' % sizes)


def check_manifest(pe):
    manifests = resources(pe, RT_MANIFEST)
    check(1 in manifests, 'manifest 1 missing')
    if 1 not in manifests:
        return
    text = manifests[1][0][1].decode('utf-8')
    check('level="requireAdministrator"' in text, 'manifest does not require administrator rights')
    check('uiAccess="false"' in text, 'manifest uiAccess is not false')
    check('>true</dpiAware>' in text, 'manifest is not DPI-aware')
    check('Common-Controls' not in text, 'manifest depends on the common controls')


def check_version(pe):
    check(1 in resources(pe, RT_VERSION), 'version resource 1 missing')
    info = {}
    for file_info in getattr(pe, 'FileInfo', [[]])[0]:
        for table in getattr(file_info, 'StringTable', []):
            check(table.LangID.lower() == b'040704e4', 'version strings in %r' % table.LangID)
            info.update(table.entries)
    check(info.get(b'OriginalFilename') == b'QuentaUpdate.exe', 'version OriginalFilename %r' % info.get(b'OriginalFilename'))
    check(b'FileVersion' in info, 'version has no FileVersion')


def main():
    pe = pefile.PE(sys.argv[1])
    check(pe.FILE_HEADER.Machine == 0x14C, 'not an i386 image')
    check(pe.OPTIONAL_HEADER.Subsystem == 2, 'not a GUI program')
    check_dialog(pe)
    check_icon(pe)
    check_manifest(pe)
    check_version(pe)
    for failure in failures:
        print('FAIL', failure)
    print('resources: %d checks failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
