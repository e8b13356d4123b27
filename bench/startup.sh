#!/usr/bin/env bash
# Start-up benchmark: VexloPro from process start to its event loop running (then ended at
# once through its orderly close), next to a bare Qt program that shows one window and quits
# from its event loop. Both run offscreen in a throw-away XDG home, under hyperfine. A third
# line, "VexloPro --help", ends before any start-up work: it is the cost of loading the
# program's shared libraries. A fourth runs the program with the browser engine's libraries
# mapped at start (LD_PRELOAD), as the program was before the browser became a module it
# loads with the first browser: the same comparison in the same run. A fifth does the same
# with the sound output's libraries (Qt Multimedia and the audio system) and the SIP library
# (liblinphone and its media libraries), which the program now maps with the first sound
# and the phone's start. Two more yardsticks show what any program pays before its own work:
# a Qt program that shows a dialog with the login dialog's controls and nothing else, and
# the same program linked with the other libraries the program maps at start. A third,
# in the runs below, is that linked program ended after its dialog's first paint: the program
# paints its login dialog before it takes the end it was sent, so this is the least a program
# that shows those controls can take.
#
#   bench/startup.sh [build folder]     (default build/dev; it needs -DVEXLO_BENCH=ON)
#
# BEFORE=<a VexloPro built from an earlier commit, beside the other> adds its start to the same
# run, for a before-and-after of a change (copy the earlier build's VexloPro into the build
# folder, so that it finds the same plug-ins and modules).
#
# INTERLEAVED=1 then runs the program, the two yardsticks and BEFORE once more, one start of
# each in turn (bench/interleaved_runs), and prints each one's median and its ratio to the
# bare window's: the ratios of one run that the machine's changing load cannot tilt. There
# the runner starts the program and watches for it to be ready itself, as it starts the
# yardsticks; a last line starts it through startup_probe, as hyperfine must, whose own
# process start and end that figure then holds too.
#
# STAMPS=1 then starts the program, BEFORE and the yardsticks in turn with bench/start_stamps
# preloaded and prints, per program, when it passed each point of its start (the libraries
# loaded, QApplication, the first main window, dialog, editable combo box and icon theme
# look-up, the event loop, the paints, the end): where the time goes.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/dev}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vexlo-ccache}"
if [ "$build" = build/dev ] && [ ! -f build/dev/CMakeCache.txt ]; then
    cmake --preset dev >/dev/null
fi
cmake --build "$build" --target VexloPro bare_qt_window startup_probe login_controls_window \
    login_controls_window_linked interleaved_runs start_stamps start_stamp_runs

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

before=()
if [ -n "${BEFORE:-}" ]; then
    before=(-n "VexloPro to its event loop, before ($(basename "$BEFORE"))"
            "$build/bench/startup_probe $BEFORE")
fi
hyperfine --shell=none --warmup 3 --runs "${RUNS:-30}" \
    --export-markdown "$home/startup.md" \
    -n "VexloPro to its event loop" "$build/bench/startup_probe $build/VexloPro" \
    -n "bare Qt window" "$build/bench/bare_qt_window" \
    -n "the login dialog's controls alone (Qt only)" "$build/bench/login_controls_window" \
    -n "the login dialog's controls alone, linked with the program's libraries" \
    "$build/bench/login_controls_window_linked" \
    -n "VexloPro --help (loading its libraries only)" "$build/VexloPro --help" \
    -n "VexloPro to its event loop, browser engine mapped at start" \
    "$build/bench/startup_probe /usr/bin/env LD_PRELOAD=libQt6WebEngineWidgets.so.6 $build/VexloPro" \
    -n "VexloPro to its event loop, sound and SIP libraries mapped at start" \
    "$build/bench/startup_probe /usr/bin/env LD_PRELOAD=libQt6Multimedia.so.6:liblinphone.so.10 $build/VexloPro" \
    "${before[@]}"
cat "$home/startup.md"

# The runners below start BEFORE as they start the program.
before=()
if [ -n "${BEFORE:-}" ]; then
    before=("VexloPro, before ($(basename "$BEFORE"))" "--until-ready $BEFORE")
fi

if [ "${INTERLEAVED:-0}" = 1 ]; then
    "$build/bench/interleaved_runs" "${RUNS:-30}" \
        "bare Qt window" "$build/bench/bare_qt_window" \
        "the login dialog's controls alone (Qt only)" "$build/bench/login_controls_window" \
        "the login dialog's controls alone, linked with the program's libraries" \
        "$build/bench/login_controls_window_linked" \
        "the same, ended after the dialog's first paint" \
        "$build/bench/login_controls_window_linked --until-painted" \
        "VexloPro to its event loop" "--until-ready $build/VexloPro" \
        "${before[@]}" \
        "VexloPro to its event loop, through startup_probe" \
        "$build/bench/startup_probe $build/VexloPro"
fi

if [ "${STAMPS:-0}" = 1 ]; then
    "$build/bench/start_stamp_runs" "${RUNS:-30}" "$PWD/$build/bench/libstart_stamps.so" \
        "the login dialog's controls alone, linked with the program's libraries" \
        "$build/bench/login_controls_window_linked" \
        "the same, ended after the dialog's first paint" \
        "$build/bench/login_controls_window_linked --until-painted" \
        "VexloPro to its event loop" "--until-ready $build/VexloPro" \
        "${before[@]}"
fi
