#!/usr/bin/env python3
"""Writes the zip fuzzer's seed corpus into the folder given as argument.

Seeds are small archives from the tools people make ZIP files with (Info-ZIP
zip: stored, deflated, folders, a comment; Python's zipfile; bsdtar), plus
damaged and hostile ones built by hand. Nothing here is checked in: the seeds
are made afresh on every run, under stable names, so that a rerun replaces
them instead of piling up copies.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib


def write(folder, name, data):
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def sample_tree(root):
    os.makedirs(os.path.join(root, "docs", "deep"), exist_ok=True)
    os.makedirs(os.path.join(root, "empty"), exist_ok=True)
    files = {
        "readme.txt": b"hello, archive\n" * 3,
        "docs/a.txt": bytes(range(256)) * 2,
        "docs/deep/b.txt": b"abcabcabcabd" * 40,
        "one.bin": b"\x00",
        "zero.txt": b"",
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    os.chmod(os.path.join(root, "readme.txt"), 0o444)
    return files


def tool_seeds(folder):
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "t")
        sample_tree(tree)
        runs = {
            "zip-stored.zip": ["zip", "-q", "-r", "-0", "-X"],
            "zip-deflate6.zip": ["zip", "-q", "-r", "-6", "-X"],
            "zip-deflate9.zip": ["zip", "-q", "-r", "-9", "-X"],
            "zip-nodirs.zip": ["zip", "-q", "-r", "-1", "-D", "-X"],
        }
        for name, command in runs.items():
            out = os.path.join(work, name)
            subprocess.run(command + [out, "."], cwd=tree, check=True)
            write(folder, name, open(out, "rb").read())
        out = os.path.join(work, "zip-comment.zip")
        subprocess.run(["zip", "-q", "-r", "-z", out, "."], cwd=tree, check=True,
                       input=b"an archive comment\n")
        write(folder, "zip-comment.zip", open(out, "rb").read())
        out = os.path.join(work, "bsdtar.zip")
        subprocess.run(["bsdtar", "--format", "zip", "-cf", out, "."], cwd=tree, check=True)
        write(folder, "bsdtar.zip", open(out, "rb").read())
        out = os.path.join(work, "bsdtar-stored.zip")
        subprocess.run(["bsdtar", "--format", "zip", "--options", "zip:compression=store",
                        "-cf", out, "."], cwd=tree, check=True)
        write(folder, "bsdtar-stored.zip", open(out, "rb").read())


def python_seeds(folder):
    for name, method in (("py-stored.zip", zipfile.ZIP_STORED),
                         ("py-deflated.zip", zipfile.ZIP_DEFLATED)):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", method) as z:
            z.writestr("dir/", b"")
            z.writestr("dir/inner.txt", b"inner " * 50)
            z.writestr(zipfile.ZipInfo("dated.txt", (2009, 3, 12, 15, 40, 58)), b"dated")
            z.writestr("empty.bin", b"")
            z.comment = b"python comment"
        write(folder, name, buf.getvalue())


# Hand-made records, field by field, for the hostile seeds.
def local_header(name, data, method=0, flags=0, crc=None, csize=None, usize=None, extra=b""):
    crc = zlib.crc32(data) if crc is None else crc
    return (b"PK\3\4" + struct.pack("<HHHHHIIIHH", 20, flags, method, 0x6000, 0x2821, crc,
                                    len(data) if csize is None else csize,
                                    len(data) if usize is None else usize,
                                    len(name), len(extra)) + name + extra)


def central_record(name, contents, stored, offset, method=0, flags=0, crc=None,
                   csize=None, usize=None, name_length=None, external=0x20):
    crc = zlib.crc32(contents) if crc is None else crc
    return (b"PK\1\2" + struct.pack("<HHHHHHIIIHHHHHII", 20, 20, flags, method, 0x6000, 0x2821,
                                    crc, len(stored) if csize is None else csize,
                                    len(contents) if usize is None else usize,
                                    len(name) if name_length is None else name_length,
                                    0, 0, 0, 0, external, offset) + name)


def end_record(count, size, offset, comment=b"", comment_length=None):
    return b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, count, count, size, offset,
                                   len(comment) if comment_length is None else
                                   comment_length) + comment


def raw_deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def archive(members, comment=b""):
    """members: (name, contents, stored bytes, method, overrides for the central record)."""
    body, directory = b"", b""
    for name, contents, stored, method, extra in members:
        offset = len(body)
        body += local_header(name, contents, method, csize=len(stored)) + stored
        directory += central_record(name, contents, stored, offset, method, **extra)
    return body + directory + end_record(len(members), len(directory), len(body), comment)


def hostile_seeds(folder):
    text = b"the quick brown fox " * 20
    packed = raw_deflate(text)
    good = archive([(b"a.txt", b"aaaa", b"aaaa", 0, {}), (b"b.txt", text, packed, 8, {})], b"note")
    write(folder, "hand-good.zip", good)
    for cut in (10, 40, len(good) // 2, len(good) - 30, len(good) - 10, len(good) - 1):
        write(folder, "truncated-%d.zip" % cut, good[:cut])
    seeds = {
        "names-escape.zip": archive([(b"../up.txt", b"u", b"u", 0, {}),
                                     (b"/abs.txt", b"a", b"a", 0, {}),
                                     (b"sub\\..\\..\\x.txt", b"x", b"x", 0, {}),
                                     (b"C:evil.txt", b"c", b"c", 0, {}),
                                     (b"ok/fine.txt", b"f", b"f", 0, {})]),
        "encrypted.zip": archive([(b"e.txt", b"eeee", b"eeee", 0, {"flags": 1})]),
        "method-12.zip": archive([(b"m.txt", b"mmmm", b"mmmm", 12, {})]),
        "method-ff9b.zip": archive([(b"m.txt", b"mmmm", b"mmmm", 0xFF9B, {})]),
        "sizes-lie.zip": archive([(b"s.txt", text, text, 0, {"usize": 7}),
                                  (b"t.txt", text, text, 0, {"csize": 0x7FFFFFF0})]),
        "negative-size.zip": archive([(b"n.txt", b"n", b"n", 0, {"csize": 0xFFFFFFFF,
                                                                 "usize": 0xFFFFFFFF})]),
        "bomb.zip": archive([(b"bomb.bin", b"z" * 100, raw_deflate(b"z" * 1000000, 9), 8,
                              {"crc": zlib.crc32(b"z" * 100)})]),
        "name-ffff.zip": archive([(b"n", b"n", b"n", 0, {"name_length": 0xFFFF})]),
        "name-8000.zip": archive([(b"n", b"n", b"n", 0, {"name_length": 0x8000})]),
        "folder-and-file.zip": archive([(b"d/", b"", b"", 0, {"external": 0x10}),
                                        (b"d", b"x", b"x", 0, {}),
                                        (b"d/x", b"y", b"y", 0, {"external": 0x21})]),
        "end-only.zip": end_record(0, 0, 0),
        "directory-past-end.zip": good[:good.rfind(b"PK\5\6")] +
        end_record(2, 100, 0x10000000),
        "fake-end-in-comment.zip": good[:-4] + struct.pack("<H", 26) + b"note" +
        end_record(0, 0, 0),
        "comment-ffff.zip": good[:-6] + struct.pack("<H", 0xFFFF) + b"note",
    }
    for name, data in seeds.items():
        write(folder, name, data)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    tool_seeds(folder)
    python_seeds(folder)
    hostile_seeds(folder)


if __name__ == "__main__":
    main()
