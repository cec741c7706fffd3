#!/usr/bin/env bash
# Start-up cost: `tamborel version` against bench/hello.cpp's `hello` (a plain C++
# program printing one line, built with the same flags), both from a Release build.
# Prints hyperfine's report, then the mean wall and CPU (user+sys) time of each and
# the ratios; the goal is at most 1.5x. Also checks that the binary does not link
# the heavy libraries that only some commands load at run time.
#   BUILD_DIR (default build-release), RUNS (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}
RUNS=${RUNS:-300}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTB_SANITIZE=OFF -DTB_BENCH=ON >/dev/null
ninja -C "$BUILD_DIR" -j2 tamborel hello >/dev/null

# The network stack and the keychain are loaded by the commands that use them.
if ldd "$BUILD_DIR/tamborel" | grep -E 'libcurl|libsecret|libglib|libgio|libssl|libcrypto'; then
  echo "startup: $BUILD_DIR/tamborel links a library that must be loaded on demand" >&2
  exit 1
fi
echo "linked: $(ldd "$BUILD_DIR/tamborel" | awk '$1 !~ /vdso|ld-linux/ {print $1}' | tr '\n' ' ')"

json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 30 --runs "$RUNS" --export-json "$json" \
  "$BUILD_DIR/hello" "$BUILD_DIR/tamborel version" /bin/true "$BUILD_DIR/tamborel --help"

python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
rows = {r["command"].split("/")[-1]: r for r in results}
hello, tool = rows["hello"], rows["tamborel version"]
def ms(x): return x * 1000
for name, r in (("hello", hello), ("tamborel version", tool)):
    print(f"{name:18} wall {ms(r['mean']):6.2f} ms   cpu {ms(r['user'] + r['system']):6.2f} ms "
          f"(user {ms(r['user']):.2f}, sys {ms(r['system']):.2f})")
wall = tool["mean"] / hello["mean"]
cpu = (tool["user"] + tool["system"]) / (hello["user"] + hello["system"])
print(f"ratio              wall {wall:.2f}x   cpu {cpu:.2f}x   (goal: at most 1.5x)")
# Against /bin/true, side by side: version at most 1.5x its CPU, --help at most 2x.
true_ = next(r for r in results if r["command"] == "/bin/true")
help_ = next(r for r in results if r["command"].endswith("tamborel --help"))
def cpu_of(r): return r["user"] + r["system"]
print(f"vs /bin/true       version cpu {cpu_of(tool) / cpu_of(true_):.2f}x (goal 1.5x)   "
      f"--help cpu {cpu_of(help_) / cpu_of(true_):.2f}x (goal 2x)")
PY
