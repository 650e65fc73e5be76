# RSS growth of a soak run: reads a CSV whose first two columns are seconds and RSS in KiB (a
# header line first) and prints the RSS at the end of the warm-up (-v warm=SECONDS) and at the
# end, the growth in between, the peak and a least-squares trend over the samples after warm-up;
# for runs of 20 minutes or more also the curve: mean, lowest and highest RSS of every 10 minutes.
NR == 1 { next }
$1 > 0 { b = int(($1 - 1) / 600); bn[b]++; bs[b] += $2; if (!(b in bmin) || $2 < bmin[b]) bmin[b] = $2; if ($2 > bmax[b]) bmax[b] = $2; if (b > nb) nb = b }
!base && $1 >= warm { base = $2; bt = $1 }
{ last = $2; lt = $1; if ($2 > max) max = $2 }
base && $1 >= warm { n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2 }
END {
  if (!base) { print "too short: no sample after the first " warm " s"; exit }
  slope = (n > 1 && n * sxx - sx * sx > 0) ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0
  printf "RSS at %d s: %.1f MiB; at %d s: %.1f MiB; growth after the first %d s: %+.1f MiB (goal < 5); peak %.1f MiB; trend %+.1f MiB/h\n",
    bt, base / 1024, lt, last / 1024, warm, (last - base) / 1024, max / 1024, slope * 3600 / 1024
  if (lt < 1200) exit
  print "RSS of every 10 minutes (MiB), mean / lowest / highest:"
  for (i = 0; i <= nb; i++)
    if (bn[i]) printf "  minutes %3d-%3d: %6.1f / %6.1f / %6.1f\n", i * 10, i * 10 + 10, bs[i] / bn[i] / 1024, bmin[i] / 1024, bmax[i] / 1024
}
