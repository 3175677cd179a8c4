#!/usr/bin/env bash
# tonwerk.exe on the real device under Wine: a private PulseAudio server with a null sink (no
# desktop session), Wine's audio reaching it, and the sink's monitor recorded with parec.
#   wine_device_test.sh WINE TONWERK_EXE WORK_FOLDER
# 1. `tonwerk.exe play` of three phases: the recording holds them in order, each after the
#    first exactly as long as its file and right after the one before, then silence. Only the
#    first is left to the device's start: the server may take up the stream some way into it.
#    Its output, redirected to a file, has no progress lines, and shows the name of a phase
#    with an umlaut as it is and its path with a backslash.
# 2. The default sink goes away while a long sound plays: the tool ends by itself, with the
#    usual exit status, and the sound goes on on the sink that is the default then.
# 3. The only sink goes away while a sound plays: the sound ends cleanly and nothing hangs.
# 4. Ctrl-C (SIGINT, which Wine gives the console as Ctrl-C) while `run --out` writes in real
#    time: exit 130, and a whole WAV file of what was played until then.
# 5. No sound server at all: the tool names why the device cannot be opened and exits 1.
# Exit 77 (a skip) when pulseaudio, parec or pactl is missing.
set -euo pipefail
wine="$1" tool="$2" work="$3"
for program in pulseaudio parec pactl od awk timeout; do
  if ! command -v "$program" >/dev/null; then
    echo "skipped: $program is not installed (scripts/install-deps.sh brings it)"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
cd "$work"
export XDG_RUNTIME_DIR="$work/runtime" PULSE_SERVER="unix:$work/runtime/pulse/native"
unset DISPLAY TONWERK_AUDIO
export WINEDEBUG=-all TONWERK_MESSAGE_BOXES=stderr
# Wine asks the server for a buffer of three of its periods, which a busy machine empties now
# and then (a gap, and the frames skipped); a buffer of a tenth of a second rides that out.
export PULSE_LATENCY_MSEC=100

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  [ -e runtime/server.log ] && tail -n 20 runtime/server.log >&2
  exit 1
}

HOME="$work/runtime" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target=file:"$work/runtime/server.log" \
  "--load=module-null-sink sink_name=tonwerk rate=48000 channels=2" \
  "--load=module-null-sink sink_name=spare rate=48000 channels=2" \
  --load=module-native-protocol-unix >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 150); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "the sound server does not answer"
pactl set-default-sink tonwerk

# A WAV file of FRAMES stereo frames whose every byte is BYTE (octal), so every sample has the
# level BYTE * 257.
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
wav() {
  local file="$1" frames="$2" byte="$3" bytes=$(($2 * 4))
  {
    printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
    printf '\001\000\002\000'; le32 48000; le32 192000; printf '\004\000\020\000'
    printf 'data'; le32 "$bytes"
    head -c "$bytes" /dev/zero | tr '\000' "\\$byte"
  } >"$file"
}
set_folder="Assets/Merrow/Tonwerk/Tonwerk/Test/Device"
mkdir -p "$set_folder/Files"
cat >"$set_folder/Set.xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Tonwerk><Sounds>
  <Main file="Glöckchen.wav"><file>Glöckchen.wav</file></Main>
  <Sound index="0" pre="pre.wav" post="post.wav"/>
  <Sound index="1" main="long.wav"/>
</Sounds></Tonwerk>
EOF
# Levels 0x1010, 0x2020 and 0x3030; 2 s, 0.6 s and 0.3 s. Wine's audio drops what the server
# does not take up at the start (a second and more for a 32-bit program), so the first phase
# is long enough to cover that.
wav "$set_folder/Files/pre.wav" 96000 020
wav "$set_folder/Files/Glöckchen.wav" 28800 040
wav "$set_folder/Files/post.wav" 14400 060
wav "$set_folder/Files/long.wav" 192000 020

# Records a sink's monitor into FILE, in the background, once parec has connected.
record() {
  parec --device="$1.monitor" --format=s16le --rate=48000 --channels=2 --raw --latency-msec=20 >"$2" &
  pids+=($!)
  for _ in $(seq 100); do
    [ "$(pactl list short source-outputs | wc -l)" -ge "$3" ] && return 0
    sleep 0.1
  done
  fail "parec did not connect"
}

# The runs of equal left samples of a recording: "level frames" a line, silence included.
runs() { od -An -v -t d2 -w4 "$1" | awk '{ if (NR > 1 && $1 != level) { print level, run; run = 0 } level = $1; run++ } END { if (run) print level, run }'; }

# Whether a recording holds the three phases as played; says what differs when not.
phases_as_played() {
  runs "$1" | awk '
    BEGIN { split("4112 96000 8224 28800 12336 14400", want, " ") }
    # The first phase: Wine starts the stream in bursts, so its frames may come with gaps.
    phase == 0 && ($1 == 0 || $1 == want[1]) { if ($1) first += $2; next }
    phase == 0 {
      if (first == 0 || first > want[2]) { printf "phase 1: %d frames, not 1 to %d\n", first, want[2]; bad = 1 }
      phase = 1
    }
    phase < 3 {
      level = want[2 * phase + 1]; frames = want[2 * phase + 2]
      if ($1 != level) { printf "phase %d: level %d for %d frames, not %d\n", phase + 1, $1, $2, level; bad = 1; exit }
      if ($2 != frames) { printf "phase %d: %d frames, not %d\n", phase + 1, $2, frames; bad = 1 }
      phase++; next
    }
    phase == 3 { if ($1 != 0) { printf "after the last phase: level %d, not silence\n", $1; bad = 1 } phase++ }
    END { if (!bad && phase < 4) { printf "only %d phases, then the end of the recording\n", phase; bad = 1 } exit bad }
  '
}

