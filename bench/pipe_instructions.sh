#!/bin/sh
# Instructions a line of a program into head -n 300000, counted by
# callgrind over the whole process: all it counts over the 300000 lines
# (the lines the program writes ahead into the pipe and its buffer before
# head leaves, some 4% more, are in the count), and what a line costs on
# its own, the count for 600000 lines less the count for 300000, over 300000.
#
#   pipe_instructions.sh PROGRAM...
set -eu
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT INT TERM HUP
collected() {
    valgrind --tool=callgrind --callgrind-out-file="$folder/out" "$1" 2>"$folder/log" |
        head -n "$2" >/dev/null
    sed -n 's/.*Collected : //p' "$folder/log"
}
for program in "$@"; do
    short=$(collected "$program" 300000)
    long=$(collected "$program" 600000)
    awk -v name="$(basename "$program")" -v short="$short" -v long="$long" 'BEGIN {
        printf "%-22s %.1f instructions a line, head -n 300000 (callgrind, whole process); %.1f each further line\n",
            name, short / 300000, (long - short) / 300000 }'
done
