#!/bin/sh
# run-program.sh STATUS PATTERNS PROGRAM [ARGS...]: runs the program (10 s at most), and passes
# when it ends with exit status STATUS and its output (stdout and stderr) has a line matching
# each of PATTERNS (grep extended regular expressions, separated by "&"). A windowed program that opened its window would run into the
# time limit and fail.
expected=$1
pattern=$2
shift 2
output=$(timeout 10 "$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -ne "$expected" ]; then
    echo "run-program: exit status $status, expected $expected" >&2
    exit 1
fi
set -f
IFS='&'
for p in $pattern; do
    if ! printf '%s\n' "$output" | grep -Eq -- "$p"; then
        echo "run-program: no line of the output matches: $p" >&2
        exit 1
    fi
done
