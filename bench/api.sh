#!/usr/bin/env bash
# `api` and `fixtures` against the emulator on loopback:
#   1. `api` printing a 100 MB JSON body (a list of product-like records, served by a
#      scripted answer with "repeat"): wall time, user+sys CPU and peak memory;
#   2. `api --paginate` over 200 pages of 100 templates;
#   3. `fixtures` on a file of 1,000 fixtures, each referencing the one before: CPU
#      per fixture.
#
#   bench/api.sh [BUILD_DIR] [BODY_MB]     defaults: ./build, 100
#
# Needs hyperfine, python3 and /usr/bin/time. The re-indent's own throughput, without
# the transfer, is in tb_bench (BM_WriteJSONBody).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
mb=${2:-100}
runs=${RUNS:-5}
tb=$(realpath -m "${TAMBOREL_BIN:-$build/tamborel}")
emulator_bin=$(realpath -m "${TAMBOREL_EMULATOR_BIN:-$build/tamborel-emulator}")
for bin in "$tb" "$emulator_bin"; do
  [ -x "$bin" ] || { echo "api bench: $bin is not built" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "api bench: hyperfine is not installed" >&2; exit 1; }

. "$root/scripts/start-emulator.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-bench.XXXXXX")
trap 'stop_emulator; rm -rf "$work"' EXIT

# 20,000 templates: 200 pages of 100.
python3 - >"$work/seed.json" <<'PY'
import json
print(json.dumps({
    "store": {"domain": "bench.tamborel.shop"},
    "keys": [{"token": "bench-key", "name": "bench"}],
    "templates": [{"name": f"t{i:05}", "draft_markup": f"<p data-tb=\"product.title\">{i}</p>\n",
                   "updated_at": "2024-05-01T10:00:00.5Z"} for i in range(20000)],
}))
PY
start_emulator "$emulator_bin" "$work/seed.json" "$work"
url=$emulator_url
export TAMBOREL_API=$url TAMBOREL_STORE=bench.tamborel.shop TAMBOREL_TOKEN=bench-key
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"
cd "$work"

# The large body, queued once for as many requests as the runs need.
python3 - "$url" "$mb" <<'PY'
import json, sys, urllib.request
url, mb = sys.argv[1], int(sys.argv[2])
item = lambda i: {"id": f"prod_{i:08}", "title": f"Linen shirt \u00e9 <{i}>", "handle": f"linen-shirt-{i}",
                  "price_minor": 1999 + i % 100, "tags": ["linen", "summer", None, True],
                  "variants": [{"id": f"var_{i}_{k}", "sku": f"LS-{i}-{k}", "price": 19.99} for k in range(2)]}
one = len(json.dumps(item(0), separators=(",", ":")))
items = [item(i) for i in range(mb * 1000 * 1000 // (one + 1))]
body = {"data": items}
doc = json.dumps({"method": "GET", "path": "/api/v1/bench-body",
                  "responses": [{"status": 200, "body": body, "repeat": 1000}]}, separators=(",", ":"))
req = urllib.request.Request(url + "/_emulator/faults", data=doc.encode(), method="POST",
                             headers={"Content-Type": "application/json"})
urllib.request.urlopen(req, timeout=600).read()
PY
size=$("$tb" api bench-body | wc -c)
raw=$(python3 -c 'import sys, urllib.request
r = urllib.request.Request(sys.argv[1] + "/api/v1/bench-body", headers={"Authorization": "Bearer bench-key"})
print(len(urllib.request.urlopen(r, timeout=600).read()))' "$url")
echo "body: $raw bytes as served, $size bytes re-indented"

echo
hyperfine --runs "$runs" --warmup 1 -n "api, ${mb} MB body" "$tb api bench-body >/dev/null" \
  -n "api --paginate, 200 pages of 100" "$tb api storefront-templates -f limit=100 --paginate >/dev/null"

echo
for i in 1 2 3; do
  /usr/bin/time -f "api ${mb} MB body: %e s wall, %U s user, %S s sys, peak RSS %M KB" "$tb" api bench-body >/dev/null
done
echo "peak RSS goal: under 3 x $raw bytes = $((3 * raw / 1024)) KB"
/usr/bin/time -f "api --paginate: %e s wall, %U s user, %S s sys, peak RSS %M KB" \
  "$tb" api storefront-templates -f limit=100 --paginate >/dev/null

# 1,000 fixtures, each reading the one before it and the environment.
python3 - >"$work/fixtures.json" <<'PY'
import json
fx = [{"name": "f0", "method": "GET", "path": "/storefront-templates/t00000"}]
for i in range(1, 1000):
    fx.append({"name": f"f{i}", "method": "GET", "path": f"/storefront-templates/${{f{i-1}:name}}",
               "params": {"seen": "${f%d:updated_at}" % (i - 1), "n": "${.env:SEED_N|7}", "list": [1, "x${f0:name}"]}})
print(json.dumps({"fixtures": fx}))
PY
echo
hyperfine --runs "$runs" --warmup 1 -n "fixtures, 1000 chained GETs" "$tb fixtures fixtures.json >/dev/null"
for i in 1 2 3; do
  /usr/bin/time -f "%U %S" -o "$work/t" "$tb" fixtures fixtures.json >/dev/null
  read -r u s <"$work/t"
  python3 -c "import sys; u, s = float(sys.argv[1]), float(sys.argv[2]); print(f'fixtures: {u+s:.2f} s CPU for 1000 = {(u+s)*1000/1000:.2f} ms per fixture (user {u}, sys {s})')" "$u" "$s"
done
