#!/usr/bin/env bash
# Memory per dropped connection: the program signs in by itself (a prepared profile with a
# saved password and "AutoLogin") to the test server on loopback playing the demo scenario;
# then the server resets the link (TCP reset) again and again, and after each new sign-in
# the memory the program holds is read. The first drops fill the caches and are not
# counted; over the others the slope (least squares) is printed in KB per drop. Runs
# offscreen in a throw-away home and ends by itself (a drop whose sign-in does not come
# back within 30 seconds ends it with an error).
#
#   bench/drop_soak.sh [build folder]
#
# DROPS (default 150) drops are measured after WARMUP (default 20); SETTLE (default 0.5)
# seconds pass after each sign-in's reply before the size is read and the link dropped.
# NOLOG=1 starts the program with "/nolog": the log window then gets no lines, so the slope
# shows what the links keep apart from the log's own lines (a bounded buffer,
# kMaxLogViewLines). LIMIT_KB (unset by default) makes a slope above it end with status 1. The build folder
# (default build/ci) must hold VexloPro and testserver/vexlo-testserver. HEAPTRACK=1 runs the
# program under heaptrack (its file is kept in /tmp and named at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/signed_in_program.sh

build="${1:-build/ci}"
drops="${DROPS:-150}"
warmup="${WARMUP:-20}"
settle="${SETTLE:-0.5}"
cmake --build "$build" --target VexloPro vexlo-testserver >/dev/null

home="$(mktemp -d)"
server=""
program=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -z "${KEEP_LOG:-}" ] || cp "$home/testserver.log" "$KEEP_LOG" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
use_throw_away_home "$home"
port=$(free_local_port)

# The server reads "drop" from its standard input: a pipe this script holds open.
mkfifo "$home/input"
server_log="$home/testserver.log"
"$build/testserver/vexlo-testserver" --port "$port" \
    --scenario testserver/scenarios/demo.scenario <"$home/input" >"$server_log" 2>&1 &
server=$!
exec 3>"$home/input"
wait_for_test_server "$server_log"

write_auto_sign_in_settings "$port"

arguments=()
[ "${NOLOG:-0}" = 1 ] && arguments=(/nolog)
profile=""
if [ "${HEAPTRACK:-0}" = 1 ]; then
    profile="/tmp/drop_soak.$$.heaptrack"
    SSL_CERT_FILE="$ca" heaptrack -o "$profile" "$build/VexloPro" "${arguments[@]}" >"$home/program.out" 2>&1 &
else
    SSL_CERT_FILE="$ca" "$build/VexloPro" "${arguments[@]}" >"$home/program.out" 2>&1 &
fi
program=$!

# The process whose size counts: the program itself, also under heaptrack.
target() {
    if [ -z "$profile" ]; then
        echo "$program"
    else
        pgrep -P "$program" -x VexloPro || echo "$program"
    fi
}
# The memory the program holds: its anonymous resident pages and those swapped out (the
# resident size alone shrinks when a busy machine reclaims pages).
held() {
    awk '$1 == "RssAnon:" || $1 == "VmSwap:" { kb += $2 } END { print kb + 0 }' \
        "/proc/$(target)/status" 2>/dev/null || echo 0
}
# Sign-in replies sent so far (one per connection that signed in).
sign_ins() { grep -c '^-> [0-9]* VAZO0001R' "$server_log" || true; }
wait_for_sign_in() {
    for _ in $(seq 300); do
        [ "$(sign_ins)" -ge "$1" ] && return 0
        kill -0 "$program" 2>/dev/null || { echo "the program ended:" >&2; cat "$home/program.out" >&2; exit 1; }
        sleep 0.1
    done
    echo "sign-in $1 did not come within 30 s; the server's last lines:" >&2
    tail -n 20 "$server_log" >&2
    exit 1
}

samples="$home/samples"
: >"$samples"
total=$((warmup + drops))
start=$(date +%s)
for i in $(seq 1 "$total"); do
    wait_for_sign_in "$i"
    sleep "$settle"
    if [ "$i" -gt "$warmup" ]; then
        echo "$((i - warmup)) $(held)" >>"$samples"
    fi
    echo drop >&3
done
wait_for_sign_in $((total + 1))
sleep "$settle"
echo "$((drops + 1)) $(held)" >>"$samples"
seconds=$(($(date +%s) - start))

awk -v drops="$drops" -v warmup="$warmup" -v seconds="$seconds" -v limit="${LIMIT_KB:-}" '
    { n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2; if (n == 1) first = $2; last = $2 }
    END {
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
        printf "drops: %d measured after %d to warm up, %d s in all\n", drops, warmup, seconds
        printf "VexloPro memory held (RssAnon + VmSwap): %.1f MB after the warm-up, %.1f MB at the end\n",
            first / 1024, last / 1024
        printf "slope: %.2f KB per drop\n", slope
        if (limit != "" && slope > limit + 0) exit 1
    }' "$samples"
if [ -n "$profile" ]; then
    # Killed, so that what the program holds is not freed on the way out: heaptrack's
    # "leaked" then names everything still held.
    kill -9 "$(target)" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
    echo "heaptrack file: $(ls "$profile"*)"
fi
