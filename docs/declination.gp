# Plot the declination table read from standard input as an SVG on
# standard output:  declination | gnuplot docs/declination.gp > docs/declination.svg
# Written by tests/make_documents.py from docs/templates/declination.gp:
# edit that file, not this one.
set terminal svg size 800,400 dynamic font "sans,12" background "white"
set title "Declination of the Sun over a 365-day year"
set xlabel "day of the year"
set ylabel "declination (degrees)"
set xrange [1:365]
set yrange [-25:25]
set xtics ("1" 1, "82" 82, "172" 172, "264" 264, "355" 355)
set ytics ("-23.45" -23.45, "-10" -10, "0" 0, "10" 10, "23.45" 23.45)
set grid
set key off
plot "/dev/stdin" using 1:2 with lines linewidth 2 linecolor rgb "#c05000"
