#!/bin/sh
# Analysis of the symmetric three-bar truss (Schmit 1960; bar length 100 cm,
# load 2 kN/cm^2): reads a parameters file in the Dakota format and writes
# the three bar stresses and the weight, one labelled value per line.
#   truss.sh PARAMETERS RESULTS
set -eu
awk '
  NR == 1 { n = $1; next }
  NR <= n + 1 { v[$2] = $1 }
  END {
    a1 = v["A1"]; a2 = v["A2"]; s2 = sqrt(2); P = 2; L = 100
    den = s2 * a1 * a1 + 2 * a1 * a2
    printf "%.17g stress1\n", P * (s2 * a1 + a2) / den
    printf "%.17g stress2\n", P * a2 / den
    printf "%.17g stress3\n", P / (a1 + s2 * a2)
    printf "%.17g weight\n", (2 * s2 * a1 + a2) * L
  }' "$1" > "$2.tmp"
mv "$2.tmp" "$2"
