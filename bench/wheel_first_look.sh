#!/usr/bin/env bash
# The wheel's first view after the drag watcher, without X (bench_wheel_first_look): dragged URLs
# to the convert wheel's content, read as one file of each kind (ours) against a FileInfo per
# file (peer), median of 9, for 1, 1,000 and 10,000 photos. No limit of its own: it is the part
# of bench/wheel_open.sh's figure that grows with the files.
# Then the first look at files whose names tell nothing (text, JPEG, PDF and MP3 bytes in turn,
# no extension), as the application takes a drop of them (`quorvenda-dev wheel convert`: the
# look ahead in workers, then each file): wall seconds, median of 3, and the processes started
# (strace's forks), for 256 and 2,000 files.
# Usage: bench/wheel_first_look.sh [DEV], from the repository with build/ built; DEV is the
# driver to time (build/quorvenda-dev).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
dev=${1:-$root/build/quorvenda-dev}
QT_QPA_PLATFORM=offscreen "$root/build/bench/bench_wheel_first_look" --benchmark_repetitions=9 \
    --benchmark_format=json 2>/dev/null | /usr/bin/python3 -c '
import json, sys
medians = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        road, files = b["run_name"].split("/")[:2]
        medians[(road, int(files))] = b["real_time"]
for files in (1, 1000, 10000):
    ours, peer = medians[("byKinds", files)], medians[("byFiles", files)]
    print(f"| wheel content from {files} dragged names | {ours:.3f} ms | per file {peer:.3f} ms | {ours / peer:.2f} | - | - |")'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src" "$work/home"
printf 'Some notes\nfor the first look.\n' > "$src/0"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:duration=1 -frames:v 1 "$src/1.jpg" && mv "$src/1.jpg" "$src/1"
img2pdf "$src/1" -o "$src/2"
ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 -c:a libmp3lame -f mp3 "$src/3"
for files in 256 2000; do
    dir=$work/files$files
    mkdir -p "$dir"
    for i in $(seq 1 "$files"); do cp "$src/$((i % 4))" "$dir/file$i"; done
    look() { XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache QT_QPA_PLATFORM=offscreen \
        timeout 300 "$dev" wheel convert "$dir"/file*; }
    wall=$(for _ in 1 2 3; do seconds look; done | median)
    strace -f -qq -e trace=clone,clone3,fork,vfork -o "$work/forks" \
        env XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache QT_QPA_PLATFORM=offscreen \
        timeout 300 "$dev" wheel convert "$dir"/file* >/dev/null 2>&1 || true
    processes=$(grep -v CLONE_THREAD "$work/forks" | grep -c -E '= [0-9]+$' || true)
    echo "| first look at $files files whose names tell nothing | $(shown "$wall") s, $processes processes | - | - | 2 s | - |"
done
