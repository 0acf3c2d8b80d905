#!/bin/sh
# The instrument over the network, as docs/ser2net.yaml sets it up: the
# simulated controller served by ser2net on the loopback interface, socat's
# pseudo-terminal on the client side, and the library's typical sequence
# giving what it gives on the controller's own line. Also: the added latency,
# measured and shown; a second client turned away (max-connections: 1); and a
# connection to the machine's outside address refused.
#
# It runs in a network namespace of its own, where the outside address
# (192.0.2.1, a documentation address) exists only inside; so no port is
# shared with another test or with the machine, and nothing leaves it.
#
# Arguments: zarnex-sim, network_check, the ser2net configuration.
set -eu

if [ -z "${ZARNEX_OWN_NETNS:-}" ]; then
    ZARNEX_OWN_NETNS=1 exec unshare --map-root-user --net "$0" "$@"
fi

sim=$1
check=$2
config=$3
outside=192.0.2.1

dir=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$dir"/*.log; do [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }; done
    exit 1
}
# Waits up to 10 s for a path to appear.
wait_for() {
    n=0
    while [ ! -e "$1" ]; do
        n=$((n + 1))
        [ $n -gt 100 ] && fail "$1 did not appear"
        sleep 0.1
    done
}

ip link set lo up
# The instrument machine's address on the lab network. (An address on lo also
# lets the name lookup find IPv4 configured, which it does not count for
# loopback addresses.)
ip addr add "$outside/24" dev lo

# The instrument: paced like the real line.
"$sim" --speed 200000 --homing-ms 500 --link "$dir/ttyUSB0" >"$dir/sim.out" 2>"$dir/sim.log" &
pids="$pids $!"
wait_for "$dir/ttyUSB0"

"$check" sequence "$dir/ttyUSB0" >"$dir/direct.txt" || fail "the direct run failed: $(cat "$dir/direct.txt")"
direct_latency=$("$check" latency "$dir/ttyUSB0") || fail "no direct round trip"

# The documented configuration, with the simulated device for the port, and a
# port that the system picks, read back once ser2net listens.
sed -e "s|/dev/ttyUSB0|$dir/ttyUSB0|" -e 's|tcp,127.0.0.1,[0-9]*|tcp,127.0.0.1,0|' "$config" >"$dir/ser2net.yaml"
grep -q "max-connections: 1" "$dir/ser2net.yaml" || fail "the configuration allows more than one user"
ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.log" 2>&1 &
pids="$pids $!"
port=""
n=0
while [ -z "$port" ]; do
    n=$((n + 1))
    [ $n -gt 100 ] && fail "ser2net does not listen"
    sleep 0.1
    port=$(ss -ltnH | awk '{print $4}' | sed -n 's/^127\.0\.0\.1:\([0-9]*\)$/\1/p' | head -n 1)
done
ss -ltnH | grep -q "0.0.0.0:$port\|\*:$port\|$outside:$port" && fail "ser2net listens beyond loopback"

# The measuring machine's side: a pseudo-terminal that the library opens.
socat pty,link="$dir/client",rawer,ignoreeof "tcp:127.0.0.1:$port" 2>"$dir/socat.log" &
pids="$pids $!"
wait_for "$dir/client"

"$check" sequence "$dir/client" >"$dir/network.txt" || fail "the run over the network failed: $(cat "$dir/network.txt")"
diff -u "$dir/direct.txt" "$dir/network.txt" || fail "the results over the network differ"
network_latency=$("$check" latency "$dir/client") || fail "no round trip over the network"

# One user at a time: a second client is turned away while socat has the line.
second=$(socat -T 2 -u "tcp:127.0.0.1:$port" - 2>&1 </dev/null || true)
case "$second" in
    *"Port already in use"*) ;;
    *) fail "a second client was let in: $second" ;;
esac

# From the lab network: refused. The address is live, though: a listener on
# every address (which the configuration must not have) is reached on it.
refused=$(socat -u /dev/null "tcp:$outside:$port" 2>&1 || true)
case "$refused" in
    *"Connection refused"*) ;;
    *) fail "a connection to $outside:$port was not refused: $refused" ;;
esac
other=$((port + 1))
socat -u "tcp-listen:$other,bind=0.0.0.0,reuseaddr" /dev/null 2>"$dir/listener.log" &
pids="$pids $!"
n=0
until ss -ltnH | grep -q ":$other "; do
    n=$((n + 1))
    [ $n -gt 100 ] && fail "the control listener does not listen"
    sleep 0.1
done
socat -u /dev/null "tcp:$outside:$other" 2>"$dir/control.log" || fail "the outside address cannot be reached at all"

cat "$dir/network.txt"
set -- $direct_latency
direct_median=$1 direct_max=$2
set -- $network_latency
echo "latency: a query and its reply (1POS, median of 40): ${direct_median} us directly," \
     "${1} us through ser2net and socat over loopback, added $(( $1 - direct_median )) us" \
     "(largest ${direct_max} and ${2} us)"
echo "PASS: over ser2net and socat the typical sequence gives the same results as directly"
