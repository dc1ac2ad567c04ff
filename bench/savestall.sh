#!/bin/bash
# How long VRX Editor's window stays deaf while it saves a large VRX file, and
# what a later start that hands over meanwhile meets. Starts a private X
# server, makes the file (unless it is there from a former run), loads it,
# presses Ctrl+S, and starts later starts, each with a small file of its own,
# one after another until one is answered; then lists the windows shown.
# Usage: savestall.sh <release vrxeditor> <bench_large_vrx_file> <megabytes> <work folder>
set -u
editor=$1 generator=$2 megabytes=$3 work=$4
display=:${SAVESTALL_DISPLAY:-87}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

mkdir -p "$work/runtime" "$work/config"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb DISPLAY=$display

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xserver=$!
trap 'kill $editorpid $xserver 2>/dev/null' EXIT
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

file=$work/large.vrx
made=$(now)
[ -f "$file" ] || "$generator" "$file" "$megabytes" || exit 1
echo "file: $(du -m "$file" | cut -f1) MB, made in $(since "$made" "$(now)") s"

"$editor" "$file" >"$work/editor.log" 2>&1 &
editorpid=$!
loaded=$(now)
until xdotool search --onlyvisible --name '^large\.vrx' >/dev/null 2>&1; do sleep 0.2; done
window=$(xdotool search --onlyvisible --name '^large\.vrx' | head -1)
echo "loaded in $(since "$loaded" "$(now)") s"

# A later start without files: what a hand-over takes while the window is free.
idle=$(now)
"$editor" 2>/dev/null
echo "hand-over while idle: exit $?, answered in $(since "$idle" "$(now)") s"

xdotool windowfocus --sync "$window"
pressed=$(now)
xdotool key --clearmodifiers ctrl+s
sleep 0.3
for try in $(seq 20); do
    printf 'time,x\n1,2\n' >"$work/start$try.csv"
    started=$(now)
    "$editor" "$work/start$try.csv" 2>"$work/start$try.log"
    code=$?
    ended=$(now)
    echo "later start $try: began $(since "$pressed" "$started") s after Ctrl+S, exit $code after $(since "$started" "$ended") s: $(head -c 160 "$work/start$try.log")"
    [ "$code" = 0 ] && break
done
echo "from Ctrl+S until a hand-over was answered: $(since "$pressed" "$ended") s"
until xdotool search --onlyvisible --name "^start$try\.csv" >/dev/null 2>&1; do sleep 0.2; done
echo "windows shown once the last start's file shows:" $(for id in $(xdotool search --onlyvisible --classname vrxeditor); do xdotool getwindowname "$id"; done | sort)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
