#!/usr/bin/env bash
# Kills saves and renders at random moments and counts what they leave:
#   tools/kill-loop.sh [N]      (N kills, default 200; BUILD=dir for another build)
# Odd rounds kill `qvtool drive` saving the demo song over BIG.QVR again and
# again (each save about 2 ms); even rounds kill `qvtool render` of the demo
# song to OUT.wav. The signal is SIGKILL, SIGTERM or SIGINT at random, the
# moment random over the run's length. After every kill:
#   leftover: any file beside the targets that was not there before
#     (~QVSAV*.TMP, *.partN, anything else);
#   torn: a target that is not byte for byte the old or the new file (the
#     song is also read back by `qvtool dump`, the WAV's header length checked
#     against its size).
# Both counts must be 0. The exit code is 1 otherwise.
set -euo pipefail
set -m  # background jobs in their own group, so that SIGINT reaches them

N=${1:-200}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
QVTOOL=$BUILD/qvtool
SONG=$ROOT/assets/songs/ZUNDALE.QVR
[ -x "$QVTOOL" ] || { echo "kill-loop: no $QVTOOL (build first)" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kill-loop.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# A copy: a rebuild meanwhile must not change the program under test.
cp "$QVTOOL" "$WORK/qvtool"
QVTOOL=$WORK/qvtool
mkdir "$WORK/save" "$WORK/render"
cp "$SONG" "$WORK/save/ZUNDALE.QVR"
cp "$SONG" "$WORK/save/BIG.QVR"  # the old file: the same song the saves write
{
    printf 'wait 130\nkey L\nwait 2\nclick 120 136\ntype ZUNDALE\nkey Enter\nclick 130 146\nwait 3\n'
    for _ in $(seq 400); do
        printf 'key S\nwait 2\nclick 120 136\ntype BIG\nkey Enter\nclick 130 146\nwait 3\n'
    done
} > "$WORK/save.drive"

# The reference render, and the old OUT.wav each killed render must keep or replace.
(cd "$WORK/render" && "$QVTOOL" render "$SONG" REF.wav > /dev/null 2>&1)
cp "$WORK/render/REF.wav" "$WORK/render/OUT.wav"

# How long each run takes when nothing stops it (milliseconds).
millis() { date +%s%3N; }
timed() {
    local t0; t0=$(millis)
    "$@" > /dev/null 2>&1
    echo $(( $(millis) - t0 ))
}
SAVE_MS=$(cd "$WORK/save" && timed "$QVTOOL" drive ../save.drive)
RENDER_MS=$(cd "$WORK/render" && timed "$QVTOOL" render "$SONG" OUT.wav)
cmp -s "$WORK/save/BIG.QVR" "$SONG" || { echo "kill-loop: an uninterrupted save differs from the song" >&2; exit 2; }
cmp -s "$WORK/render/OUT.wav" "$WORK/render/REF.wav" || { echo "kill-loop: renders differ" >&2; exit 2; }

listing() { (cd "$1" && ls -A | sort); }
SAVE_FILES=$(listing "$WORK/save")
RENDER_FILES=$(listing "$WORK/render")

# The WAV's RIFF length and its data chunk's length against the file's size.
wav_whole() {
    python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
ok = len(data) >= 44 and data[:4] == b'RIFF' and data[8:12] == b'WAVE'
ok = ok and struct.unpack('<I', data[4:8])[0] + 8 == len(data)
at = 12
found = False
while ok and at + 8 <= len(data):
    tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    if tag == b'data':
        found = at + 8 + size == len(data)
        break
    at += 8 + size + (size & 1)
sys.exit(0 if ok and found else 1)
EOF
}

# Job control reports every killed job on stderr: not this script's news.
exec 2> /dev/null
leftover=0 torn=0 killed=0 finished=0 saves=0 renders=0
declare -A by_signal=([KILL]=0 [TERM]=0 [INT]=0)
SIGNALS=(KILL TERM INT)
for ((i = 1; i <= N; i++)); do
    sig=${SIGNALS[RANDOM % 3]}
    by_signal[$sig]=$((by_signal[$sig] + 1))
    if ((i % 2)); then
        saves=$((saves + 1))
        dir=$WORK/save expected=$SAVE_FILES span=$SAVE_MS
        (cd "$dir" && exec "$QVTOOL" drive ../save.drive > /dev/null 2>&1) &
    else
        renders=$((renders + 1))
        dir=$WORK/render expected=$RENDER_FILES span=$RENDER_MS
        (cd "$dir" && exec "$QVTOOL" render "$SONG" OUT.wav > /dev/null 2>&1) &
    fi
    pid=$!
    # A moment anywhere in the run, start-up included.
    delay=$(( (RANDOM * 32768 + RANDOM) % (span + 1) ))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -s "$sig" "$pid" 2> /dev/null || true
    status=0
    wait "$pid" || status=$?
    if ((status > 128)); then killed=$((killed + 1)); else finished=$((finished + 1)); fi

    now=$(listing "$dir")
    if [ "$now" != "$expected" ]; then
        extra=$(comm -13 <(echo "$expected") <(echo "$now") | wc -l)
        leftover=$((leftover + extra))
        echo "round $i (SIG$sig): left $(comm -13 <(echo "$expected") <(echo "$now") | tr '\n' ' ')"
        # Cleared, so that the next round counts only its own.
        comm -13 <(echo "$expected") <(echo "$now") | while read -r f; do rm -rf "${dir:?}/$f"; done
    fi
    if ((i % 2)); then
        if ! cmp -s "$dir/BIG.QVR" "$SONG"; then
            torn=$((torn + 1)); echo "round $i (SIG$sig): BIG.QVR torn: $(cmp "$dir/BIG.QVR" "$SONG" 2>&1)"
            cp "$SONG" "$dir/BIG.QVR"
        elif ! "$QVTOOL" dump "$dir/BIG.QVR" > /dev/null 2>&1; then
            torn=$((torn + 1)); echo "round $i (SIG$sig): BIG.QVR does not load: $("$QVTOOL" dump "$dir/BIG.QVR" 2>&1 | tail -1)"
        fi
    else
        if ! cmp -s "$dir/OUT.wav" "$dir/REF.wav" || ! wav_whole "$dir/OUT.wav"; then
            torn=$((torn + 1)); echo "round $i (SIG$sig): OUT.wav torn: $(cmp "$dir/OUT.wav" "$dir/REF.wav" 2>&1)"
            cp "$dir/REF.wav" "$dir/OUT.wav"
        fi
    fi
done

echo "kills: $N ($saves saves of a 24 KB song, 400 to a run, $SAVE_MS ms a run; $renders renders of 5.9 MB, $RENDER_MS ms a run)"
echo "signals: SIGKILL ${by_signal[KILL]}, SIGTERM ${by_signal[TERM]}, SIGINT ${by_signal[INT]}; ended by the signal $killed, finished first $finished"
echo "leftover temporary files: $leftover"
echo "torn files: $torn"
((leftover == 0 && torn == 0))
