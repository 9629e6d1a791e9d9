#!/usr/bin/env bash
# Plots one run of the logger's data in physical units: piston position
# (with gaps where the PTO box gave no reply), rectified voltage, target and
# rectified current, rectified power, controller and latching state over
# time. The data drawn stay beside the picture as <out>.csv.
# Usage: scripts/plot-run.sh <run directory> <out.png>
# Installs gnuplot (gnuplot-nox) if it is missing and builds logdump if
# LOGDUMP does not name one.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "Usage: $0 <run directory> <out.png>" >&2
    exit 2
fi
run=$1
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -d "$run" ]; then
    echo "plot-run: $run is not a directory" >&2
    exit 2
fi
command -v gnuplot >/dev/null || "$root/scripts/install-deps.sh" gnuplot-nox
if [ -z "${LOGDUMP:-}" ]; then
    LOGDUMP=$root/build/release/tools/logdump
    if [ ! -x "$LOGDUMP" ]; then
        (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target logdump >/dev/null)
    fi
fi

csv=${out%.png}.csv
status=0
columns=time,piston,rectified_voltage,target_current,rectified_current,rectified_power,controller,latching_state
"$LOGDUMP" --columns "$columns" "$run" >"$csv" 2>/dev/null || status=$?
# Status 1: the run has faults (reported above), yet its records can be shown.
if [ "$status" -gt 1 ]; then
    exit "$status"
fi
records=$(($(wc -l <"$csv") - 1))
if [ "$records" -lt 1 ]; then
    echo "plot-run: $run holds no records" >&2
    exit 1
fi

gnuplot <<GNUPLOT
set terminal pngcairo size 1400,1000 font ",10"
set output "$out"
set datafile separator ","
set key autotitle columnhead top right
set xdata time
set timefmt "%Y-%m-%dT%H:%M:%SZ"
set format x "%H:%M:%S"
set grid
set lmargin 10
set multiplot layout 5,1 title "$(basename "$run"): $records records"
# An empty cell (no PTO reply) is no value: the line breaks there.
set ylabel "piston (in)"
plot "$csv" using 1:(valid(2) ? \$2 : NaN) with lines lw 1.5 title "piston (gaps: no PTO reply)"
set ylabel "volts"
plot "$csv" using 1:3 with lines lw 1.5
set ylabel "amperes"
plot "$csv" using 1:4 with lines lw 1.5, "" using 1:5 with lines lw 1
set ylabel "watts"
plot "$csv" using 1:6 with lines lw 1 title "rectified power (V × I)"
set ylabel "state"
set yrange [-0.5:3.5]
set ytics ("0" 0, "1" 1, "2" 2, "3" 3)
set xlabel "time (UTC)"
set key top left
plot "$csv" using 1:7 with steps lw 2 title "controller: 1 resistive, 2 gain-scheduled, 3 latching", \\
     "" using 1:8 with steps lw 1 title "latching state: 0 not latching, 1 normal, 2 latched, 3 loiter"
unset multiplot
GNUPLOT
echo "plot-run: $out ($records records from $run)"
