#!/usr/bin/env bash
# What starting costs, median of 15 (of 5 for whole runs):
# 1. an empty program linked as the worker is (bench_empty_like_worker): the dynamic linker's
#    share of every worker start (limit 0.1 s);
# 2. quorvenda-worker answering its first ping: loaded, the catalogue built, listening (limit 0.1 s);
# 3. a tiny picture (16x16 JPEG to PNG) through the driver, `quorvenda-dev run`, against
#    `vips copy` on the same file, alternating, median of 11: the fixed cost of one job (limit 1.3x),
#    in wall time and in processor time (perf's task-clock over every process of a side, which a
#    busy machine moves far less).
# Usage: bench/worker_start.sh, from the repository with build/ built (DEV=another
# quorvenda-dev runs the tiny job through that build).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
dev=${DEV:-$build/quorvenda-dev}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/quorvenda" "$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=offscreen

empty=$(for i in $(seq 15); do seconds "$build/bench/bench_empty_like_worker"; done | median)
bare=$(for i in $(seq 15); do seconds /bin/true; done | median)
bound "an empty program linked as the worker starts" "$(printf '%.3f' "$empty")" 0.1 " s" "/bin/true $(printf '%.3f' "$bare") s"
echo "libraries the worker loads: $(ldd "$build/quorvenda-worker" | wc -l), the driver: $(ldd "$build/quorvenda-dev" | wc -l)" >&2
# The dynamic linker's lookups at a start, and the instructions they take where valgrind is there.
lookups=$(LD_DEBUG=statistics "$build/bench/bench_empty_like_worker" 2>&1 | awk '/final number of relocations:/ { print $NF; exit }')
echo "symbol relocations at a worker's start: ${lookups:-?}" >&2
if command -v valgrind >/dev/null; then
    echo "instructions of an empty program linked as the worker is: $(valgrind --tool=lackey --basic-counts=yes \
        "$build/bench/bench_empty_like_worker" 2>&1 | awk '/guest instrs:/ { print $NF }')" >&2
fi

ping=$(/usr/bin/python3 - "$build/quorvenda-worker" <<'PY'
import json, os, statistics, struct, subprocess, sys, time
times = []
for _ in range(15):
    start = time.perf_counter()
    worker = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    body = json.dumps({"type": "ping"}).encode()
    worker.stdin.write(struct.pack(">I", len(body)) + body)
    worker.stdin.flush()
    size = struct.unpack(">I", worker.stdout.read(4))[0]
    worker.stdout.read(size)
    times.append(time.perf_counter() - start)
    worker.stdin.close()
    worker.wait()
print(f"{statistics.median(times):.3f}")
PY
)
bound "a worker answers its first ping" "$ping" 0.1 " s"

vips black "$work/tiny.v" 16 16 --bands 3
vips copy "$work/tiny.v" "$work/tiny.jpg"
# Alternating, median of 11: the load of a shared machine moves between rounds. The peer runs
# twice: as a shell runs it, and at the priority our workers run at (batch scheduling, the
# lowest best-effort I/O level), as the media benchmarks run theirs.
background() { chrt -b 0 ionice -c 2 -n 7 "$@"; }
ours_runs=() peer_runs=() background_runs=()
for i in $(seq 11); do
    rm -f "$work/tiny.png"
    ours_runs+=("$(timed "$dev" run convert.image.png "$work/tiny.jpg")")
    rm -f "$work/peer.png"
    peer_runs+=("$(timed vips copy "$work/tiny.jpg" "$work/peer.png")")
    rm -f "$work/peer.png"
    background_runs+=("$(seconds background vips copy "$work/tiny.jpg" "$work/peer.png")")
done
ours=$(printf '%s\n' "${ours_runs[@]}" | cut -d' ' -f1 | median)
peer=$(printf '%s\n' "${peer_runs[@]}" | cut -d' ' -f1 | median)
behind=$(printf '%s\n' "${background_runs[@]}" | median)
echo "tiny picture: load $(cut -d' ' -f1 /proc/loadavg)" >&2
row "a 16x16 JPEG to PNG through the driver" "$(printf '%.3f' "$ours")" "$(printf '%.3f' "$peer")" 1.3 " s" "vips copy"
row "a 16x16 JPEG to PNG through the driver, the peer at the workers' priority" "$(printf '%.3f' "$ours")" "$(printf '%.3f' "$behind")" 2 " s" "vips copy"
ours_cpu=$(printf '%s\n' "${ours_runs[@]}" | cut -d' ' -f2 | grep . | median)
peer_cpu=$(printf '%s\n' "${peer_runs[@]}" | cut -d' ' -f2 | grep . | median)
if [ -n "$ours_cpu" ] && [ -n "$peer_cpu" ]; then
    row "a 16x16 JPEG to PNG through the driver, processor time of every process" "$(printf '%.3f' "$ours_cpu")" \
        "$(printf '%.3f' "$peer_cpu")" 1.3 " s" "vips copy"
fi
