#!/usr/bin/env bash
# Records what the alarm player really plays. Starts a private PulseAudio server whose only
# sink is a null sink, lets PLAYER play the warning sound, then the crash sound, then stop,
# records the sink's monitor during each phase and tells silence, the warning chime and the
# crash siren apart by loudness and rough frequency (sox stat). The recorded windows start
# after the first second of each phase, so they only sound if the one-second files loop.
#
# Usage: sound_check.sh PLAYER DATA_DIR
set -euo pipefail
player=$(realpath "$1")
data=$(realpath "$2")

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in pulseaudio pactl pacat sox; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps.sh)"
done

work=$(mktemp -d)
chmod 700 "$work"
server_pid=""
recorder_pid=""
player_pid=""
cleanup() {
    [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null || true
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Everything private to this run: runtime and state directories, the socket, no autospawn.
export XDG_RUNTIME_DIR=$work HOME=$work PULSE_RUNTIME_PATH=$work/pulse PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native PULSE_CLIENTCONFIG=$work/client.conf
printf 'autospawn = no\n' >"$work/client.conf"

# Should this script be killed outright, the player sees its input close and quits, a recorder
# times out, and the server leaves by itself once it has had no client for 30 s.
pulseaudio -n --daemonize=no --exit-idle-time=30 --use-pid-file=no --log-target=stderr \
    --load="module-null-sink sink_name=null" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
    2>"$work/pulseaudio.log" &
server_pid=$!
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/pulseaudio.log" >&2; fail "pulseaudio exited"; }
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { cat "$work/pulseaudio.log" >&2; fail "pulseaudio does not answer"; }
pactl set-default-sink null

mkdir "$work/run"
cp "$data/warning.wav" "$data/crash.wav" "$work/run/"
cd "$work/run"
coproc "$player" 2>"$work/player.log"
# bash forgets COPROC and COPROC_PID as soon as the player has exited: keep our own copies.
player_pid=$COPROC_PID
exec {to_player}>&"${COPROC[1]}" {from_player}<&"${COPROC[0]}"

# Sends a command to the player and checks its answer.
command_player() {
    echo "$1" >&"$to_player"
    local answer
    read -r -t 10 answer <&"$from_player" || fail "no answer from the player to '$1'"
    [ "$answer" = "$1 playing=$2 output=1" ] || fail "player answered '$answer' to '$1'"
}

read -r -t 10 ready <&"$from_player" || fail "the player did not start"
[ "$ready" = "ready output=1" ] || { cat "$work/player.log" >&2; fail "the player found no output device: $ready"; }

# Records SECONDS of the null sink's monitor into FILE: waits for the data, not for the clock.
record() {
    local file=$1 seconds=$2
    local need=$((44 + seconds * 44100 * 4))
    # timeout: a recorder left behind by a killed run ends by itself too
    timeout 30 pacat --record -d null.monitor --latency-msec=20 --format=s16le --rate=44100 \
        --channels=2 --file-format=wav "$file" {to_player}>&- {from_player}<&- &
    recorder_pid=$!
    for _ in $(seq 300); do
        [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -ge "$need" ] && break
        sleep 0.05
    done
    kill -INT "$recorder_pid"
    wait "$recorder_pid" || true
    recorder_pid=""
    [ "$(stat -c %s "$file")" -ge "$need" ] || fail "recording $file came short"
}

# Prints "silence", "warning", "crash" or "unknown" for the part of FILE from START for LENGTH s.
classify() {
    local stats max rms freq
    stats=$(sox "$1" -n trim "$2" "$3" stat 2>&1)
    max=$(awk '/^Maximum amplitude/ {print $3}' <<<"$stats")
    rms=$(awk '/^RMS +amplitude/ {print $3}' <<<"$stats")
    freq=$(awk '/^Rough +frequency/ {print $3}' <<<"$stats")
    echo "  $1 [$2 s +$3 s]: max $max rms $rms rough frequency $freq Hz" >&2
    awk -v max="$max" -v rms="$rms" -v f="$freq" 'BEGIN {
        if (max < 0.001) print "silence";
        else if (rms > 0.02 && rms < 0.2 && f > 250 && f < 800) print "warning";
        else if (rms > 0.15 && f > 1200) print "crash";
        else print "unknown" }'
}

expect() {
    local got
    got=$(classify "$1" "$2" "$3")
    [ "$got" = "$4" ] || fail "$1 from $2 s: expected $4, heard $got"
}

record "$work/before.wav" 1
expect "$work/before.wav" 0 1 silence

command_player warning 1
command_player warning 1 # a second start does not restart the sound
record "$work/warning.wav" 3
expect "$work/warning.wav" 1.2 0.9 warning
expect "$work/warning.wav" 2.1 0.9 warning

command_player crash 1
record "$work/crash.wav" 3
expect "$work/crash.wav" 1.2 0.9 crash
expect "$work/crash.wav" 2.1 0.9 crash

command_player stop 0
record "$work/stopped.wav" 2
expect "$work/stopped.wav" 0.5 1.5 silence

command_player quit 0
wait "$player_pid" || fail "the player exited with an error"
echo "PASS: silence, looping warning chime, looping crash siren and silence after stop"
