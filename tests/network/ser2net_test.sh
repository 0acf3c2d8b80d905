#!/bin/sh
# The instrument over the network, as docs/ser2net.yaml and docs/debugging.md set it
# up: the simulated controller served by ser2net on the loopback interface of
# the instrument's machine, an SSH port forward (ssh -N -L) from the measuring
# machine to that port, socat's pseudo-terminal on the forward, and the
# library's typical sequence giving what it gives on the controller's own
# line. On the way: the same through socat alone on the instrument's machine
# (the hop without SSH, for the latency of each part); the added latency,
# measured and shown; a second client turned away (max-connections: 1), on
# the machine itself and through the forward; a client whose key is not
# authorised turned away by sshd; and on the machine's outside address, sshd
# reached but ser2net refused.
#
# It runs in a network namespace of its own, where the outside address
# (192.0.2.1, a documentation address) exists only inside; so no port is
# shared with another test or with the machine, and nothing leaves it. Both
# machines are this one namespace: sshd listens on the outside address, as on
# the lab network, and ser2net on loopback, as docs/ser2net.yaml has it.
#
# sshd is Debian's OpenSSH server with a configuration of its own (no system
# configuration, no PAM, public keys only, only the test's client key
# authorised; host and client keys made here by ssh-keygen), on a port picked
# at run time (sshd takes no port 0). It does not run as root: run as uid 0,
# sshd's privilege separation wants /run/sshd, chroots into it and drops its
# pre-authentication child to the sshd account with setgroups and setuid; in
# the test's user namespace setgroups is denied and that account is not
# mapped, so the child dies on the first connection. Run as any other user,
# sshd skips that step and lets in only that user. So it runs in a user
# namespace nested in the test's, sharing the test's network namespace, where
# the test's uid 0 is the account that runs the test; or "nobody" when that is
# root (in CI), since root is what sshd must not be. (Not "nobody" for every
# account: without read access to /etc/shadow, the system's name service may
# answer for nobody with a locked password, and sshd lets no locked account
# in.) StrictModes is off: the key files lie in a temporary directory under
# /tmp, which is writable by all.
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
# An absolute path: sshd runs itself anew for each connection.
sshd=$(command -v sshd || echo /usr/sbin/sshd)
# The account that runs the test, which the namespace maps to its uid 0.
account=$(awk '$1 == 0 { print $2 }' /proc/self/uid_map)
if [ "$account" -eq 0 ]; then
    login=nobody
else
    login=$(getent passwd "$account" | cut -d : -f 1)
    [ -n "$login" ] || { echo "FAIL: uid $account has no account for sshd to let in" >&2; exit 1; }
fi

dir=$(mktemp -d)
# The newest first, so that a client goes before its server.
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
# Waits up to 10 s for a listener on ADDRESS:PORT.
wait_listening() {
    n=0
    until ss -ltnH | awk '{print $4}' | grep -qx "$1"; do
        n=$((n + 1))
        [ $n -gt 100 ] && fail "nothing listens on $1"
        sleep 0.1
    done
}
# A port from FIRST upwards on which nothing listens. Only this test's own
# programs listen in its namespace, so the port stays free until one of them
# takes it.
free_port() {
    p=$1
    while ss -ltnH | awk '{print $4}' | grep -q ":$p\$"; do
        p=$((p + 1))
        [ $p -gt 65535 ] && p=1024
    done
    echo "$p"
}

ip link set lo up
# The instrument machine's address on the lab network. (An address on lo also
# lets the name lookup find IPv4 configured, which it does not count for
# loopback addresses.)
ip addr add "$outside/24" dev lo

# The instrument: paced like the real line.
"$sim" --speed 200000 --homing-ms 500 --link "$dir/ttyUSB0" >"$dir/sim.out" 2>"$dir/sim.log" &
pids="$! $pids"
wait_for "$dir/ttyUSB0"

"$check" sequence "$dir/ttyUSB0" >"$dir/direct.txt" || fail "the direct run failed: $(cat "$dir/direct.txt")"
direct_latency=$("$check" latency "$dir/ttyUSB0") || fail "no direct round trip"

