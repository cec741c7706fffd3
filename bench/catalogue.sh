#!/usr/bin/env bash
# CPU time and peak memory of the catalogue exchange on large generated files, against
# an emulator that holds the same catalogue:
#   products import --dry-run   (100,000 rows: read, parse, list the store, compare)
#   products export             (the same catalogue back to CSV)
#   metafields import --dry-run (100,000 lines)
#   and both imports again on a file that has the record its export wrote beside it
#   (.FILE.tamborel-base), which makes them compare three ways; the record's size is
#   given as a share of its file's
#
#   bench/catalogue.sh [BUILD_DIR]      default ./build; ROWS (default 100000), RUNS (default 5)
#
# The files come from gen_catalogue.py (GEN_CATALOGUE, default ../shared/bench/ beside the
# repository); the emulator is seeded from them (bench/catalogue_seed.py). Each run is
# timed from its own resource usage (user + system CPU and peak RSS, from wait4); the
# report gives the median and the best, MB/s as 10^6 bytes of the input file per CPU
# second, and the peak RSS as a multiple of the file. The tool's CPU time includes
# reading the store's whole list page by page over loopback HTTP.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${RUNS:-5}
rows=${ROWS:-100000}
tamborel_bin=$(realpath "${TAMBOREL_BIN:-$build/tamborel}")
emulator_bin=$(realpath "${TAMBOREL_EMULATOR_BIN:-$build/tamborel-emulator}")
gen=${GEN_CATALOGUE:-$root/../shared/bench/gen_catalogue.py}

work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-bench.XXXXXX")
emu_pid=
cleanup() {
  [ -z "$emu_pid" ] || kill "$emu_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
python3 "$gen" products "$work/products.csv" --rows "$rows" >/dev/null
python3 "$gen" metafields "$work/all-metafields.jsonl" --lines "$rows" >/dev/null
# Import refuses a line without a definition_id (about 5% of the generated ones), so
# those lines are left out of the file and of the store.
grep '"definition_id"' "$work/all-metafields.jsonl" >"$work/metafields.jsonl"
python3 "$root/bench/catalogue_seed.py" "$work/products.csv" "$work/metafields.jsonl" >"$work/seed.json"

"$emulator_bin" --seed "$work/seed.json" --port 0 >"$work/url" 2>"$work/emulator.log" &
emu_pid=$!
for _ in $(seq 1 600); do [ -s "$work/url" ] && break; sleep 0.1; done
url=$(head -1 "$work/url")

python3 - "$tamborel_bin" "$url" "$runs" "$work" <<'PY'
import csv, filecmp, os, statistics, subprocess, sys

binary, url, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "XDG_CONFIG_HOME": work, "LANG": "C.UTF-8",
       "TAMBOREL_API": url, "TAMBOREL_STORE": "bench.tamborel.shop", "TAMBOREL_TOKEN": "bench-key"}

def measure(name, args, size, check):
    cpu, rss = [], []
    for i in range(runs + 1):
        with open(os.path.join(work, "out"), "w+b") as o, open(os.path.join(work, "err"), "w+b") as e:
            p = subprocess.Popen([binary, *args], stdout=o, stderr=e, env=env, cwd=work)
            _, status, ru = os.wait4(p.pid, 0)
            o.seek(0)
            e.seek(0)
            out, err = o.read().decode(), e.read().decode()
        if os.waitstatus_to_exitcode(status) != 0 or not check(out):
            sys.exit(f"{name}: exit {os.waitstatus_to_exitcode(status)}: {out[-300:]} {err[-300:]}")
        if i == 0:
            continue  # warm-up: page cache
        cpu.append(ru.ru_utime + ru.ru_stime)
        rss.append(ru.ru_maxrss * 1024)
    med, best = statistics.median(cpu), min(cpu)
    print(f"{name:32s} CPU median {med*1000:7.1f} ms (best {best*1000:7.1f} ms)  "
          f"{size/1e6/med:6.1f} MB/s (best {size/1e6/best:6.1f})  peak RSS {statistics.median(rss)/1e6:6.1f} MB "
          f"= {statistics.median(rss)/size:4.2f}x the {size/1e6:.1f} MB file")

csv_size = os.path.getsize(os.path.join(work, "products.csv"))
jsonl_size = os.path.getsize(os.path.join(work, "metafields.jsonl"))
# The generated descriptions with leading spaces differ from their trimmed cells, so the
# dry run lists those edits (as it should) rather than "Nothing differs".
measure("products import --dry-run", ["products", "import", "--dry-run", "products.csv"], csv_size,
        lambda out: out.endswith(" field(s) would change. Nothing was sent.\n"))
# The same import of the header and the first row: the store's whole list is still read,
# so this is the cost of the fetch (requests, JSON decoding, the store's records) alone.
# (Its MB/s is of the whole file, for comparison with the line above.)
with open(os.path.join(work, "products.csv"), newline="") as src, open(os.path.join(work, "one-row.csv"), "w", newline="") as dst:
    records = csv.reader(src)
    csv.writer(dst, lineterminator="\n").writerows([next(records), next(records)])
measure("  of which the fetch (one row)", ["products", "import", "--dry-run", "one-row.csv"], csv_size,
        lambda out: out.endswith("Nothing was sent.\n") or out == "Nothing differs from the store.\n")
measure("products export", ["products", "export", "-o", "export.csv"], csv_size, lambda out: True)
# Compared a piece at a time: a measured run's peak RSS counts this process's own peak
# as it was when the run was started (the kernel keeps it across the exec), so this
# process must stay smaller than the tool.
if not filecmp.cmp(os.path.join(work, "export.csv"), os.path.join(work, "products.csv"), shallow=False):
    sys.exit("products export: the export differs from the generated file")
# export.csv is products.csv with the record of its export beside it.
def record_share(name):
    size = os.path.getsize(os.path.join(work, "." + name + ".tamborel-base"))
    print(f"{'  the record of ' + name:32s} {size/1e6:6.2f} MB = {size/os.path.getsize(os.path.join(work, name)):4.2f}x the file")
record_share("export.csv")
measure("  the same, 3-way", ["products", "import", "--dry-run", "export.csv"], csv_size,
        lambda out: out.endswith(" field(s) would change. Nothing was sent.\n"))
with open(os.path.join(work, "metafields.jsonl"), "rb") as src, open(os.path.join(work, "one-line.jsonl"), "wb") as dst:
    dst.write(src.readline())
measure("metafields import --dry-run", ["metafields", "import", "--dry-run", "metafields.jsonl"], jsonl_size,
        lambda out: out == "Nothing differs from the store.\n")
measure("  of which the fetch (one line)", ["metafields", "import", "--dry-run", "one-line.jsonl"], jsonl_size,
        lambda out: out == "Nothing differs from the store.\n")
subprocess.run([binary, "metafields", "export", "-o", "export.jsonl"], env=env, cwd=work, check=True,
               stdout=subprocess.DEVNULL)
record_share("export.jsonl")
# The export is sorted and re-encoded, so it is also measured without its record.
os.rename(os.path.join(work, ".export.jsonl.tamborel-base"), os.path.join(work, "record"))
measure("metafields import --dry-run, export", ["metafields", "import", "--dry-run", "export.jsonl"], jsonl_size,
        lambda out: out == "Nothing differs from the store.\n")
os.rename(os.path.join(work, "record"), os.path.join(work, ".export.jsonl.tamborel-base"))
measure("  the same, 3-way", ["metafields", "import", "--dry-run", "export.jsonl"], jsonl_size,
        lambda out: out == "Nothing differs from the store.\n")
PY
