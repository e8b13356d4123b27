#!/usr/bin/env bash
# Memory after sign-in: the program signs in by itself (a prepared profile with a saved
# password and "AutoLogin") to the test server and fills its lists; once its resident size
# has settled, the peak (VmHWM) and current (VmRSS) resident size of the program are
# printed, and apart from them those of the browser engine's processes (children of the
# program). Runs offscreen in a throw-away home and ends by itself (at most two minutes).
#
#   bench/memory.sh [build folder] [--demo] [--visitors=N] [--contacts=N]
#
# Without --demo the server plays the demo scenario with 10,000 visitors and 5,000 contacts
# added to its lists (--visitors and --contacts change the numbers, 0 leaving that list the
# demo's, to see what one list costs); with --demo it plays the demo as it is. The build
# folder (default build/dev) must hold VexloPro and testserver/vexlo-testserver.
# PROGRAM=<a VexloPro built from an earlier commit, copied beside the other> measures that
# one instead, for a before and after in one session.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/signed_in_program.sh

build="build/dev"
demo_only=0
visitors=10000
contacts=5000
for arg in "$@"; do
    case "$arg" in
    --demo) demo_only=1 ;;
    --visitors=*) visitors="${arg#*=}" ;;
    --contacts=*) contacts="${arg#*=}" ;;
    *) build="$arg" ;;
    esac
done
case "$visitors$contacts" in
*[!0-9]*) echo "--visitors and --contacts take a number" >&2; exit 2 ;;
esac
cmake --build "$build" --target VexloPro vexlo-testserver >/dev/null

home="$(mktemp -d)"
server=""
program=""
cleanup() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
use_throw_away_home "$home"
port=$(free_local_port)

# The scenario: the demo, and unless --demo, later rules for the visitor list and the
# contact list (a later rule wins) that send the big lists.
scenario="$home/memory.scenario"
python3 - "$demo_only" "$visitors" "$contacts" >"$scenario" <<'PY'
import sys
demo = open("testserver/scenarios/demo.scenario", encoding="utf-8").read()
print(demo)
if sys.argv[1] == "1":
    sys.exit()
visitors, contacts = int(sys.argv[2]), int(sys.argv[3])
if visitors:
    print("on VAZO0071C")
    print(f"    send VAZO0071R^{visitors}")
for i in range(visitors):
    state = "VAZO1006S" if i % 7 == 0 else "VAZO1001S"
    print(f"    send VAZO0007R^m{i}^{state}^host-{i % 500}.example.net^"
          f"https://shop.example.com/p/{i}^https://www.example.com/search?q=item+{i}^"
          f"Mozilla/5.0 Firefox/120.0^20261130093000^{{now}}^"
          f"{'bob@example.com' if i % 7 == 0 else '$'}^$^Visitor {i}^1^{i % 5}^{i % 9}^1^2^$^"
          f"{i % 30}^$^$^a=1&b=2^192.0.2.{i % 250}^Page {i}^$^"
          "52.5;13.4;DE;germany;berlin;berlin;10115;Europe/Berlin;isp;dsl;example.net^$^$^$")
if not contacts:
    sys.exit()
print("proc getRizerodList")
print("    row c1^1^Demo Operator")
print("    row c1^4^operator@example.com")
print("    row c1^9^normal")
print("    row c1^7^1001")
for i in range(contacts):
    c = f"m{i}"
    print(f"    row {c}^1^Contact {i}")
    print(f"    row {c}^3^contact{i}@example.org")
    print(f"    row {c}^9^normal")
    print(f"    row {c}^21^Group {i % 40}")
PY

server_log="$home/testserver.log"
"$build/testserver/vexlo-testserver" --port "$port" --scenario "$scenario" --quiet </dev/null \
    >"$server_log" 2>&1 &
server=$!
wait_for_test_server "$server_log"

write_auto_sign_in_settings "$port"

SSL_CERT_FILE="$ca" "${PROGRAM:-$build/VexloPro}" >"$home/program.out" 2>&1 &
program=$!

status() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null || true; }
# Settled: the resident size moved less than 1 % over five seconds, after the first minute's
# start (the lists arrive within seconds of the sign-in).
last=0
steady=0
for _ in $(seq 240); do
    sleep 0.5
    kill -0 "$program" 2>/dev/null || { echo "the program ended:" >&2; cat "$home/program.out" >&2; exit 1; }
    rss=$(status "$program" VmRSS)
    rss=${rss:-0}
    if [ "$last" -gt 0 ] && [ $((rss > last ? rss - last : last - rss)) -lt $((last / 100)) ]; then
        steady=$((steady + 1))
    else
        steady=0
        last=$rss
    fi
    [ "$steady" -lt 10 ] || break
done

children=0
for child in $(pgrep -P "$program" || true) ; do
    for pid in $child $(pgrep -P "$child" || true); do
        rss=$(status "$pid" VmRSS)
        children=$((children + ${rss:-0}))
    done
done
kb_to_mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }
echo "lists: $([ "$demo_only" = 1 ] && echo "the demo's" || echo "$visitors visitors, $contacts contacts")"
echo "VexloPro peak resident size (VmHWM): $(kb_to_mb "$(status "$program" VmHWM)")"
echo "VexloPro resident size now (VmRSS):  $(kb_to_mb "$(status "$program" VmRSS)")"
# Of it: the program's own data (heap and other anonymous memory) and the pages of mapped
# files (its libraries, the browser engine's among them, and the fonts).
echo "  of which anonymous (RssAnon):       $(kb_to_mb "$(status "$program" RssAnon)")"
echo "  of which mapped files (RssFile):    $(kb_to_mb "$(status "$program" RssFile)")"
echo "browser engine processes (VmRSS):    $(kb_to_mb "$children")"
# The engine comes with the first web page the operator opens; a sign-in alone maps none.
echo "browser module mapped:               $(grep -q libvexlo_browser "/proc/$program/maps" && echo yes || echo no)"
