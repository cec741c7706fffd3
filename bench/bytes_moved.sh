#!/usr/bin/env bash
# How much CPU and memory the tool spends moving bytes, side by side with curl doing
# the same transfer against the same emulator on loopback:
#   api      `tamborel api` printing a large JSON body (re-indented, to /dev/null) next
#            to `curl -o /dev/null` fetching it: user+sys CPU and peak RSS;
#   media    `media upload` of a directory of images next to one curl process sending
#            the same multipart/form-data requests (-F file=@..., one idempotency key
#            each) over one kept-alive connection: user+sys CPU;
#   webhook  `webhook listen` forwarding deliveries to a local receiver: CPU per
#            forward (bench/webhook_listen.sh).
#
#   bench/bytes_moved.sh [BUILD_DIR] [api|media|webhook]...     default: all three
#
# Sizes: BODY_MB (100), FILES (1000), FILE_BYTES (200000), DELIVERIES (1000); RUNS
# (default 3) runs of each command, medians reported. Needs python3, curl and GNU time
# (/usr/bin/time, which measures from a process of its own, so that the peak RSS is not
# that of the Python that started it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(api media webhook)
tamborel_bin=$(realpath -m "${TAMBOREL_BIN:-$build/tamborel}")
emulator_bin=$(realpath -m "${TAMBOREL_EMULATOR_BIN:-$build/tamborel-emulator}")
for bin in "$tamborel_bin" "$emulator_bin"; do
  [ -x "$bin" ] || { echo "bytes_moved: $bin is not built" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "bytes_moved: curl is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bytes_moved: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }

for part in "${parts[@]}"; do
  case $part in
    webhook)
      echo "== webhook listen"
      TAMBOREL_BIN=$tamborel_bin TAMBOREL_EMULATOR_BIN=$emulator_bin \
        bash "$root/bench/webhook_listen.sh" "$build" "${DELIVERIES:-1000}"
      ;;
    api | media)
      python3 - "$part" "$tamborel_bin" "$emulator_bin" <<'PY'
import json, os, secrets, statistics, subprocess, sys, tempfile, urllib.request

part, tool, emulator = sys.argv[1], sys.argv[2], sys.argv[3]
runs = int(os.environ.get("RUNS", "3"))
work = tempfile.mkdtemp(prefix="tamborel-bench.")
seed = os.path.join(work, "seed.json")
with open(seed, "w") as f:
    json.dump({"store": {"domain": "bench.tamborel.shop"}, "keys": [{"token": "bench-key"}]}, f)
emu = subprocess.Popen([emulator, "--seed", seed], stdout=subprocess.PIPE)
url = emu.stdout.readline().decode().strip()
env = dict(os.environ, TAMBOREL_API=url, TAMBOREL_STORE="bench.tamborel.shop", TAMBOREL_TOKEN="bench-key",
           HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))

def control(method, path, doc=None):
    data = None if doc is None else json.dumps(doc, separators=(",", ":")).encode()
    req = urllib.request.Request(url + "/_emulator/" + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req, timeout=600))["data"]

def measure(argv, stdout=subprocess.DEVNULL):
    """user+sys CPU seconds and peak RSS (KiB) of one run, which must succeed."""
    p = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", *argv], env=env, cwd=work, stdout=stdout,
                       stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed: {p.stderr}")
    user, system, maxrss = p.stderr.strip().splitlines()[-1].split()
    return float(user) + float(system), int(maxrss)

def row(name, samples):
    cpu = statistics.median(s[0] for s in samples)
    rss = statistics.median(s[1] for s in samples)
    print(f"  {name:<34} CPU {cpu:7.3f} s   peak RSS {rss / 1024:8.1f} MiB")
    return cpu, rss

try:
    if part == "api":
        mb = int(os.environ.get("BODY_MB", "100"))
        item = lambda i: {"id": f"prod_{i:08}", "title": f"Linen shirt \u00e9 <{i}>", "handle": f"linen-shirt-{i}",
                          "price_minor": 1999 + i % 100, "tags": ["linen", "summer", None, True],
                          "variants": [{"id": f"var_{i}_{k}", "sku": f"LS-{i}-{k}", "price": 19.99} for k in range(2)]}
        one = len(json.dumps(item(0), separators=(",", ":")))
        body = {"data": [item(i) for i in range(mb * 1000 * 1000 // (one + 1))]}
        control("POST", "faults", {"method": "GET", "path": "/api/v1/bench-body",
                                   "responses": [{"status": 200, "body": body, "repeat": 1000}]})
        del body
        size = len(urllib.request.urlopen(urllib.request.Request(
            url + "/api/v1/bench-body", headers={"Authorization": "Bearer bench-key"}), timeout=600).read())
        print(f"== api: one GET of a {size / 1e6:.1f} MB JSON body, {runs} runs, medians")
        curl = row("curl -o /dev/null", [measure(["curl", "-sSf", "-o", "/dev/null", "-H",
                                                  "Authorization: Bearer bench-key", url + "/api/v1/bench-body"])
                                         for _ in range(runs)])
        tb = row("tamborel api >/dev/null", [measure([tool, "api", "bench-body"]) for _ in range(runs)])
        print(f"  CPU {tb[0] / curl[0]:.1f}x curl's (goal: under 3x); "
              f"peak RSS {tb[1] * 1024 / size:.2f}x the body (goal: under 1.2x)")
    else:
        count = int(os.environ.get("FILES", "1000"))
        size = int(os.environ.get("FILE_BYTES", "200000"))
        images = os.path.join(work, "images")
        os.makedirs(images)
        for i in range(count):
            with open(os.path.join(images, f"photo-{i:04}.jpg"), "wb") as f:
                f.write(os.urandom(size))
        # One curl process, one kept-alive connection, the same requests the tool sends.
        config = os.path.join(work, "curl.conf")
        with open(config, "w") as f:
            for i in range(count):
                if i:
                    f.write("next\n")
                f.write(f'url = "{url}/api/v1/media-files"\nsilent\nfail\noutput = "/dev/null"\n'
                        f'header = "Authorization: Bearer bench-key"\nheader = "Accept: application/json"\n'
                        f'header = "Idempotency-Key: {secrets.token_hex(16)}"\n'
                        f'form = "file=@{images}/photo-{i:04}.jpg;type=image/jpeg"\n')
        print(f"== media upload: {count} files of {size} bytes, {runs} runs, medians")
        samples = []
        for _ in range(runs):
            control("POST", "reset")
            samples.append(measure(["curl", "-K", config]))
        curl = row("curl -F file=@... (one process)", samples)
        samples = []
        for _ in range(runs):
            control("POST", "reset")
            samples.append(measure([tool, "media", "upload", "images", "--json"]))
            stored = control("GET", "media")
            assert len(stored["files"]) == count and stored["used_bytes"] == count * size, stored["used_bytes"]
        tb = row("tamborel media upload", samples)
        print(f"  CPU {tb[0] / curl[0]:.2f}x curl's (goal: under 1.2x); "
              f"{tb[0] / count * 1000:.3f} ms per file against curl's {curl[0] / count * 1000:.3f} ms")
finally:
    emu.terminate()
    emu.wait()
    subprocess.run(["rm", "-rf", work])
PY
      ;;
    *) echo "bytes_moved: unknown part $part (api, media or webhook)" >&2; exit 2 ;;
  esac
done
