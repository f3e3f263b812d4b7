#!/usr/bin/env python3
"""Writes the package fuzzer's seed corpus into a folder.

    make_package_corpus.py OUT_FOLDER --vsfx PROGRAM

Seeds are real packages that PROGRAM (the Linux vsfx) builds around small
stand-in stubs: 32- and 64-bit Windows programs of a few KiB that carry the
descriptor resource as the real stub does (tests/builder/standin.rc), or
all of the stub's resources (resources/stub.rc, for the identity), linked
here with the MinGW compilers without any runtime, so that the seeds stay
small enough to fuzz quickly. The packages differ in what the reader walks:
stored and deflated images, folders, an empty file, a password and texts,
names in a double-byte code page, another prefix; and crafted resource
trees of the plain one (tests/support/resource_edits.py): data past the
image, two languages, names out of order or in lower case, an options
record of 64 bytes. Like the zip fuzzer's seeds, they are made afresh on
every run under stable names.
"""
import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from e2e import make_ico, make_tree, noise  # noqa: E402
from resource_edits import (data_at, data_size, lower_case, swap_names,  # noqa: E402
                            two_languages)

# Stand-ins: (name, C compiler, windres, entry symbol, resource script). The
# third carries all of the stub's resources (icons, dialogs, strings, the
# manifest), its resource section last, for the identity options and for
# the identity that `list` reads.
STANDINS = [("stub32.exe", "i686-w64-mingw32-gcc", "i686-w64-mingw32-windres", "_start",
             os.path.join(ROOT, "tests", "builder", "standin.rc")),
            ("stub64.exe", "x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-windres", "start",
             os.path.join(ROOT, "tests", "builder", "standin.rc")),
            ("stub32res.exe", "i686-w64-mingw32-gcc", "i686-w64-mingw32-windres", "_start",
             os.path.join(ROOT, "resources", "stub.rc"))]


def make_standins(work):
    source = os.path.join(work, "start.c")
    with open(source, "w") as f:
        f.write("int start(void) { return 0; }\n")
    made = []
    for name, gcc, windres, entry, script in STANDINS:
        resource = os.path.join(work, name + ".res.o")
        subprocess.run([windres, "-I", os.path.join(ROOT, "resources"), script,
                        "-O", "coff", "-o", resource], check=True)
        out = os.path.join(work, name)
        subprocess.run([gcc, "-O2", "-s", "-nostdlib", "-nostartfiles", "-Wl,-e," + entry,
                        source, resource, "-o", out], check=True)
        made.append(out)
    return made


# The code pages in package_fuzzer.cc's order.
CODE_PAGE_PICKS = [1252, 932, 936, 949, 950, 1251, 437]

# name: (files, extra build options, stub index)
PACKAGES = {
    "plain": ({"setup.exe": b"MZ" + noise(300, 1), "readme.txt": b"Read me.\r\n" * 40},
              ["--run", "setup.exe"], 0),
    "folders": ({"setup.exe": b"MZ", "data/a.bin": noise(900, 2), "data/deep/b.txt": b"b" * 700,
                 "empty.dat": b"", "docs/Caf\u00e9.txt": b"accent"},
                ["--run", "setup.exe /q", "--product", "Folders 1.0", "--password", "pw"], 0),
    "stored": ({"setup.exe": noise(600, 3), "x.bin": noise(400, 4)}, ["--run", "setup.exe"], 1),
    "codepage": ({"\u30c6\u30b9\u30c8/\u65e5\u672c.txt": b"dbcs names", "setup.exe": b"MZ"},
                 ["--run", "setup.exe", "--codepage", "932"], 0),
    "prefix": ({"setup.exe": b"MZ", "one.txt": b"1"},
               ["--run", "setup.exe", "--prefix", "app\\sub\\"], 1),
    "identity": ({"setup.exe": b"MZ"}, ["--run", "setup.exe", "--wait", "tree"], 2),
    # ICON is replaced by the path of an icon file made in the work folder.
    "branded": ({"setup.exe": b"MZ"},
                ["--run", "setup.exe", "--icon", "ICON", "--version", "1.2.3.4",
                 "--company", "Fuzz", "--caption", "Fuzz Setup", "--elevation", "admin"], 2),
}


# Crafted resource trees, each an edit of the "plain" package: what the
# package's one resource lookup refuses (or, for a lower-case options name,
# takes as no options record).
CRAFTED = {
    "descriptor-far": data_at("MYRESOURCE", 0x00F00000),
    "descriptor-wraps": data_at("MYRESOURCE", 0xFFFFFFF0),
    "options-far": data_at("VSFXOPTIONS", 0x7FFFFFF0),
    "descriptor-two-languages": two_languages("MYRESOURCE"),
    "options-two-languages": two_languages("VSFXOPTIONS"),
    "names-unsorted": swap_names,
    "descriptor-lower-case": lower_case("MYRESOURCE"),
    "options-lower-case": lower_case("VSFXOPTIONS"),
    "options-64-bytes": data_size("VSFXOPTIONS", 64, grow=32),
}


def write_crafted(out):
    with open(os.path.join(out, "seed-plain.exe"), "rb") as f:
        plain = f.read()
    for name, edit in CRAFTED.items():
        data = bytearray(plain)
        edit(data)
        with open(os.path.join(out, "seed-crafted-" + name + ".exe"), "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--vsfx", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        stubs = make_standins(work)
        icon = os.path.join(work, "brand.ico")
        with open(icon, "wb") as f:
            f.write(make_ico([(16, 4), (32, 32)]))
        for name, (files, options, stub) in PACKAGES.items():
            options = [icon if o == "ICON" else o for o in options]
            tree = os.path.join(work, name)
            make_tree(tree, files)
            out = os.path.join(args.out, "seed-" + name + ".exe")
            subprocess.run([args.vsfx, "build", tree, "-o", out, "--stub", stubs[stub], "-q"]
                           + options, check=True, env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
            if "--codepage" in options:
                # The fuzzer reads names in the code page that the input's
                # last byte picks (package_fuzzer.cc); a package may carry
                # trailing bytes, so one is added to pick 932.
                with open(out, "ab") as f:
                    f.write(bytes([CODE_PAGE_PICKS.index(932)]))
    write_crafted(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
