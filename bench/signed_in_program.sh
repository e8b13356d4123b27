# Sourced by the benchmark scripts that run the program signed in to a test server of their
# own: waiting for the server, and a profile that signs in by itself.

# Points the program's folders (settings, data, state, runtime) into the folder $1, and
# runs it offscreen unless QT_QPA_PLATFORM says otherwise.
use_throw_away_home() {
    export XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_STATE_HOME="$1/state"
    export XDG_RUNTIME_DIR="$1/run" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    mkdir -p "$XDG_CONFIG_HOME/VexloPro"
}

# A TCP port on the loopback that is free now.
free_local_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until the test server whose output goes to $1 plays its scenario; sets $ca to the
# certificate file its clients trust. Ends the script when the server does not start.
wait_for_test_server() {
    ca=""
    for _ in $(seq 200); do
        if grep -q '^Playing ' "$1"; then
            ca="$(sed -n 's/^Clients trust this server with: SSL_CERT_FILE=//p' "$1")"
            break
        fi
        sleep 0.1
    done
    [ -n "$ca" ] || { echo "the test server did not start:" >&2; cat "$1" >&2; exit 1; }
}

# Writes settings into $XDG_CONFIG_HOME that sign the demo operator in to localhost:$1.
write_auto_sign_in_settings() {
    cat >"$XDG_CONFIG_HOME/VexloPro/registry.json" <<JSON
{"version": 1, "keys": {
 "Operator_0": {"values": {"ID": {"type": "SZ", "data": "operator@example.com"},
   "Password": {"type": "SZ", "data": "demo"}, "SavePassword": {"type": "DWORD", "data": 1},
   "Server": {"type": "SZ", "data": "localhost:$1"}}},
 "Operators": {"values": {"Count": {"type": "DWORD", "data": 1},
   "DefaultOperator": {"type": "SZ", "data": "operator@example.com"}}},
 "Settings": {"values": {"AutoLogin": {"type": "SZ", "data": "1"}}}}}
JSON
}
