#!/usr/bin/env bash
# Runs the audio suite (build/tests/lumora_audio_tests) against a real PulseAudio daemon of its
# own: private HOME and runtime folders, no D-Bus, no autospawn, reachable only through its
# socket in the work folder. Its devices: a null sink "lumora_speakers" (float, 48 kHz, stereo;
# the default sink, its monitor is the system audio) and a pipe source "lumora_mic" (signed
# 16-bit, 16 kHz, mono; the default source) fed through a FIFO that the tests write to. The
# daemon is stopped by its pid at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$PWD/build/tests/lumora_audio_tests"
[ -x "$bin" ] || { echo "audio-tests: $bin is not built" >&2; exit 1; }

work=$(mktemp -d)
for d in home runtime state; do mkdir -m 0700 "$work/$d"; done
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# module-pipe-source makes the FIFO itself (an existing one makes the load fail).
cat >"$work/daemon.pa" <<PA
load-module module-native-protocol-unix socket=$work/native auth-anonymous=1
load-module module-null-sink sink_name=lumora_speakers format=float32le rate=48000 channels=2
load-module module-pipe-source source_name=lumora_mic file=$work/mic.fifo format=s16le rate=16000 channels=1
set-default-sink lumora_speakers
set-default-source lumora_mic
PA

penv=(env -i PATH="$PATH" LANG=C.UTF-8 HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
      PULSE_RUNTIME_PATH="$work/runtime" PULSE_STATE_PATH="$work/state")
"${penv[@]}" pulseaudio -n -F "$work/daemon.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=yes --log-target=stderr --log-level=error >"$work/daemon.log" 2>&1 &
daemon=$!

server="unix:$work/native"
ready=""
for _ in $(seq 1 200); do
  if "${penv[@]}" PULSE_SERVER="$server" pactl info >/dev/null 2>&1; then
    ready=1
    break
  fi
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$ready" ]; then
  cat "$work/daemon.log" >&2
  echo "audio-tests: pulseaudio did not start" >&2
  exit 1
fi

"${penv[@]}" PULSE_SERVER="$server" LUMORA_AUDIO_PRIVATE_SERVER="$server" LUMORA_AUDIO_MIC_FIFO="$work/mic.fifo" \
  LUMORA_AUDIO_WORK="$work" "$bin" "$@"
