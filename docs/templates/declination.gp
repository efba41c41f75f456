# Plot the declination table read from standard input as an SVG on
# standard output:  declination | gnuplot docs/declination.gp > docs/declination.svg
# Written by tests/make_documents.py from docs/templates/declination.gp:
# edit that file, not this one.
set terminal svg size 800,400 dynamic font "sans,12" background "white"
set title "Declination of the Sun over a {{days}}-day year"
set xlabel "day of the year"
set ylabel "declination (degrees)"
set xrange [{{first-day}}:{{last-day}}]
set yrange [-25:25]
set xtics ("{{first-day}}" {{first-day}}, "{{up-crossing-after}}" {{up-crossing-after}}, "{{highest-day}}" {{highest-day}}, "{{down-crossing-after}}" {{down-crossing-after}}, "{{lowest-day}}" {{lowest-day}})
set ytics ("-{{amplitude}}" -{{amplitude}}, "-10" -10, "0" 0, "10" 10, "{{amplitude}}" {{amplitude}})
set grid
set key off
plot "/dev/stdin" using 1:2 with lines linewidth 2 linecolor rgb "#c05000"
