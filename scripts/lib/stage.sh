# Sourced by test.sh and scripts/run-tests.sh: runs the suite's stages and keeps what each cost.
#
#   stage NAME NOTE COMMAND...   runs COMMAND; adds a row (name, wall, user and system CPU
#                                seconds of COMMAND and its children, note) to $LUMORA_STAGE_LOG
#   stage_table                  prints the rows so far as a table
#
# The CPU times come from the shell's own accounting (`times`), so a stage's command must be
# waited for in this shell, as a plain command is. A failing stage fails the caller.

: "${LUMORA_STAGE_LOG:=build/stages.tsv}"
export LUMORA_STAGE_LOG

# User and system seconds of this shell's finished children. `times` must run in this shell
# (a subshell has no children of its own), so its lines go through a file.
_stage_children_cpu() {
  local file
  file=$(mktemp)
  times >"$file"
  # Second line: the children's user and system time, as "1m2.345s".
  sed -n 2p "$file" | awk '{
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t[i] = p[1] * 60 + p[2] }
    printf "%.1f %.1f\n", t[1], t[2] }'
  rm -f "$file"
}

stage() {
  local name="$1" note="$2"; shift 2
  local start end cpu0 cpu1 rc=0
  mkdir -p "$(dirname "$LUMORA_STAGE_LOG")"
  echo "== $name" >&2
  start=$(date +%s.%N)
  _stage_children_cpu >"$LUMORA_STAGE_LOG.cpu"
  read -r -a cpu0 <"$LUMORA_STAGE_LOG.cpu"
  "$@" || rc=$?
  _stage_children_cpu >"$LUMORA_STAGE_LOG.cpu"
  read -r -a cpu1 <"$LUMORA_STAGE_LOG.cpu"
  rm -f "$LUMORA_STAGE_LOG.cpu"
  end=$(date +%s.%N)
  awk -v n="$name" -v a="$start" -v b="$end" -v u0="${cpu0[0]}" -v u1="${cpu1[0]}" \
      -v s0="${cpu0[1]}" -v s1="${cpu1[1]}" -v note="$note" -v rc="$rc" \
      'BEGIN { printf "%s\t%.1f\t%.1f\t%.1f\t%s\n", (rc ? n " (FAILED)" : n), b - a, u1 - u0, s1 - s0, note }' \
      >>"$LUMORA_STAGE_LOG"
  return "$rc"
}

stage_table() {
  [ -s "$LUMORA_STAGE_LOG" ] || return 0
  echo
  echo "Stage                    wall s    user s     sys s  note"
  awk -F'\t' '{ printf "%-22s %8.1f  %8.1f  %8.1f  %s\n", $1, $2, $3, $4, $5;
                w += $2; u += $3; s += $4 }
              END { printf "%-22s %8.1f  %8.1f  %8.1f  (%.1f CPU-minutes)\n", "total", w, u, s, (u + s) / 60 }' \
      "$LUMORA_STAGE_LOG"
}
