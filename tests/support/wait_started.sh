# Sourced by the test scripts that start a server in the background (the
# simulator, the tap) and must know it is serving before they go on.
#
# wait_started PID OUTPUT ERRORS [LINK]: waits up to 10 s until the program
# PID has written its first line to OUTPUT (the device path it serves) and,
# when given, the symbolic link LINK exists. Answers 1, with the program's
# errors shown, when it ended first or did not get there in time.
wait_started() {
    started_pid=$1 started_out=$2 started_err=$3 started_link=${4:-}
    started_tries=0
    until [ -s "$started_out" ] && { [ -z "$started_link" ] || [ -L "$started_link" ]; }; do
        started_tries=$((started_tries + 1))
        if [ $started_tries -gt 100 ] || ! kill -0 "$started_pid" 2>/dev/null; then
            cat "$started_err" >&2
            return 1
        fi
        sleep 0.1
    done
}
