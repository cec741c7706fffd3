# Sourced by scripts that run the tool against the emulator (scripts/demo.sh,
# bench/theme_sync.sh):
#
#   . scripts/start-emulator.sh
#   start_emulator EMULATOR_BIN SEED_FILE WORK_DIR   # sets emulator_pid and emulator_url
#   stop_emulator                                    # in the caller's EXIT trap
#
# The emulator prints its base URL as its first line, then serves until stopped.

emulator_pid=
emulator_url=

start_emulator() {
  local bin=$1 seed=$2 dir=$3
  "$bin" --seed "$seed" >"$dir/emulator.out" 2>"$dir/emulator.err" &
  emulator_pid=$!
  for _ in $(seq 200); do
    [ "$(wc -l <"$dir/emulator.out")" -ge 1 ] && break
    kill -0 "$emulator_pid" 2>/dev/null || { cat "$dir/emulator.err" >&2; return 1; }
    sleep 0.05
  done
  emulator_url=$(head -n 1 "$dir/emulator.out")
  [ -n "$emulator_url" ] || { echo "the emulator did not start" >&2; cat "$dir/emulator.err" >&2; return 1; }
}

stop_emulator() {
  if [ -n "$emulator_pid" ]; then
    kill -TERM "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
    emulator_pid=
  fi
}
