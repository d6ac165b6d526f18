# shellcheck shell=bash
# Shared by the test scripts (source it): runs one command for each of several items, a few at
# a time.

# kestrune_parallel JOBS RESULTS COMMAND ITEM...: runs "COMMAND ITEM RESULTS/ITEM.result" for
# each item, at most JOBS at once. COMMAND writes what to show into its result file and fails
# for a failed item. Once all have ended, prints every result in the order of the items; fails
# when any item failed.
kestrune_parallel() {
    local jobs=$1 results=$2 command=$3 running=0 item status=0
    shift 3
    mkdir -p "$results"
    for item in "$@"; do
        rm -f "$results/$item.result" "$results/$item.failed"
        if ((running >= jobs)); then
            wait -n || true
            running=$((running - 1))
        fi
        { "$command" "$item" "$results/$item.result" || touch "$results/$item.failed"; } &
        running=$((running + 1))
    done
    wait
    for item in "$@"; do
        if [[ -e $results/$item.result ]]; then
            cat "$results/$item.result"
        else
            echo "$item: no result"
            status=1
        fi
        [[ -e $results/$item.failed ]] && status=1
    done
    return $status
}
