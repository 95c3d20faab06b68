#!/usr/bin/env python3
"""Reads the resource section back from the built Windows programs.

Each program must carry the icon of packaging/ikonlar/orlavex.ico (the same
images, byte for byte), version information naming the version in VERSION,
and a manifest. The two programs of the bundle declare per-monitor DPI
awareness (v2), the common controls of version 6, Windows 10 and 11, and no
long-path awareness (the programs keep to MAX_PATH); the setup program made
by NSIS declares the same DPI awareness.

    resources_test.py --source-root SRC [--program orlavex.exe ...] [--setup orlavex-kurulum-X.exe]

The files are parsed here, in Python, from the PE format's resource
directory: no Windows and no wine are needed to read them.
"""

import argparse
import struct
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

ARGS = None


def resources(path):
    """{type: {name: {language: bytes}}} of a PE file's resource section."""
    data = Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise AssertionError(f"{path} is not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_size == 0:
        return {}

    def file_offset(rva):
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rawptr + rva - vaddr
        raise AssertionError(f"{path}: RVA {rva:#x} lies in no section")

    base = file_offset(rsrc_rva)

    def directory(offset):
        named, numbered = struct.unpack_from("<12xHH", data, base + offset)
        entries = {}
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            if target & 0x80000000:
                entries[name] = directory(target & 0x7FFFFFFF)
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                start = file_offset(rva)
                entries[name] = data[start:start + size]
        return entries

    return directory(0)


def only(table, what):
    """The one entry of a name or language table."""
    if len(table) != 1:
        raise AssertionError(f"expected one {what}, found {sorted(table, key=str)}")
    return next(iter(table.values()))


def icon_images(ico_bytes):
    """The images of an .ico file, as (width, height, bit count, bytes)."""
    _, kind, count = struct.unpack_from("<HHH", ico_bytes, 0)
    assert kind == 1, "not an icon file"
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", ico_bytes, 6 + 16 * i)
        images.append((w, h, bits, ico_bytes[offset:offset + size]))
    return images


def program_icon(table):
    """The images of the first icon group, the one Explorer shows."""
    groups = table[RT_GROUP_ICON]
    first = min(groups, key=lambda name: (isinstance(name, int), name))
    group = only(groups[first], "language of the icon group")
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((w, h, bits, only(table[RT_ICON][ident], "language of an icon image")[:size]))
    return images


def version_block(data, at=0):
    """One node of VS_VERSIONINFO: (key, value bytes, text value, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    cursor = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[cursor:cursor + value_size]
    text = value.decode("utf-16-le").rstrip("\0") if kind == 1 else None
    cursor = (cursor + value_size + 3) & ~3
    children = []
    while cursor < end:
        child = version_block(data, cursor)
        children.append(child[:4])
        cursor = (cursor + child[4] + 3) & ~3
    return key, value, text, children, length


def version_info(table):
    """(file version, product version, {string name: text}) of the program."""
    data = only(only(table[RT_VERSION], "version resource"), "language of the version resource")
    key, fixed, _, children, _ = version_block(data)
    assert key == "VS_VERSION_INFO", key
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
    assert signature == 0xFEEF04BD, hex(signature)

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    strings = {}
    for child_key, _, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, _, entries in tables:
                for name, _, text, _ in entries:
                    strings[name] = text
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), strings


def manifest(table):
    text = only(only(table[RT_MANIFEST], "manifest"), "language of the manifest")
    return ET.fromstring(text.decode("utf-8"))


def texts_of(root, local_name):
    return [element.text.strip() for element in root.iter() if element.tag.endswith("}" + local_name)]


class ProgramResources(unittest.TestCase):
    def setUp(self):
        root = Path(ARGS.source_root)
        self.version = (root / "VERSION").read_text(encoding="utf-8").strip()
        self.numeric = ".".join(self.version.split("-")[0].split("+")[0].split(".")[:3]) + ".0"
        self.icon = icon_images((root / "packaging" / "ikonlar" / "orlavex.ico").read_bytes())

    def test_each_program_shows_the_icon_and_names_its_version(self):
        cases = [(path, description) for path, description in (
            (ARGS.orlavex, "Orlavex"),
            (ARGS.yedek, "Orlavex yedek geri yükleme aracı"),
            (ARGS.setup, "Orlavex kurulumu"),
        ) if path]
        self.assertTrue(cases, "no program named")
        for path, description in cases:
            with self.subTest(path.name):
                table = resources(path)
                for kind in (RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST):
                    self.assertIn(kind, table)
                self.assertEqual(program_icon(table), self.icon)
                file_version, product_version, strings = version_info(table)
                self.assertEqual((file_version, product_version), (self.numeric, self.numeric))
                self.assertEqual(strings["ProductName"], "Orlavex")
                self.assertEqual(strings["ProductVersion"], self.version)
                self.assertEqual(strings["FileVersion"], self.version)
                self.assertEqual(strings["FileDescription"], description)
                if path != ARGS.setup:
                    self.assertEqual(strings["OriginalFilename"], path.name)

    def test_the_manifests_ask_for_per_monitor_dpi_awareness(self):
        for path in (p for p in (ARGS.orlavex, ARGS.yedek, ARGS.setup) if p):
            with self.subTest(path.name):
                root = manifest(resources(path))
                awareness = texts_of(root, "dpiAwareness")
                self.assertEqual(len(awareness), 1, awareness)
                self.assertEqual([part.strip() for part in awareness[0].split(",")][0], "PerMonitorV2")
                # Windows 10 (and 11) among the systems it was made for.
                ids = [e.get("Id").lower() for e in root.iter() if e.tag.endswith("}supportedOS")]
                self.assertIn("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", ids)

    def test_the_bundle_programs_use_common_controls_6_and_stay_within_max_path(self):
        for path in (p for p in (ARGS.orlavex, ARGS.yedek) if p):
            with self.subTest(path.name):
                root = manifest(resources(path))
                identities = {(e.get("name"), e.get("version")) for e in root.iter()
                              if e.tag.endswith("}assemblyIdentity")}
                self.assertIn(("Microsoft.Windows.Common-Controls", "6.0.0.0"), identities)
                self.assertEqual(texts_of(root, "longPathAware"), [])
                levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
                self.assertEqual(levels, ["asInvoker"])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-root", type=Path, required=True)
    parser.add_argument("--orlavex", type=Path, help="orlavex.exe")
    parser.add_argument("--yedek", type=Path, help="orlavex-yedek.exe")
    parser.add_argument("--setup", type=Path, help="the setup program")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
