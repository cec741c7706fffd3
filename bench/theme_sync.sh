#!/usr/bin/env bash
# Wall time, requests and connections of `theme pull` and `theme push` of a large theme
# against the emulator on loopback.
#
#   bench/theme_sync.sh [BUILD_DIR] [TEMPLATES]     defaults: ./build, 1000
#
# Needs hyperfine and python3. Each template is about 2 KB of markup. Timings are
# hyperfine's mean and spread over the runs; the request and connection counts come
# from one extra run of each command, read from the emulator's control API.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
count=${2:-1000}
runs=${RUNS:-10}
tamborel_bin=$(realpath -m "${TAMBOREL_BIN:-$build/tamborel}")
emulator_bin=$(realpath -m "${TAMBOREL_EMULATOR_BIN:-$build/tamborel-emulator}")
for bin in "$tamborel_bin" "$emulator_bin"; do
  [ -x "$bin" ] || { echo "theme_sync: $bin is not built" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "theme_sync: hyperfine is not installed" >&2; exit 1; }

. "$root/scripts/start-emulator.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-bench.XXXXXX")
trap 'stop_emulator; rm -rf "$work"' EXIT

# The seed: COUNT templates of about 2 KB each, with data bindings, and a builder document.
python3 - "$count" >"$work/seed.json" <<'EOF'
import json, sys
n = int(sys.argv[1])
line = '<p class="card"><a data-tb-attr:href="product.url" data-tb="product.title"></a></p>\n'
templates = [{
    "name": f"section-{i:04}",
    "draft_markup": f"<section id=\"s{i}\">\n" + line * 24 + "</section>\n",
    "updated_at": f"2024-05-01T10:00:{i % 60:02}.{i:04}+02:00",
} for i in range(n)]
print(json.dumps({
    "store": {"domain": "bench.tamborel.shop"},
    "keys": [{"token": "bench-key", "name": "bench"}],
    "templates": templates,
    "online_store": {"schema_version": 3, "updated_at": "2024-05-03T16:40:12.318Z",
                     "draft": {"settings": {"colors": {"accent": "#1f6f5c"}}}},
}))
EOF

start_emulator "$emulator_bin" "$work/seed.json" "$work"
url=$emulator_url

export TAMBOREL_API=$url TAMBOREL_STORE=bench.tamborel.shop TAMBOREL_TOKEN=bench-key
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"
cd "$work"

control() { python3 -c 'import json, sys, urllib.request
method, path = sys.argv[1], sys.argv[2]
r = urllib.request.urlopen(urllib.request.Request(sys.argv[3] + "/_emulator/" + path, method=method))
d = json.load(r)["data"]
print(len(d) if isinstance(d, list) else d.get("opened", ""))' "$@" "$url"; }

# One run of a command, with the requests it made and the connections it opened.
counted() {
  local what=$1; shift
  control DELETE requests >/dev/null
  local before after requests
  before=$(control GET connections)
  "$@" >/dev/null
  after=$(control GET connections)
  requests=$(control GET requests)
  # The two control calls between the counts open one connection each.
  echo "$what: $requests requests over $((after - before - 1)) connection(s)"
}

tb=$tamborel_bin
"$tb" theme pull --path seed-check >/dev/null
pulled=$(find seed-check/templates -name '*.liquid' | wc -l)
echo "theme of $count templates on the server; a pull writes $pulled"
echo

hyperfine --runs "$runs" --warmup 1 --export-json "$work/hyperfine.json" \
  --prepare 'rm -rf fresh' -n "pull into a new directory" "$tb theme pull --path fresh" \
  -n "pull again, nothing changed" "$tb theme pull --path seed-check" \
  -n "push (every template saved)" "$tb theme push --path seed-check" \
  -n "push --dry-run" "$tb theme push --dry-run --path seed-check"
echo
counted "pull" "$tb" theme pull --path counted
counted "push" "$tb" theme push --path counted

# Ctrl-C during a pull whose first request the emulator holds open for 10 s: the time
# from the signal to the end of the command.
python3 - "$tb" "$url" <<'PY'
import json, signal, statistics, subprocess, sys, time, urllib.request
tb, url = sys.argv[1], sys.argv[2]

def control(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url + "/_emulator/" + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req))["data"]

samples = []
for _ in range(10):
    control("POST", "faults", {"method": "GET", "path": "/api/v1/storefront-templates",
                               "responses": [{"delay_ms": 10000}]})
    control("DELETE", "requests")
    p = subprocess.Popen([tb, "theme", "pull", "--path", "cancelled"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    while not control("GET", "requests"):
        time.sleep(0.005)
    t0 = time.monotonic()
    p.send_signal(signal.SIGINT)
    err = p.communicate(timeout=30)[1].decode()
    samples.append((time.monotonic() - t0) * 1000)
    assert p.returncode == 1 and "context canceled" in err, (p.returncode, err)
    control("DELETE", "faults")
print(f"Ctrl-C during a held request: median {statistics.median(samples):.1f} ms, "
      f"max {max(samples):.1f} ms over {len(samples)} runs")
PY
