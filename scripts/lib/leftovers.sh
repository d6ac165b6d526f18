# shellcheck shell=bash
# Shared by the test scripts (source it): a mark that every process of a test run carries in
# its environment, and the check at the end of the run that none of them is still alive.
#
#   kestrune_mark_run        exports KESTRUNE_TEST_RUN, a mark of this run alone (a run that
#                            another run started keeps the outer mark)
#   kestrune_leftovers       prints "PID COMMAND" for each live process that carries the mark
#   kestrune_check_leftovers waits a few seconds for such processes to end; those still alive
#                            then are listed, killed, and the check fails

kestrune_mark_run() {
    if [[ -z ${KESTRUNE_TEST_RUN:-} ]]; then
        KESTRUNE_TEST_RUN="$(date +%s)-$$-$RANDOM"
        export KESTRUNE_TEST_RUN
    fi
}

kestrune_leftovers() {
    local mark="KESTRUNE_TEST_RUN=$KESTRUNE_TEST_RUN" proc entry words
    for proc in /proc/[0-9]*; do
        # Only builtins read the table, so that nothing the check starts is found by it.
        while IFS= read -r -d '' entry; do
            [[ $entry == "$mark" ]] || continue
            words=()
            while IFS= read -r -d '' entry; do
                words+=("$entry")
            done 2>/dev/null <"$proc/cmdline" || true
            echo "${proc#/proc/} ${words[*]}"
            break
        done 2>/dev/null <"$proc/environ" || true
    done
}

kestrune_check_leftovers() {
    # The commands of the check itself (sleep) do not carry the mark; this shell never did:
    # the system shows the environment a process started with.
    export -n KESTRUNE_TEST_RUN
    local left=""
    for _ in $(seq 50); do
        left=$(kestrune_leftovers)
        [[ -z $left ]] && return 0
        sleep 0.1
    done
    echo "== FAILED: processes of this test run are still alive after it:" >&2
    echo "$left" >&2
    local pid
    while read -r pid _; do
        kill -KILL "$pid" 2>/dev/null || true
    done <<<"$left"
    return 1
}
