#!/usr/bin/env bash
# Times the library's extraction against other extractors on the same two
# archives and profiles its heap; `./run bench` builds the programs and
# calls this. Usage: bench/bench.sh BUILD_DIR [RUNS]
#   BUILD_DIR      the configured benchmark build (holds bench/vsfx-extract)
#   RUNS           timed runs per command after one warm-up run (default 5)
#   VSFX_BASELINE  optional: another vsfx-extract binary, timed as a row of
#                  its own (for before/after figures)
set -euo pipefail
build="$1"
runs="${2:-5}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$build/work"
corpora="$build/corpora"
out="$work/out"
mkdir -p "$work"

python3 "$here/make_corpora.py" "$corpora"

ours="$build/bench/vsfx-extract"
plain="$build/bench/zlib-extract"

for corpus in big tree; do
  archive="$corpora/$corpus.zip"
  # Every extractor must produce the same files before its time counts.
  rm -rf "$work/expected" "$out"
  unzip -qo "$archive" -d "$work/expected"
  "$ours" "$archive" "$out"
  diff -r "$work/expected" "$out" >/dev/null || { echo "bench: $corpus: vsfx-extract differs from unzip" >&2; exit 1; }
  rm -rf "$work/expected"

  commands=(
    -n "vsfx Extract" "$ours $archive $out"
    -n "zlib loop (64 KiB)" "$plain $archive $out"
    -n "unzip -qo" "unzip -qo $archive -d $out"
    -n "7zz x" "7zz x -y -bd -o$out $archive"
    -n "bsdtar -xf" "bsdtar -xf $archive -C $out"
  )
  if [ -n "${VSFX_BASELINE:-}" ]; then
    commands+=(-n "vsfx Extract (baseline)" "$VSFX_BASELINE $archive $out")
  fi
  # Each run starts from an empty folder; the archive stays in the page
  # cache after the warm-up run.
  hyperfine -N --warmup 1 --runs "$runs" --prepare "sh -c 'rm -rf $out && mkdir $out'" \
    --export-json "$work/$corpus.json" "${commands[@]}" >/dev/null
  python3 - "$work/$corpus.json" "$corpus" "$archive" <<'PY'
import json, os, sys
results = json.load(open(sys.argv[1]))["results"]
fastest_peer = min(r["min"] for r in results if not r["command"].startswith("vsfx"))
size = os.path.getsize(sys.argv[3]) / 1e6
print(f"\n{sys.argv[2]}.zip ({size:.0f} MB): wall time, best and mean of the timed runs")
print("| command | best (s) | mean ± sd (s) | user (s) | system (s) | best / fastest peer |")
print("|---|---|---|---|---|---|")
for r in sorted(results, key=lambda r: r["min"]):
    print(f"| {r['command']} | {r['min']:.3f} | {r['mean']:.3f} ± {r['stddev']:.3f} | "
          f"{r['user']:.3f} | {r['system']:.3f} | {r['min'] / fastest_peer:.2f} |")
PY
done
rm -rf "$out"

# Heap: massif over an extraction of the big member. The C++ runtime's
# exception pool (about 71 KiB, allocated before main) is the process's, not
# the extraction's; the figure below leaves it out.
massif="$work/massif.out"
valgrind --tool=massif --pages-as-heap=no --massif-out-file="$massif" \
  "$ours" "$corpora/big.zip" "$out" >/dev/null 2>&1
rm -rf "$out"
python3 - "$massif" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
peak = max(int(m) for m in re.findall(r"mem_heap_B=(\d+)", text))
# The first snapshot with memory holds only what was allocated before main.
before = [int(m) for m in re.findall(r"mem_heap_B=(\d+)", text) if int(m) > 0][0]
print(f"\nheap (valgrind massif, big.zip): peak {peak} B; before main {before} B "
      f"(C++ runtime); extraction peak {peak - before} B = {(peak - before) / 1024:.1f} KiB")
PY
