# Sourced by scripts that need a private X server:
#   start_display WIDTHxHEIGHT LOG
# starts Xvfb on a free display number other than 0, exports DISPLAY and
# appends the server's process id to the caller's array pids. Display :0 is
# never taken: the framework connects to it whenever no display is named
# (on loading a plug-in, with no window in sight), so a private server
# there would draw other programs run beside it onto a display that
# vanishes when the script ends.
start_display() {
  local size=${1:?} log=${2:?} n pid file tries
  file=$(mktemp)
  for ((n = 1 + $$ % 200, tries = 0; tries < 100; ++n, ++tries)); do
    # A number taken already makes Xvfb end at once.
    Xvfb ":$n" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$file" 2>"$log" &
    pid=$!
    local end=$((SECONDS + 10))
    while [ ! -s "$file" ] && kill -0 "$pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.05; done
    if [ -s "$file" ]; then
      rm -f "$file"
      pids+=("$pid")
      export DISPLAY=:$n
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "$file"
  return 1
}