echo "1. three phases through the default device"
# The server's own underruns on a busy machine cut a few frames out of a recording now and
# then; a fault of the output's would show in every try, so three tries are given.
played=no
for try in 1 2 3; do
  record tonwerk "phases$try.raw" 1
  timeout 60 "$wine" "$tool" play --root . Test Device Set 0 >play.out 2>&1 || fail "play: $(cat play.out)"
  grep -q "WASAPI" play.out || fail "the tool did not say that it played on the device: $(cat play.out)"
  # A name from the configuration is shown as it is, in UTF-8, with the system's separator.
  grep -qF 'playing Files\Glöckchen.wav (0.6 s)' play.out || fail "the umlaut or the path was not shown as it is: $(cat play.out)"
  # Its output goes to a file, not a console: no progress lines, no cursor movement.
  ! grep -q $'\033' play.out || fail "progress lines in redirected output: $(cat -v play.out)"
  sleep 1  # the monitor delivers the last frames a moment after the device has closed
  kill "${pids[-1]}"
  wait "${pids[-1]}" 2>/dev/null || true
  if phases_as_played "phases$try.raw"; then
    played=yes
    break
  fi
  echo "try $try: $(runs "phases$try.raw" | head -n 12 | tr '\n' ' ')"
done
[ "$played" = yes ] || fail "no recording held the phases as they were played"

echo "2. the default sink goes away while a sound plays"
record spare spare.raw 1
timeout 60 "$wine" "$tool" play --root . Test Device Set 1 >moved.out 2>&1 &
player=$!
for _ in $(seq 300); do
  [ "$(pactl list short sink-inputs | wc -l)" -ge 1 ] && break
  sleep 0.05
done
sleep 1
pactl set-default-sink spare
pactl unload-module "$(pactl list short modules | awk '/sink_name=tonwerk/ { print $1 }')"
status=0
wait "$player" || status=$?
[ "$status" -eq 0 ] || fail "the tool ended with $status after the sink went away: $(cat moved.out)"
sleep 1
kill "${pids[-1]}"
heard=$(runs spare.raw | awk '$1 == 4112 { frames += $2 } END { print frames + 0 }')
# Of the 4 s, at least the last 2 after the move (a second to follow the default is allowed).
[ "$heard" -ge 96000 ] || fail "the spare sink heard $heard frames of the sound, not its last seconds"

echo "3. the only sink goes away while a sound plays"
timeout 60 "$wine" "$tool" play --root . Test Device Set 1 >gone.out 2>&1 &
player=$!
for _ in $(seq 300); do
  [ "$(pactl list short sink-inputs | wc -l)" -ge 1 ] && break
  sleep 0.05
done
sleep 1
pactl unload-module "$(pactl list short modules | awk '/sink_name=spare/ { print $1 }')"
status=0
wait "$player" || status=$?
[ "$status" -eq 0 ] || fail "the tool ended with $status after the last sink went away: $(cat gone.out)"

echo "4. Ctrl-C while run writes --out in real time"
echo 'merrow_PlaySingleSoundFile("Assets/Merrow/Tonwerk/Tonwerk/Test/Device/Files/long.wav")' >long.lua
"$wine" "$tool" run --out stopped.wav long.lua >stopped.out 2>&1 &
player=$!
for _ in $(seq 300); do grep -q "playing" stopped.out 2>/dev/null && break; sleep 0.05; done
sleep 0.5
# Wine turns SIGINT to the Windows process into the console's Ctrl-C event. That process is
# the one whose command line starts with the program (a 64-bit one shows it as Z:\...; the
# launcher and start.exe show other words first).
windows_pid=""
for entry in /proc/[0-9]*; do
  line=$({ tr '\0' ' ' <"$entry/cmdline"; } 2>/dev/null) || continue
  case "$line" in
    [A-Z]:*tonwerk.exe\ run\ --out\ stopped.wav*) windows_pid=${entry#/proc/} ;;
    /*tonwerk.exe\ run\ --out\ stopped.wav*) [ -n "$windows_pid" ] || windows_pid=${entry#/proc/} ;;
  esac
done
[ -n "$windows_pid" ] || fail "the Windows process of the run was not found"
kill -INT "$windows_pid"
status=0
wait "$player" || status=$?
[ "$status" -eq 130 ] || fail "Ctrl-C: exit $status, not 130: $(cat stopped.out)"
size=$(stat -c %s stopped.wav)
riff=$(od -An -t u4 -j 4 -N 4 stopped.wav | tr -d ' ')
data=$(od -An -t u4 -j 40 -N 4 stopped.wav | tr -d ' ')
[ "$size" -gt 44 ] && [ "$riff" -eq $((size - 8)) ] && [ "$data" -eq $((size - 44)) ] ||
  fail "Ctrl-C left stopped.wav of $size bytes with RIFF size $riff and data size $data"

echo "5. no sound server"
pactl exit >/dev/null 2>&1 || true
kill "${pids[0]}" 2>/dev/null || true
status=0
TONWERK_AUDIO=device timeout 60 "$wine" "$tool" play --root . Test Device Set 0 >none.out 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "without a device the tool ended with $status, not 1: $(cat none.out)"
grep -q "The audio device cannot be opened: .*(0x[0-9A-F]\{8\})" none.out ||
  fail "without a device the tool did not name the system's reason: $(cat none.out)"
echo "passed"
