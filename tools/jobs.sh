# Sourced by the build scripts: takes -j N / --jobs N (or -jN) out of the
# arguments, falling back to the DRAVO_JOBS environment variable.
# Sets DRAVO_JOBS (exported, for the scripts called next), DRAVO_JOBS_FLAG
# (the option for cmake --build, empty without a count) and DRAVO_ARGS
# (the remaining arguments).
DRAVO_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    -j|--jobs) DRAVO_JOBS="${2:?"$1 needs a number"}"; shift 2 ;;
    -j*) DRAVO_JOBS="${1#-j}"; shift ;;
    *) DRAVO_ARGS+=("$1"); shift ;;
  esac
done
DRAVO_JOBS_FLAG=()
if [ -n "${DRAVO_JOBS:-}" ]; then
  case "$DRAVO_JOBS" in
    *[!0-9]*|0) echo "the job count must be a positive number, not \"$DRAVO_JOBS\"" >&2; exit 2 ;;
  esac
  export DRAVO_JOBS
  DRAVO_JOBS_FLAG=(-j "$DRAVO_JOBS")
fi
