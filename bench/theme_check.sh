#!/usr/bin/env bash
# CPU time and throughput of `theme check --offline` over a large generated theme:
# reading the theme directory, linting every template, sorting and printing the report.
#
#   bench/theme_check.sh [BUILD_DIR] [THEME_DIR]     defaults: ./build, a fresh 20 MB theme
#
# Measure a Release build. Without THEME_DIR the theme is generated with
# gen_theme.py (GEN_THEME, default ../shared/bench/gen_theme.py beside the repository; SIZE, default 20MB).
# Each of RUNS runs (default 7, after one warm-up run that fills the page cache) is
# timed from its own resource usage (user + system CPU, from wait4, to the
# microsecond); the report gives the median and the best, and MB/s (10^6 bytes of
# template text per CPU second) for both. The command exits 1 when the theme has
# errors, which generated themes do; any other exit code stops the benchmark.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
theme=${2:-}
runs=${RUNS:-7}
tamborel_bin=${TAMBOREL_BIN:-$build/tamborel}
[ -x "$tamborel_bin" ] || { echo "theme_check: $tamborel_bin is not built" >&2; exit 1; }
tamborel_bin=$(realpath "$tamborel_bin")
[ -z "$theme" ] || theme=$(realpath "$theme")

work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -z "$theme" ]; then
  theme=$work/theme
  python3 "${GEN_THEME:-$root/../shared/bench/gen_theme.py}" theme "$theme" --size "${SIZE:-20MB}" >/dev/null
fi

python3 - "$tamborel_bin" "$theme" "$runs" "$work" <<'EOF'
import os, statistics, subprocess, sys

binary, theme, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
tdir = os.path.join(theme, "templates")
size = sum(os.path.getsize(os.path.join(tdir, n)) for n in os.listdir(tdir) if n.endswith(".liquid"))
env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "XDG_CONFIG_HOME": work, "LANG": "C.UTF-8"}

def run():
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen([binary, "theme", "check", "--offline", "--dir", theme], stdout=null,
                             stderr=subprocess.PIPE, env=env, cwd=work)
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode not in (0, 1) or err:
        sys.exit(f"theme_check: exit {p.returncode}: {err.decode(errors='replace')}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss

run()  # warm-up: the page cache
samples = [run() for _ in range(runs)]
cpu = sorted(s[0] for s in samples)
median, best = statistics.median(cpu), cpu[0]
rss = max(s[1] for s in samples)
print(f"theme check --offline: {size / 1e6:.1f} MB in {len(os.listdir(tdir))} templates, {runs} runs")
print(f"  CPU median {median * 1000:.1f} ms ({size / 1e6 / median:.0f} MB/s), "
      f"best {best * 1000:.1f} ms ({size / 1e6 / best:.0f} MB/s), max RSS {rss / 1024:.0f} MiB")
EOF