# The documented configuration, with the simulated device for the port, and a
# port that the system picks, read back once ser2net listens.
sed -e "s|/dev/ttyUSB0|$dir/ttyUSB0|" -e 's|tcp,127.0.0.1,[0-9]*|tcp,127.0.0.1,0|' "$config" >"$dir/ser2net.yaml"
grep -q "max-connections: 1" "$dir/ser2net.yaml" || fail "the configuration allows more than one user"
ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.log" 2>&1 &
pids="$! $pids"
port=""
n=0
while [ -z "$port" ]; do
    n=$((n + 1))
    [ $n -gt 100 ] && fail "ser2net does not listen"
    sleep 0.1
    port=$(ss -ltnH | awk '{print $4}' | sed -n 's/^127\.0\.0\.1:\([0-9]*\)$/\1/p' | head -n 1)
done
ss -ltnH | grep -q "0.0.0.0:$port\|\*:$port\|$outside:$port" && fail "ser2net listens beyond loopback"

# socat alone, on the instrument's machine: a pseudo-terminal that the library
# opens, on ser2net's port.
socat pty,link="$dir/client",rawer,ignoreeof "tcp:127.0.0.1:$port" 2>"$dir/socat.log" &
local_socat=$!
pids="$local_socat $pids"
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
# A second socat, as a user would start it, is turned away the same way: it
# ends, and its link goes with it, so that a program which opens the link
# finds no such device.
socat pty,link="$dir/second",rawer,ignoreeof "tcp:127.0.0.1:$port" 2>"$dir/second-socat.log" &
second_socat=$!
n=0
while kill -0 "$second_socat" 2>/dev/null; do
    n=$((n + 1))
    [ $n -gt 100 ] && fail "a second socat stays up while another client holds ser2net's connection"
    sleep 0.1
done
[ ! -e "$dir/second" ] || fail "the second socat left its link $dir/second behind"

# That client leaves; ser2net is free once its connection is gone.
kill "$local_socat"
wait "$local_socat" 2>/dev/null || true
n=0
while [ -n "$(ss -tnH state established "( sport = :$port )")" ]; do
    n=$((n + 1))
    [ $n -gt 100 ] && fail "ser2net keeps the connection of a client that left"
    sleep 0.1
done

# The SSH server on the instrument's machine, on its outside address, and the
# measuring machine's keys: its own identity, and the host key it trusts.
ssh_port=$(free_port $((port + 1)))
mkdir "$dir/ssh"
ssh-keygen -q -t ed25519 -N '' -C instrument-pc -f "$dir/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -C measuring-pc -f "$dir/ssh/client_key"
ssh-keygen -q -t ed25519 -N '' -C stranger -f "$dir/ssh/stranger_key"
cp "$dir/ssh/client_key.pub" "$dir/ssh/authorized_keys"
echo "[$outside]:$ssh_port $(cat "$dir/ssh/host_key.pub")" >"$dir/ssh/known_hosts"
cat >"$dir/ssh/sshd_config" <<CONFIG
ListenAddress $outside:$ssh_port
HostKey $dir/ssh/host_key
AuthorizedKeysFile $dir/ssh/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AllowUsers $login
AllowTcpForwarding local
X11Forwarding no
PidFile none
LogLevel VERBOSE
CONFIG
# The client's whole configuration: no system or user file, no agent.
cat >"$dir/ssh/ssh_config" <<CONFIG
Host instrument-pc stranger
    HostName $outside
    Port $ssh_port
    HostKeyAlias [$outside]:$ssh_port
    UserKnownHostsFile $dir/ssh/known_hosts
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    IdentitiesOnly yes
    IdentityAgent none
    BatchMode yes
    ExitOnForwardFailure yes
    ConnectTimeout 10
Host instrument-pc
    IdentityFile $dir/ssh/client_key
Host stranger
    IdentityFile $dir/ssh/stranger_key
CONFIG
as_login="unshare --user --map-user=$(id -u $login) --map-group=$(id -g $login)"
$as_login "$sshd" -t -f "$dir/ssh/sshd_config" 2>"$dir/sshd.log" || fail "sshd does not take its configuration"
# unshare runs sshd in its own place, so $! is sshd.
$as_login "$sshd" -D -e -f "$dir/ssh/sshd_config" </dev/null >"$dir/sshd.out" 2>"$dir/sshd.log" &
pids="$! $pids"
wait_listening "$outside:$ssh_port"

