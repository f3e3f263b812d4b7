#!/usr/bin/env python3
"""Package size and build time, --method xz against --method deflate, and
against what xz's strongest settings reach file by file.

  bench/xz_bench.py VSFX STUB [WORK_DIR] [--mb N]

Three folders, each a deterministic sample (every n-th file in sorted path
order, about N MB, default 40) copied once into WORK_DIR (default
build/bench-xz): the builder benchmark's real files from /usr/share and
/usr/lib, and Wine's own 64- and 32-bit Windows DLLs and programs from
Debian (real PE files). For each it times `vsfx build --method deflate` and
`--method xz` (level 9, the default) and sums the members' compressed
bytes as the ZIP images hold them. The reference is Python's lzma, file by
file: preset 9 with the extreme flag and a CRC-32 check, with and without
the x86 filter, whichever is smaller, and the file itself when that is
smaller still (as the builder stores such files).
"""
import argparse
import lzma
import multiprocessing
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
from make_corpora import candidates, fits_windows  # noqa: E402
from package_format import descriptor_offset, payload_records  # noqa: E402

WINE_FOLDERS = {
    "wine-x86_64": "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
    "wine-i386": "/usr/lib/i386-linux-gnu/wine/i386-windows",
}


def sample(files, target_bytes, root):
    """Every n-th of (path, size) pairs, sorted by path, up to target_bytes,
    of those whose names below root a package can hold (once, ignoring
    case)."""
    seen = set()
    kept = []
    for path, size in sorted(files):
        relative = os.path.relpath(path, root)
        if fits_windows(relative) and relative.lower() not in seen:
            seen.add(relative.lower())
            kept.append((path, size))
    files = kept
    total = sum(size for _, size in files)
    step = max(1, total // target_bytes)
    taken, out = 0, []
    for path, size in files[::step]:
        out.append((path, size))
        taken += size
        if taken >= target_bytes:
            break
    return out


def make_folder(folder, files, root):
    if os.path.isdir(folder):
        return
    staging = folder + ".partial"
    shutil.rmtree(staging, ignore_errors=True)
    for path, _ in files:
        target = os.path.join(staging, os.path.relpath(path, root))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(path, target)
    os.rename(staging, folder)


def reference(path):
    with open(path, "rb") as f:
        data = f.read()
    best = len(data)
    for chain in ([{"id": lzma.FILTER_X86}], []):
        filters = chain + [{"id": lzma.FILTER_LZMA2, "preset": 9 | lzma.PRESET_EXTREME}]
        best = min(best, len(lzma.compress(data, format=lzma.FORMAT_XZ,
                                           check=lzma.CHECK_CRC32, filters=filters)))
    return best


def member_bytes(package):
    """The sum of the members' compressed sizes (ZIP local headers)."""
    with open(package, "rb") as f:
        data = f.read()
    return sum(struct.unpack_from("<I", data, r["zip"] + 18)[0]
               for r in payload_records(data, descriptor_offset(data)))


def build(vsfx, stub, folder, package, method):
    start = time.perf_counter()
    subprocess.run([vsfx, "build", folder, "-o", package, "--stub", stub, "--quiet",
                    "--method", method], check=True)
    return time.perf_counter() - start


def extract(vsfx, package, out, runs=3):
    """The best wall time of `vsfx extract` (the library's extraction, as the
    stub's) into an emptied folder."""
    best = None
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        start = time.perf_counter()
        subprocess.run([vsfx, "extract", package, out, "--quiet"], check=True)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    shutil.rmtree(out, ignore_errors=True)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vsfx")
    parser.add_argument("stub")
    parser.add_argument("work", nargs="?", default="build/bench-xz")
    parser.add_argument("--mb", type=int, default=40)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    vsfx, stub = os.path.abspath(args.vsfx), os.path.abspath(args.stub)
    sources = {"usr-files": ("/", candidates())}
    for name, root in WINE_FOLDERS.items():
        if os.path.isdir(root):
            found = [(os.path.join(root, n), os.path.getsize(os.path.join(root, n)))
                     for n in os.listdir(root) if os.path.isfile(os.path.join(root, n))]
            sources[name] = (root, found)
    print("%-12s %6s %11s | %11s %7s %7s | %11s %7s %7s | %11s %7s" % (
        "folder", "files", "bytes", "deflate", "build s", "unpack", "xz", "build s", "unpack",
        "xz -9e ref", "xz/ref"))
    for name, (root, found) in sources.items():
        folder = os.path.join(work, name)
        make_folder(folder, sample(found, args.mb * 1000 * 1000, root), root)
        paths = [os.path.join(p, n) for p, _, ns in os.walk(folder) for n in ns]
        size = sum(os.path.getsize(p) for p in paths)
        deflate_s = build(vsfx, stub, folder, os.path.join(work, name + "-deflate.exe"), "deflate")
        xz_s = build(vsfx, stub, folder, os.path.join(work, name + "-xz.exe"), "xz")
        deflated = member_bytes(os.path.join(work, name + "-deflate.exe"))
        xzed = member_bytes(os.path.join(work, name + "-xz.exe"))
        with multiprocessing.Pool() as pool:
            ref = sum(pool.map(reference, paths, chunksize=1))
        out = os.path.join(work, "unpacked")
        deflate_x = extract(vsfx, os.path.join(work, name + "-deflate.exe"), out)
        xz_x = extract(vsfx, os.path.join(work, name + "-xz.exe"), out)
        print("%-12s %6d %11d | %11d %7.1f %7.2f | %11d %7.1f %7.2f | %11d %7.4f" % (
            name, len(paths), size, deflated, deflate_s, deflate_x, xzed, xz_s, xz_x, ref,
            xzed / ref))
        sys.stdout.flush()
    print("cores: %d; member bytes are the ZIP images' compressed sizes" % os.cpu_count())


if __name__ == "__main__":
    sys.exit(main())
