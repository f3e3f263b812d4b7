#!/usr/bin/env python3
"""The whole package run under Wine against an installer made by Debian's
makensis, on the same files; and the Wine server requests per file.

  wine_bench.py VSFX STUB32 STUB64 WORK [--runs N] [--only timing|requests]

VSFX is the native builder, STUB32/STUB64 the two stubs, WORK a folder for
corpora, packages and runs. The Wine prefixes are the build's own
(scripts/wine-env.sh); `./run bench` starts their servers and a display.

Timing: for each corpus (the benchmark tree, and 10,000 small files) and
each bitness, a vsfx package (deflate, level 9, run with -s) and an NSIS
installer (zlib, not solid, /S: it extracts into its own folder below TEMP
and deletes it again) are run in turn, N times each, interleaved; each run
gets an empty TEMP of its own. The table gives the median wall times and
their ratio.

Requests: the persistent server of a prefix is replaced for the count by
one started with -d1, which writes a line per request; the lines are
counted for packages of 200 and of 1,000 small files, and the difference
is divided by 800, so that start-up and the prefix's own processes cancel
out.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SMALL_FILES = 10000


def wine_env():
    """Loader, prefix and server per bitness, as scripts/wine-env.sh has them."""
    out = subprocess.run(
        ["bash", "-c", ". scripts/wine-env.sh; for b in 32 64; do "
         "echo $(wine_loader_for $b) $(wine_prefix_for $b); done; echo $WINESERVER_BIN"],
        cwd=ROOT, check=True, capture_output=True, text=True).stdout.split("\n")
    l32, p32 = out[0].split()
    l64, p64 = out[1].split()
    return {32: (l32, p32), 64: (l64, p64)}, out[2].strip()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def small_tree(folder, count):
    """`count` text files of 1 to 8 KiB in folders of 100, from a seeded
    generator."""
    if os.path.isdir(folder):
        return folder
    rng = random.Random(count)
    words = ["".join(rng.choices("etaoinshrdlu", k=rng.randint(2, 9))) for _ in range(2000)]
    tmp = folder + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    for i in range(count):
        sub = os.path.join(tmp, "d%03d" % (i // 100))
        os.makedirs(sub, exist_ok=True)
        size = rng.randint(1024, 8192)
        text = []
        n = 0
        while n < size:
            w = rng.choice(words)
            text.append(w)
            n += len(w) + 1
        with open(os.path.join(sub, "f%05d.txt" % i), "w") as f:
            f.write(" ".join(text)[:size])
    os.rename(tmp, folder)
    return folder


def bench_tree(work):
    folder = os.path.join(work, "tree")
    if os.path.isdir(folder):
        return folder
    corpora = os.path.join(ROOT, "build", "bench", "corpora")
    subprocess.run([sys.executable, os.path.join(HERE, "make_corpora.py"), corpora], check=True)
    tmp = folder + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    subprocess.run(["unzip", "-q", os.path.join(corpora, "tree.zip"), "-d", tmp], check=True)
    os.rename(os.path.join(tmp, "tree"), folder)
    os.rmdir(tmp)
    return folder


def vsfx_package(vsfx, stub, src, out):
    if not os.path.exists(out):
        subprocess.run([vsfx, "build", src, "-o", out, "--stub", stub, "-q"], check=True)
    return out


NSIS_SCRIPT = """Unicode {unicode}
Target {target}
SetCompressor zlib
OutFile "{out}"
SilentInstall silent
RequestExecutionLevel user
Section
  InitPluginsDir
  SetOutPath "$PLUGINSDIR\\files"
  File /r "{src}/*"
  SetOutPath "$TEMP"
  RMDir /r "$PLUGINSDIR\\files"
