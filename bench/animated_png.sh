#!/usr/bin/env bash
# An animated PNG of 250 frames (480x270, 25 a second, 10 s) converted to GIF and to MP4 with
# `quorvenda-dev run convert.image.<ext>` against FFmpeg's own conversion of it; median of 3 per
# side.
# Usage: bench/animated_png.sh, from the repository with build/ built.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
dev="$root/build/quorvenda-dev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/home/quorvenda" "$work/cache" "$work/peer"
ffmpeg -v error -f lavfi -i testsrc2=size=480x270:rate=25:duration=10 -plays 0 -f apng "$work/in/anim.png"

clean() { rm -f "$work"/in/anim.gif "$work"/in/anim.mp4 "$work"/peer/*; }
ours() {
    clean
    seconds env XDG_CONFIG_HOME="$work/home" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=offscreen \
        "$dev" run "convert.image.$1" "$work/in/anim.png"
    [ -s "$work/in/anim.$1" ] || echo "no $1 written" >&2
}
peer() {
    clean
    if [ "$1" = gif ]; then
        seconds ffmpeg -v error -i "$work/in/anim.png" "$work/peer/anim.gif"
    else
        seconds ffmpeg -v error -i "$work/in/anim.png" -c:v libx264 -pix_fmt yuv420p "$work/peer/anim.mp4"
    fi
}
for target in gif mp4; do
    o=$(for i in 1 2 3; do ours $target; done | median)
    p=$(for i in 1 2 3; do peer $target; done | median)
    row "250-frame 480x270 APNG to ${target^^}" "$o" "$p" 1.5 " s" "ffmpeg"
done

