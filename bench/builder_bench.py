#!/usr/bin/env python3
"""`vsfx build` against `zip -r -9` on the same folder, in the same run.

  bench/builder_bench.py VSFX STUB [WORK_DIR] [--runs N]

The folder holds about 150 MB of real files copied from /usr/share and
/usr/lib (regular files of 4 KiB to 2 MiB, every n-th in sorted path order,
names that a Windows package can hold). It is made once in WORK_DIR
(default build/bench-builder) and kept. Each run times `vsfx build` (level 9,
its default) and `zip -q -r -9` of the folder, alternating, and reports the
best wall time of each and the sizes: the package's payload (package minus
stub) against the whole zip file.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

from make_corpora import candidates, fits_windows  # the same real files as the extraction corpus

TARGET_BYTES = 150 * 1000 * 1000


def make_corpus(folder):
    if os.path.isdir(folder):
        return
    found = candidates()
    total = sum(size for _, size in found)
    step = max(1, total // TARGET_BYTES)
    staging = folder + ".partial"
    shutil.rmtree(staging, ignore_errors=True)
    taken, seen = 0, set()
    for full, size in found[::step]:
        relative = full.lstrip("/")
        key = relative.lower()
        if not fits_windows(relative) or key in seen:
            continue
        seen.add(key)
        target = os.path.join(staging, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(full, target)
        taken += size
        if taken >= TARGET_BYTES:
            break
    os.rename(staging, folder)


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vsfx")
    parser.add_argument("stub")
    parser.add_argument("work", nargs="?", default="build/bench-builder")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    corpus = os.path.join(work, "corpus")
    make_corpus(corpus)
    files = sum(len(f) for _, _, f in os.walk(corpus))
    size = sum(os.path.getsize(os.path.join(p, n)) for p, _, fs in os.walk(corpus) for n in fs)
    package = os.path.join(work, "out.exe")
    archive = os.path.join(work, "out.zip")
    vsfx_times, zip_times = [], []
    for _ in range(args.runs):
        vsfx_times.append(timed([os.path.abspath(args.vsfx), "build", "corpus", "-o", package,
                                 "--stub", os.path.abspath(args.stub), "--quiet"], work))
        if os.path.exists(archive):
            os.remove(archive)
        zip_times.append(timed(["zip", "-q", "-r", "-9", archive, "corpus"], work))
    payload = os.path.getsize(package) - os.path.getsize(args.stub)
    zipped = os.path.getsize(archive)
    print("corpus: %d files, %d bytes (%s)" % (files, size, corpus))
    print("%-22s %10s %14s" % ("", "best wall s", "bytes"))
    print("%-22s %10.2f %14d  (payload)" % ("vsfx build (level 9)", min(vsfx_times), payload))
    print("%-22s %10.2f %14d  (zip file)" % ("zip -r -9", min(zip_times), zipped))
    print("vsfx/zip: time %.2fx, size %.4fx; cores: %d" % (
        min(vsfx_times) / min(zip_times), payload / zipped, os.cpu_count()))


if __name__ == "__main__":
    sys.exit(main())
