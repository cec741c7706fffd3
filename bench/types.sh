#!/usr/bin/env bash
# CPU time and peak memory of `types --lang ts` and `--lang go` on GitHub's published
# REST description (@octokit/openapi, about 13 MB of JSON, 1,200 operations and 970
# schemas), read as JSON and as the same document converted to block YAML.
#
#   bench/types.sh [BUILD_DIR] [SPEC.json]   defaults: ./build, tests/tools/.../api.github.com.json
#
# The description comes with the test tools (scripts/install-test-tools.sh). Each of
# RUNS runs (default 7, after one warm-up run) is measured from its own resource usage
# (user + system CPU and the peak resident set, from wait4); the report gives the median
# and the best CPU time and the median peak memory. Output goes to /dev/null.
#
# When BUILD_DIR holds tb_bench, the stages on the YAML form follow, each alone and in
# a warm process (median CPU time of RUNS repetitions): libyaml pulling its events and
# nothing else (the floor of any reader built on it), the YAML reader's whole value
# tree, Parse, and each generator.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
spec=${2:-$root/tests/tools/node_modules/@octokit/openapi/generated/api.github.com.json}
runs=${RUNS:-7}
tamborel_bin=$(realpath "${TAMBOREL_BIN:-$build/tamborel}")
[ -f "$spec" ] || { echo "types: $spec is missing; run scripts/install-test-tools.sh" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Block YAML with every scalar written as JSON text (a valid YAML flow scalar).
python3 - "$spec" "$work/spec.yaml" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
out = []
def scalar(v):
    return json.dumps(v, ensure_ascii=False)
def emit(v, indent):
    pad = "  " * indent
    if isinstance(v, dict):
        if not v:
            return
        for k, x in v.items():
            if isinstance(x, (dict, list)) and x:
                out.append(f"{pad}{scalar(k)}:")
                emit(x, indent + 1)
            else:
                out.append(f"{pad}{scalar(k)}: {'{}' if x == {} else '[]' if x == [] else scalar(x)}")
    else:
        for x in v:
            if isinstance(x, (dict, list)) and x:
                out.append(f"{pad}-")
                emit(x, indent + 1)
            else:
                out.append(f"{pad}- {'{}' if x == {} else '[]' if x == [] else scalar(x)}")
emit(doc, 0)
open(sys.argv[2], "w").write("\n".join(out) + "\n")
PY
cp "$spec" "$work/spec.json"

python3 - "$tamborel_bin" "$work" "$runs" <<'PY'
import os, statistics, subprocess, sys
binary, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def once(args):
    p = subprocess.Popen([binary, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("types failed: " + p.stderr.read().decode())
    return ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024
for form in ("json", "yaml"):
    path = os.path.join(work, "spec." + form)
    size = os.path.getsize(path) / 1e6
    for lang in ("ts", "go"):
        args = ["types", "--spec", path, "--lang", lang, "-o", "/dev/null"]
        once(args)
        cpu, mem = zip(*(once(args) for _ in range(runs)))
        print(f"types --lang {lang} on {form} ({size:.1f} MB): CPU median {statistics.median(cpu)*1000:.0f} ms, "
              f"best {min(cpu)*1000:.0f} ms; peak memory median {statistics.median(mem):.0f} MB ({runs} runs)")
PY

if [ -x "$build/tb_bench" ]; then
  echo "stages on the YAML form (median CPU per run, warm process):"
  TB_BENCH_OPENAPI="$work/spec.yaml" "$build/tb_bench" --benchmark_filter='^BM_Types' \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '$1 ~ /_median$/ { sub(/_median$/, "", $1); printf "  %-34s %8s %s\n", $1, $4, $5 }'
fi