SectionEnd
"""


def nsis_installer(src, out, bits):
    if os.path.exists(out):
        return out
    script = out + ".nsi"
    with open(script, "w") as f:
        f.write(NSIS_SCRIPT.format(unicode="true" if bits == 64 else "false",
                                   target="amd64-unicode" if bits == 64 else "x86-ansi",
                                   out=out, src=src))
    subprocess.run(["makensis", "-V1", script], check=True)
    return out


def run_once(env, bits, program, args, temp):
    loader, prefix = env[bits]
    shutil.rmtree(temp, ignore_errors=True)
    os.makedirs(temp)
    e = dict(os.environ, WINEPREFIX=prefix, TEMP=windows_path(temp), TMP=windows_path(temp),
             WINEDEBUG="-all")
    start = time.monotonic()
    r = subprocess.run([loader, program] + args, env=e, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    left = os.listdir(temp)
    if r.returncode != 0 or left:
        raise SystemExit("bench: %s exited with %d, left %s in TEMP" % (program, r.returncode,
                                                                          left[:5]))
    return elapsed


def timing(args, env, work):
    corpora = []
    if args.corpus in (None, "tree"):
        corpora.append(("tree", bench_tree(work)))
    if args.corpus in (None, "small"):
        corpora.append(("10,000 small files",
                        small_tree(os.path.join(work, "small10000"), SMALL_FILES)))
    print("\n== the whole run under Wine: vsfx (-s) against NSIS (zlib, /S), "
          "%d interleaved runs each, median wall time" % args.runs)
    print("| corpus | bits | vsfx (s) | NSIS (s) | vsfx / NSIS |")
    print("|---|---|---|---|---|")
    for label, src in corpora:
        key = os.path.basename(src)
        for bits, stub in stubs(args):
            ours = vsfx_package(args.vsfx, stub, src, os.path.join(work, "vsfx%d-%s.exe" % (bits, key)))
            theirs = nsis_installer(src, os.path.join(work, "nsis%d-%s.exe" % (bits, key)), bits)
            temp = os.path.join(work, "temp")
            # One warm-up run each: the packages in the page cache.
            run_once(env, bits, ours, ["-s"], temp)
            run_once(env, bits, theirs, ["/S"], temp)
            a, b = [], []
            for _ in range(args.runs):
                a.append(run_once(env, bits, ours, ["-s"], temp))
                b.append(run_once(env, bits, theirs, ["/S"], temp))
            ma, mb = statistics.median(a), statistics.median(b)
            print("| %s | %d | %.2f | %.2f | %.2f |" % (label, bits, ma, mb, ma / mb), flush=True)


REQUEST = re.compile(r"^[0-9a-f]{4}: [a-z_]+\( ")


def count_requests(env, server, bits, program, args, work):
    """Requests the Wine server hears while `program` runs, counted from a
    server of its own started with -d1, which writes "0030: name( ... )" for
    each request (replies read "0030: name() = ..."). The program runs twice
    under it and only the second run counts: the prefix's own processes
    (services, the desktop) start during the first."""
    loader, prefix = env[bits]
    e = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    subprocess.run([server, "-k"], env=e, stderr=subprocess.DEVNULL)
    trace = os.path.join(work, "server-trace.txt")
    temp = os.path.join(work, "temp")
    with open(trace, "w") as log:
        srv = subprocess.Popen([server, "-f", "-d1", "-p"], env=e, stderr=log)
        try:
            time.sleep(1)
            run_once(env, bits, program, args, temp)
            time.sleep(2)
            start = os.path.getsize(trace)
            run_once(env, bits, program, args, temp)
        finally:
            subprocess.run([server, "-k"], env=e, stderr=subprocess.DEVNULL)
            srv.wait()
    count = 0
    with open(trace, "rb") as f:
        f.seek(start)
        for line in f:
            if REQUEST.match(line.decode("latin-1")):
                count += 1
    os.remove(trace)
    # The persistent server again, as ./run left it.
    subprocess.run([server, "-p"], env=e, stderr=subprocess.DEVNULL)
    return count


def requests(args, env, server, work):
    sizes = (200, 1000)
    print("\n== Wine server requests per file ((requests at 1,000 files - at 200) / 800)")
    print("| package | at 200 | at 1,000 | per file |")
    print("|---|---|---|---|")
    for bits, stub in stubs(args):
        for kind in ("vsfx", "nsis"):
            counts = []
            for n in sizes:
                src = small_tree(os.path.join(work, "small%d" % n), n)
                if kind == "vsfx":
                    program = vsfx_package(args.vsfx, stub, src,
                                           os.path.join(work, "vsfx%d-small%d.exe" % (bits, n)))
                    run_args = ["-s"]
                else:
                    program = nsis_installer(src, os.path.join(work, "nsis%d-small%d.exe" % (bits, n)),
                                             bits)
                    run_args = ["/S"]
                counts.append(count_requests(env, server, bits, program, run_args, work))
            per_file = (counts[1] - counts[0]) / (sizes[1] - sizes[0])
            print("| %s %d-bit | %d | %d | %.1f |" % (kind, bits, counts[0], counts[1], per_file),
                  flush=True)


def stubs(args):
    both = ((32, args.stub32), (64, args.stub64))
    return [(bits, stub) for bits, stub in both if args.bits in (None, bits)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vsfx")
    parser.add_argument("stub32")
    parser.add_argument("stub64")
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=("timing", "requests"))
    parser.add_argument("--bits", type=int, choices=(32, 64), help="one stub only")
    parser.add_argument("--corpus", choices=("tree", "small"), help="one corpus only (timing)")
    args = parser.parse_args()
    args.vsfx, args.stub32, args.stub64 = map(os.path.abspath, (args.vsfx, args.stub32, args.stub64))
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    env, server = wine_env()
    if args.only != "timing":
        requests(args, env, server, work)
    if args.only != "requests":
        timing(args, env, work)


if __name__ == "__main__":
    main()
