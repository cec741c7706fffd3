#!/usr/bin/env bash
# `media upload` of a directory of images against the emulator on loopback: throughput,
# the tool's CPU time per file, its peak memory, and the TCP connections it opened.
#
#   bench/media_upload.sh [BUILD_DIR] [FILES] [BYTES]     defaults: ./build, 300, 1000000
#
# Needs python3 and GNU time (/usr/bin/time). Each of RUNS runs (default 5) uploads the
# whole directory into a freshly reset emulator; the figures are the medians.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
count=${2:-300}
size=${3:-1000000}
runs=${RUNS:-5}
tamborel_bin=$(realpath -m "${TAMBOREL_BIN:-$build/tamborel}")
emulator_bin=$(realpath -m "${TAMBOREL_EMULATOR_BIN:-$build/tamborel-emulator}")
for bin in "$tamborel_bin" "$emulator_bin"; do
  [ -x "$bin" ] || { echo "media_upload: $bin is not built" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "media_upload: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }

. "$root/scripts/start-emulator.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-bench.XXXXXX")
trap 'stop_emulator; rm -rf "$work"' EXIT

echo '{"store": {"domain": "bench.tamborel.shop"}, "keys": [{"token": "bench-key"}]}' >"$work/seed.json"
python3 - "$work/images" "$count" "$size" <<'PY'
import os, sys
d, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(d)
for i in range(n):
    with open(os.path.join(d, f"photo-{i:04}.jpg"), "wb") as f:
        f.write(os.urandom(size))
PY

start_emulator "$emulator_bin" "$work/seed.json" "$work"
export TAMBOREL_API=$emulator_url TAMBOREL_STORE=bench.tamborel.shop TAMBOREL_TOKEN=bench-key
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"
cd "$work"

python3 - "$tamborel_bin" "$emulator_url" "$count" "$size" "$runs" <<'PY'
import json, statistics, subprocess, sys, time, urllib.request
tb, url, count, size, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])

def control(method, path):
    req = urllib.request.Request(url + "/_emulator/" + path, method=method)
    return json.load(urllib.request.urlopen(req))["data"]

walls, cpus, rss, conns = [], [], [], []
for _ in range(runs):
    control("POST", "reset")
    before = control("GET", "connections")["opened"]
    t0 = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", tb, "media", "upload", "images", "--json"],
                       capture_output=True, text=True)
    wall = time.monotonic() - t0
    if p.returncode != 0:
        sys.exit(f"media upload failed: {p.stderr}")
    user, system, maxrss = p.stderr.strip().splitlines()[-1].split()
    # The control call before the run and this one open one connection each.
    conns.append(control("GET", "connections")["opened"] - before - 1)
    uploaded = len(json.loads(p.stdout)["uploaded"])
    assert uploaded == count, uploaded
    stored = control("GET", "media")
    assert len(stored["files"]) == count and stored["used_bytes"] == count * size
    walls.append(wall)
    cpus.append(float(user) + float(system))
    rss.append(int(maxrss))

# The same command for one file of the batch: the memory a batch adds to it.
one = []
for _ in range(runs):
    control("POST", "reset")
    p = subprocess.run(["/usr/bin/time", "-f", "%M", tb, "media", "upload", "images/photo-0000.jpg", "--json"],
                       capture_output=True, text=True)
    one.append(int(p.stderr.strip().splitlines()[-1]))

wall, cpu = statistics.median(walls), statistics.median(cpus)
print(f"media upload of {count} files of {size} bytes, {runs} runs, medians:")
print(f"  wall time          {wall:.2f} s  ({count * size / wall / 1e6:.1f} MB/s, {count / wall:.0f} files/s)")
print(f"  tool CPU per file  {cpu / count * 1000:.2f} ms  (user+sys {cpu:.2f} s)")
print(f"  tool peak RSS      {statistics.median(rss) / 1024:.1f} MiB  (uploading one file: "
      f"{statistics.median(one) / 1024:.1f} MiB; one file is {size / 1048576:.2f} MiB)")
print(f"  connections opened {statistics.median(conns):.0f}  (all runs: {conns})")
PY