# The measuring machine: the forward and socat's pseudo-terminal on it, as
# docs/debugging.md has them.
forward_port=$(free_port $((ssh_port + 1)))
ssh -F "$dir/ssh/ssh_config" -N -L "$forward_port:127.0.0.1:$port" "$login@instrument-pc" </dev/null 2>"$dir/ssh.log" &
ssh_client=$!
pids="$ssh_client $pids"
wait_listening "127.0.0.1:$forward_port"
kill -0 "$ssh_client" 2>/dev/null || fail "ssh ended"
socat pty,link="$dir/remote",rawer,ignoreeof "tcp:127.0.0.1:$forward_port" 2>"$dir/socat-remote.log" &
pids="$! $pids"
wait_for "$dir/remote"

"$check" sequence "$dir/remote" >"$dir/ssh.txt" || fail "the run through SSH failed: $(cat "$dir/ssh.txt")"
diff -u "$dir/direct.txt" "$dir/ssh.txt" || fail "the results through SSH differ"
ssh_latency=$("$check" latency "$dir/remote") || fail "no round trip through SSH"
grep -q "Accepted publickey for $login" "$dir/sshd.log" || fail "sshd did not log the client in by its key"

# One user at a time through the forward too.
second=$(socat -T 2 -u "tcp:127.0.0.1:$forward_port" - 2>&1 </dev/null || true)
case "$second" in
    *"Port already in use"*) ;;
    *) fail "a second client through the forward was let in: $second" ;;
esac

# A key that is not authorised gets no forward.
stranger_port=$(free_port $((forward_port + 1)))
stranger=$(timeout 20 ssh -F "$dir/ssh/ssh_config" -N -L "$stranger_port:127.0.0.1:$port" "$login@stranger" 2>&1 </dev/null) &&
    fail "ssh with a key that is not authorised ended well"
case "$stranger" in
    *"Permission denied (publickey)"*) ;;
    *) fail "ssh with a key that is not authorised was not turned away by sshd: $stranger" ;;
esac

# From the lab network: ser2net refused, sshd reached (with the host key that
# the client trusts). The address is live, though: a listener on every
# address (which the configuration must not have) is reached on it.
refused=$(socat -u /dev/null "tcp:$outside:$port" 2>&1 || true)
case "$refused" in
    *"Connection refused"*) ;;
    *) fail "a connection to $outside:$port was not refused: $refused" ;;
esac
ssh-keyscan -T 5 -t ed25519 -p "$ssh_port" "$outside" >"$dir/scanned" 2>"$dir/keyscan.log" || true
[ "$(cut -d ' ' -f 2,3 "$dir/scanned")" = "$(cut -d ' ' -f 1,2 "$dir/ssh/host_key.pub")" ] ||
    fail "sshd is not reached on $outside:$ssh_port with its host key: $(cat "$dir/scanned")"
other=$(free_port $((stranger_port + 1)))
socat -u "tcp-listen:$other,bind=0.0.0.0,reuseaddr" /dev/null 2>"$dir/listener.log" &
pids="$! $pids"
wait_listening "0.0.0.0:$other"
socat -u /dev/null "tcp:$outside:$other" 2>"$dir/control.log" || fail "the outside address cannot be reached at all"

cat "$dir/ssh.txt"
set -- $direct_latency
direct_median=$1 direct_max=$2
set -- $network_latency
network_median=$1 network_max=$2
set -- $ssh_latency
echo "latency: a query and its reply (1POS, median of 40): ${direct_median} us directly," \
     "${network_median} us through ser2net and socat over loopback, added $(( network_median - direct_median )) us" \
     "(largest ${direct_max} and ${network_max} us)"
echo "latency: a query and its reply (1POS, median of 40): ${1} us through ser2net, an SSH port forward" \
     "and socat over loopback, added $(( $1 - direct_median )) us to directly, $(( $1 - network_median )) us" \
     "to ser2net and socat alone (largest ${2} us)"
echo "PASS: over ser2net, an SSH port forward and socat the typical sequence gives the same results as directly"
