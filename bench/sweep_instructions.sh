#!/bin/sh
# Instructions per scenario-step of tarvel-sweep, counted by callgrind, for
# --lanes 1 and the default lanes: 32 scenarios that all reach the stop
# speed, less the same 32 of one step (the start, the checks and the rows),
# over the steps that makes. Then what a scenario costs besides its steps
# (making it, its check, its start and its row): the README's grid of 1296
# scenarios of one step, less its 4 surfaces alone, over the 1292 more.
set -eu
sweep=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT INT TERM HUP
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$folder/out" "$sweep" \
        --grid desired_slip=0.05:0.40:0.05 --grid surface=dry,wet \
        --grid initial_vehicle_speed=60,88 --stop-speed 15 --jobs 1 --max-steps "$@" \
        2>&1 >"$folder/rows.csv" | sed -n 's/.*Collected : //p'
}
collected() {
    valgrind --tool=callgrind --callgrind-out-file="$folder/out" "$sweep" "$@" \
        --max-steps 1 --jobs 1 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
for lanes in 1 default; do
    if [ "$lanes" = 1 ]; then set -- --lanes 1; else set --; fi
    one=$(instructions 1 "$@")
    many=$(instructions 100000 "$@")
    steps=$(awk -F, 'NR > 1 && $4 == "true" { s += $5 - 1 } END { print s }' "$folder/rows.csv")
    echo "instructions per scenario-step, lanes $lanes: $(((many - one) / steps)) (callgrind, $steps steps)"
    few=$(collected --grid surface=dry,wet,snow,ice "$@")
    grid=$(collected --grid desired_slip=0.05:0.40:0.01 --grid surface=dry,wet,snow,ice \
        --grid initial_vehicle_speed=40:120:10 "$@")
    echo "instructions per scenario of one step, lanes $lanes: $(((grid - few) / 1292)) (callgrind)"
done
