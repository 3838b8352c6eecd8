#!/usr/bin/env bash
# `xcbm photo-take --dir` of N camera pictures (640 × 480 JPEG) beside shell loops over the same
# files, interleaved, P passes, medians. The anchor decodes and crops as the program does:
# `djpeg -scale 1/2 | pamcut | cjpeg -quality 80` of each picture (decoded at half size, the crop
# frame of the default centre, 168 × 240), with a sync of the file and its folder after each, as
# the photo-take syncs each photo. Two more loops of `cjpeg -quality 80` over the ready crops (168 ×
# 240 PPM) show the compression alone, synced per file and once at the end. Needs djpeg and cjpeg
# (libjpeg-turbo-progs) and pamcut (netpbm).
#   bench/photo_dir.sh [BUILD_DIR] [N] [PASSES]      e.g. bench/photo_dir.sh build 1000 5
set -euo pipefail
build=${1:-build}
n=${2:-1000}
passes=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_photo_pictures" "$work" "$n"
mkdir -p "$work/home"
"$build/xcbm" --home "$work/home" compact >/dev/null

ours() {
    rm -rf "$work/home/photo"
    "$build/xcbm" --home "$work/home" photo-take --dir "$work/pictures" >/dev/null
}
# The frame around the default centre (319, 239) at half scale: 168 × 240 from (75, 0) of 320 × 240.
anchor() {
    rm -rf "$work/out" && mkdir "$work/out"
    for f in "$work"/pictures/*.jpg; do
        o="$work/out/$(basename "$f")"
        djpeg -scale 1/2 "$f" | pamcut -left 75 -top 0 -width 168 -height 240 | cjpeg -quality 80 -outfile "$o"
        sync "$o" "$work/out"
    done
}
loop_synced() {
    rm -rf "$work/out" && mkdir "$work/out"
    for f in "$work"/crops/*.ppm; do
        o="$work/out/$(basename "$f" .ppm).jpg"
        cjpeg -quality 80 -outfile "$o" "$f"
        sync "$o" "$work/out"
    done
}
loop_once() {
    rm -rf "$work/out" && mkdir "$work/out"
    for f in "$work"/crops/*.ppm; do
        cjpeg -quality 80 -outfile "$work/out/$(basename "$f" .ppm).jpg" "$f"
    done
    sync "$work"/out/*.jpg "$work/out"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for _ in $(seq "$passes"); do
    for k in ours anchor loop_synced loop_once; do
        t0=$EPOCHREALTIME
        $k
        t1=$EPOCHREALTIME
        awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}' >>"$work/t.$k"
    done
done
[ "$(ls "$work/home/photo" | wc -l)" -eq "$n" ] || echo "photo-take wrote $(ls "$work/home/photo" | wc -l) photos, not $n"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $n pictures, $passes passes"
o=$(median <"$work/t.ours")
for k in ours anchor loop_synced loop_once; do
    m=$(median <"$work/t.$k")
    printf '%-12s %8.3f s   photo-take / this %5.2f\n' "$k" "$m" "$(awk -v o="$o" -v m="$m" 'BEGIN {print o / m}')"
done
