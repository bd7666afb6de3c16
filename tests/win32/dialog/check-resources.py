#!/usr/bin/python3
"""Checks the resources compiled into QuentaUpdate.exe byte for byte: dialog
templates 102 (update), 129 (network warning) and 131 (login), icon 128, the
manifest and the version resource.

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


def read_template(data):
    """The fields of a dialog template, extended or plain, as a dict; each
    control as (id, class, text, (x, y, cx, cy), style, extended style)."""
    r = Reader(data)
    t = {'extended': struct.unpack_from('<HH', data) == (1, 0xFFFF)}
    if t['extended']:
        _version, _signature, _help, exstyle, style = r.take('HHIII')
    else:
        style, exstyle = r.take('II')
    count, x, y, cx, cy = r.take('Hhhhh')
    t.update(style=style, exstyle=exstyle, rect=(x, y, cx, cy))
    t['menu'] = r.name_or_ordinal()
    t['class'] = r.name_or_ordinal()
    t['caption'] = r.text()
    t['font'] = None
    if style & 0x40:  # DS_SETFONT
        if t['extended']:
            points, weight, italic, charset = r.take('HHBB')
            t['font'] = (points, weight, italic, charset, r.text())
        else:
            t['font'] = (r.take('H'), r.text())
    t['controls'] = []
    for _ in range(count):
        r.align()
        if t['extended']:
            _help, exstyle, style, x, y, cx, cy, control_id = r.take('IIIhhhhI')
        else:
            style, exstyle, x, y, cx, cy, control_id = r.take('IIhhhhH')
        cls = r.name_or_ordinal()
        if isinstance(cls, str):
            cls = cls.lower()
        title = r.name_or_ordinal()
        extra = r.take('H')
        r.pos += extra
        t['controls'].append((control_id, cls, title, (x, y, cx, cy), style, exstyle))
    return t


BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82

# Dialog templates: extended or plain, style, extended style, rectangle,
# caption (code page 1252 bytes), font, then every control in tab order as
# (id, class, text, rectangle, style); no control has an extended style.
DIALOGS = {
    102: (True, 0x90C800C0, 0x00040000, (0, 0, 303, 87), b'Update-Programm f\xfcr ',
          (8, 0, 0, 1, 'MS Sans Serif'), [
              (1, BUTTON, 'OK', (238, 66, 50, 14), 0x40010001),
              (1000, STATIC, 'Bitte beenden Sie alle Kalmtor und Ostrel Programme, damit der Update '
                             'fortgesetzt werden kann!', (45, 29, 212, 21), 0x50020001),
              (1001, 'msctls_progress32', 'Progress1', (22, 29, 258, 30), 0x40800000),
          ]),
    # The network warning: the text's line breaks are single line feeds.
    129: (False, 0x80C800C0, 0, (0, 0, 187, 97), b'Netzwerkwarnung', (8, 'MS Sans Serif'), [
        (1, BUTTON, 'weiter', (28, 76, 50, 14), 0x50010001),
        (2, BUTTON, 'Abbrechen', (103, 76, 50, 14), 0x50010000),
        (0xFFFF, STATIC, 'Achtung:\nWenn Sie eine Netzwerklizenz besitzen achten Sie darauf, das alle Benutzer '
                         'das Kalmtorprogramm beendet haben!\nEs kann sonst zu einem Datenverlust in den '
                         'Datenbanken kommen und einen Neuinstallation ist dann unumg\xe4nglich!',
         (7, 7, 173, 65), 0x50020000),
    ]),
    # The login: button 1 disabled, the password edit hides what is typed,
    # static 2865 is never visible.
    131: (False, 0x80C800C0, 0, (0, 0, 269, 159), b'Admin-Rechte', (8, 'MS Sans Serif'), [
        (1, BUTTON, 'Update mit Admin-Rechten neu starten', (5, 73, 178, 14), 0x58010001),
        (2, BUTTON, 'Update abbrechen', (9, 132, 88, 14), 0x50010000),
        (1230, EDIT, '', (49, 48, 55, 12), 0x50810080),
        (1229, EDIT, '', (173, 48, 55, 12), 0x508100A0),
        (1347, STATIC, 'Static', (5, 8, 178, 8), 0x50020000),
        (2865, STATIC, 'Der Update kann nicht ohne Adinistratorrechte ausgef\xfchrt werden',
         (5, 26, 233, 8), 0x40020000),
        (2866, STATIC, 'Password:', (134, 51, 35, 8), 0x50020002),
        (2867, STATIC, 'Loginname: ', (5, 51, 40, 8), 0x50020002),
    ]),
}


def check_dialog(pe, dialog_id):
    dialogs = resources(pe, RT_DIALOG)
    check(dialog_id in dialogs, 'dialog %d missing' % dialog_id)
    if dialog_id not in dialogs:
        return
    lang, data = dialogs[dialog_id][0]
    check(lang == LANG_GERMAN_GERMANY, 'dialog %d language %#x' % (dialog_id, lang))
    extended, style, exstyle, rect, caption, font, controls = DIALOGS[dialog_id]
    t = read_template(data)
    name = 'dialog %d' % dialog_id
    check(t['extended'] == extended, '%s: %s template' % (name, 'extended' if t['extended'] else 'plain'))
    check(t['style'] == style, '%s style %#x' % (name, t['style']))
    check(t['exstyle'] == exstyle, '%s extended style %#x' % (name, t['exstyle']))
    check(t['rect'] == rect, '%s rectangle %r' % (name, t['rect']))
    check(t['menu'] == '', '%s has a menu' % name)
    check(t['class'] == '', '%s has a window class' % name)
    check(t['caption'].encode('cp1252') == caption, '%s caption %r' % (name, t['caption']))
    check(t['font'] == font, '%s font %r' % (name, t['font']))
    check(len(t['controls']) == len(controls), '%s has %d controls' % (name, len(t['controls'])))
    for want, got in zip(controls, t['controls']):
        check(got[:5] == want and got[5] == 0,
              '%s control %r style %#x, extended style %#x' % (name, got[:4], got[4], got[5]))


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
    for dialog_id in sorted(DIALOGS):
        check_dialog(pe, dialog_id)
    check_icon(pe)
    check_manifest(pe)
    check_version(pe)
    for failure in failures:
        print('FAIL', failure)
    print('resources: %d checks failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
