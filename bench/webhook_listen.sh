#!/usr/bin/env bash
# `webhook listen` forwarding deliveries created on the emulator to a local receiver:
# the tool's own CPU time per forward (user + system of the listen process, start-up,
# polls and payload reads included, divided by the forwards) and the TCP connections
# the receiver accepted (goal: one, kept alive).
#
#   bench/webhook_listen.sh [BUILD_DIR] [DELIVERIES]     defaults: ./build, 1000
#
# Deliveries are created in batches of 40, each once the previous batch has been
# forwarded, since one poll looks at the newest 50. Forwards are signed (--secret).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
count=${2:-1000}
tamborel_bin=$(realpath -m "${TAMBOREL_BIN:-$build/tamborel}")
emulator_bin=$(realpath -m "${TAMBOREL_EMULATOR_BIN:-$build/tamborel-emulator}")
for bin in "$tamborel_bin" "$emulator_bin"; do
  [ -x "$bin" ] || { echo "webhook_listen: $bin is not built" >&2; exit 1; }
done

exec python3 - "$tamborel_bin" "$emulator_bin" "$count" <<'PY'
import json, os, signal, subprocess, sys, tempfile, threading, time, urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

tool, emulator, total = sys.argv[1], sys.argv[2], int(sys.argv[3])
secret = "whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw"
seed = {"store": {"domain": "bench.tamborel.shop"}, "keys": [{"token": "bench-key"}],
        "webhook_endpoints": [{"id": "whe_bench", "url": "http://127.0.0.1:9/", "subscribed_events": ["orders/paid"],
                               "secret": secret}]}
seed_file = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
json.dump(seed, seed_file)
seed_file.close()

stats = {"connections": 0, "requests": 0}
lock = threading.Lock()

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def setup(self):
        super().setup()
        with lock:
            stats["connections"] += 1
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
        with lock:
            stats["requests"] += 1
    def log_message(self, *a):
        pass

rx = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
rx.daemon_threads = True
threading.Thread(target=rx.serve_forever, daemon=True).start()

emu = subprocess.Popen([emulator, "--seed", seed_file.name], stdout=subprocess.PIPE)
url = emu.stdout.readline().decode().strip()
env = dict(os.environ, TAMBOREL_API=url, TAMBOREL_STORE="bench.tamborel.shop", TAMBOREL_TOKEN="bench-key")
listen = subprocess.Popen([tool, "webhook", "listen", "--forward-to", f"http://127.0.0.1:{rx.server_address[1]}/hook",
                           "--secret", secret, "--interval", "20ms"], env=env, stdout=subprocess.DEVNULL)
time.sleep(0.5)  # the first poll has passed, with nothing in the backlog

def create(n):
    req = urllib.request.Request(url + "/_emulator/webhook-events", method="POST",
                                 data=json.dumps({"topic": "orders/paid", "count": n, "send": False}).encode())
    urllib.request.urlopen(req).read()

t0 = time.monotonic()
made = 0
while made < total:
    n = min(40, total - made)
    create(n)
    made += n
    deadline = time.monotonic() + 30
    while stats["requests"] < made:
        if time.monotonic() > deadline:
            sys.exit(f"webhook_listen: only {stats['requests']} of {made} forwarded")
        time.sleep(0.002)
wall = time.monotonic() - t0
listen.send_signal(signal.SIGINT)
_, status, usage = os.wait4(listen.pid, 0)
emu.send_signal(signal.SIGTERM)
emu.wait()
os.unlink(seed_file.name)
cpu = usage.ru_utime + usage.ru_stime
print(f"forwards           {stats['requests']} (exit status {os.waitstatus_to_exitcode(status)})")
print(f"wall               {wall:.2f} s for all forwards ({wall / total * 1000:.2f} ms each, paced by 20 ms polls)")
print(f"listen CPU         {cpu * 1000:.0f} ms (user {usage.ru_utime * 1000:.0f}, sys {usage.ru_stime * 1000:.0f})")
print(f"CPU per forward    {cpu / total * 1000:.3f} ms   (goal: under 0.3 ms)")
print(f"connections        {stats['connections']}   (goal: 1)")
PY
