# Sourced by the benchmark scripts that run the program signed in to a test server of their
# own: waiting for the server, and a profile that signs in by itself.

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
