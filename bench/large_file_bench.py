#!/usr/bin/env python3
"""Times `vsfx build` of one large file on one core and on two.

  large_file_bench.py VSFX STUB WORK [--mb 256] [--runs 3]

The file (WORK/src/large.bin, made once) is the benchmark's 200 MiB of
generated text (big.txt in build/bench/corpora/big.zip) followed by the
real files of tree.zip, one after another, up to --mb MiB: text and
binaries, compressible. The builder runs under `taskset -c 0` and then
`taskset -c 0,1`, alternating, --runs times each; the table gives the
median wall times, the speed-up, and whether both packages are the same
bytes (they must be: the output never depends on the number of cores).
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def make_file(path, megabytes):
    if os.path.exists(path) and os.path.getsize(path) == megabytes << 20:
        return
    corpora = os.path.join(ROOT, "build", "bench", "corpora")
    subprocess.run([sys.executable, os.path.join(HERE, "make_corpora.py"), corpora], check=True)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    left = megabytes << 20
    with open(path + ".tmp", "wb") as out:
        for archive, member in (("big.zip", ["big.txt"]), ("tree.zip", [])):
            if left <= 0:
                break
            p = subprocess.Popen(["unzip", "-p", os.path.join(corpora, archive)] + member,
                                 stdout=subprocess.PIPE)
            while left > 0:
                chunk = p.stdout.read(min(left, 1 << 20))
                if not chunk:
                    break
                out.write(chunk)
                left -= len(chunk)
            p.stdout.close()
            p.wait()
    if left > 0:
        raise SystemExit("large_file_bench: the corpora hold less than %d MiB" % megabytes)
    os.rename(path + ".tmp", path)


def build(vsfx, stub, src, out, cores):
    if os.path.exists(out):
        os.remove(out)
    start = time.monotonic()
    subprocess.run(["taskset", "-c", cores, vsfx, "build", src, "-o", out, "--stub", stub, "-q"],
                   check=True)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vsfx")
    parser.add_argument("stub")
    parser.add_argument("work")
    parser.add_argument("--mb", type=int, default=256)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    src = os.path.join(work, "src")
    make_file(os.path.join(src, "large.bin"), args.mb)
    one, two = os.path.join(work, "one-core.exe"), os.path.join(work, "two-cores.exe")
    a, b = [], []
    for _ in range(args.runs):
        a.append(build(args.vsfx, args.stub, src, one, "0"))
        b.append(build(args.vsfx, args.stub, src, two, "0,1"))
    same = filecmp.cmp(one, two, shallow=False)
    ma, mb = statistics.median(a), statistics.median(b)
    print("\n%d MiB file, deflate level 9, median of %d alternating runs" % (args.mb, args.runs))
    print("| cores | build (s) | MB/s | package bytes |")
    print("|---|---|---|---|")
    for label, m, path in (("1", ma, one), ("2", mb, two)):
        print("| %s | %.1f | %.1f | %d |" % (label, m, (args.mb << 20) / m / 1e6,
                                             os.path.getsize(path)))
    print("speed-up on 2 cores: %.2fx; packages identical: %s" % (ma / mb, "yes" if same else "NO"))
    if not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
