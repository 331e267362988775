#!/usr/bin/env bash
# The page tools on PDFs full of photos, each against qpdf in the same run:
#  1. turning a 1,000-page LibreOffice export holding 80 distinct 958x719 photos (a photo every
#     fifth page, made with ImageMagick, placed by python-docx, exported by `soffice`) by 90°,
#     against `qpdf --rotate=+90`;
#  2. splitting its first 202 pages (a file of their own, cut by qpdf) into pages, against
#     `qpdf --split-pages`;
#  3. splitting the whole export into its 1,000 pages, which share one dictionary of fonts and
#     photos as LibreOffice writes them: each part takes only what its page draws (checked
#     against the size of qpdf's parts), against `qpdf --split-pages`;
#  4. merging 20 PDFs of phone photos (three distinct 4032x3024 JPEGs each, one a page, made by
#     img2pdf as users make them; about 120 MB), against `qpdf --empty --pages`.
# Taking turns, median of 5 each, in wall time and in processor time (perf's task-clock over
# every process of a side, which a busy machine moves less); each result checked. qpdf runs
# three times: as a shell runs it, at the priority our workers run at (batch scheduling, the
# lowest best-effort I/O level), and followed by a sync of what it wrote (`sync` of the file, `sync -f` of a split's folder), as ours are synced before they
# count as finished.
# With BEFORE=path/to/another/quorvenda-dev that build runs in the same rounds, its medians in
# the log. INPUTS=folder keeps the inputs there and makes them only once (they take minutes).
# Usage: bench/pdf_photos.sh, from the repository with build/ built (QV_DEV=another
# quorvenda-dev measures that build instead).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
dev="${QV_DEV:-$root/build/quorvenda-dev}"
before=${BEFORE:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=${INPUTS:-$work/inputs}
mkdir -p "$inputs"

if [ ! -f "$inputs/book.pdf" ]; then
    mkdir -p "$inputs/photos"
    seq 80 | xargs -P "$(nproc)" -I{} convert -seed {} -size 958x719 plasma:fractal -quality 85 "$inputs/photos/photo{}.jpg"
    /usr/bin/python3 - "$work/book.docx" 1000 $(ls "$inputs"/photos/*.jpg | sort -V) <<'PY'
import sys
import docx
from docx.enum.text import WD_BREAK
from docx.shared import Inches, Pt
out, pages, photos = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
document = docx.Document()
document.styles["Normal"].font.size = Pt(10)
document.styles["Normal"].paragraph_format.space_after = Pt(0)
for n in range(pages):
    document.add_heading(f"Section {n + 1}", level=2)
    for k in range(10 if n % 5 == 0 else 30):
        document.add_paragraph(f"Page {n + 1}, line {k + 1}: quarterly figures, minutes and notes of the meeting.")
    if n % 5 == 0:
        document.add_picture(photos[(n // 5) % len(photos)], width=Inches(4.5))
    if n + 1 < pages:
        document.paragraphs[-1].add_run().add_break(WD_BREAK.PAGE)
document.save(out)
PY
    soffice -env:UserInstallation="file://$work/lo" --headless --convert-to pdf --outdir "$work" "$work/book.docx" >/dev/null 2>&1
    mv "$work/book.pdf" "$inputs/book.pdf"
fi
if [ ! -f "$inputs/phone/part20.pdf" ]; then
    mkdir -p "$inputs/phone"
    # Colour clouds under a fine grain, each photo of its own seeds: about 2 MB at quality 88.
    phone_photo() {
        local t="$1/t$2" i=$2
        mkdir -p "$t"
        for b in 0 1 2; do vips gaussnoise "$t/n$b.v" 504 378 --seed $((3 * i + b)) --sigma 50; done
        vips bandjoin "$t/n0.v $t/n1.v $t/n2.v" "$t/c.v"
        vips gaussblur "$t/c.v" "$t/b.v" 2.5
        vips resize "$t/b.v" "$t/r.v" 8 --kernel cubic
        vips gaussnoise "$t/g.v" 4032 3024 --seed $((i + 1000)) --sigma 4 --mean 0
        vips add "$t/r.v" "$t/g.v" "$t/s.v"
        vips cast "$t/s.v" "$t/u.v" uchar
        vips copy "$t/u.v" "$1/photo$i.jpg[Q=88]"
        rm -rf "$t"
    }
    export -f phone_photo
    seq 60 | xargs -P "$(nproc)" -I{} bash -c 'phone_photo "$0" {}' "$work"
    for i in $(seq 20); do
        img2pdf -o "$inputs/phone/part$(printf %02d "$i").pdf" \
            "$work/photo$((3 * i - 2)).jpg" "$work/photo$((3 * i - 1)).jpg" "$work/photo$((3 * i)).jpg"
    done
    rm -f "$work"/photo*.jpg
fi
if [ ! -f "$inputs/report.pdf" ]; then
    qpdf --empty --pages "$inputs/book.pdf" 1-202 -- "$inputs/report.pdf"
fi
phones=("$inputs"/phone/part*.pdf)
echo "inputs: book.pdf $(qpdf --show-npages "$inputs/book.pdf") pages with $(pdfimages -list "$inputs/book.pdf" | awk 'NR > 2 { print $11 }' | sort -u | wc -l) distinct pictures; report.pdf $(qpdf --show-npages "$inputs/report.pdf") pages; ${#phones[@]} phone-photo PDFs, $(du -cm "${phones[@]}" | tail -1 | cut -f1) MB" >&2

# Our driver's surroundings, given to perf as a command.
ours=(env HOME="$work/home" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=offscreen)
pages() { qpdf --show-npages "$1"; }
expect() { [ "$1" = "$2" ] || { echo "wrong result: $3 has $1 pages, not $2" >&2; exit 1; }; }
# An input in a folder of its own, linked where it can be (a symbolic link is refused as a
# file replaced after it was chosen).
place() { ln "$1" "$2/" 2>/dev/null || cp "$1" "$2/"; }
# A side's run of one tool: its wall and processor seconds appended to FILE. What the run before
# left for the disk to write (qpdf syncs nothing) is written first, so that no run waits for
# another's writing.
measure() { local file=$1; shift; sync; timed "$@" >> "$file"; }
# as_peer WRITTEN COMMAND...: the command as the peer $peer runs it, in cmd.
as_peer() {
    local written=$1
    shift
    case $peer in
    qpdf) cmd=("$@") ;;
    background) cmd=(chrt -b 0 ionice -c 2 -n 7 "$@") ;;
    synced) cmd=(bash -c '"${@:2}" && if [ -d "$1" ]; then sync -f "$1"; else sync "$1"; fi' synced "$written" "$@") ;;
    esac
}

sides=(ours)
[ -n "$before" ] && sides+=(before)
for i in 1 2 3 4 5; do
    for side in "${sides[@]}"; do
        program=$dev
        [ "$side" = before ] && program=$before
        # Each side in folders of its own, so that each result is named as the first one.
        rm -rf "$work/t" "$work/s" "$work/b" "$work/m" && mkdir -p "$work/t" "$work/s" "$work/b" "$work/m"
        place "$inputs/book.pdf" "$work/t"
        place "$inputs/book.pdf" "$work/b"
        place "$inputs/report.pdf" "$work/s"
        for p in "${phones[@]}"; do place "$p" "$work/m"; done
        measure "$work/t-$side" "${ours[@]}" "$program" run tool.pdf.rotate "$work/t/book.pdf"
        measure "$work/s-$side" "${ours[@]}" "$program" run tool.pdf.split "$work/s/report.pdf"
        measure "$work/b-$side" "${ours[@]}" "$program" run tool.pdf.split "$work/b/book.pdf"
        measure "$work/m-$side" "${ours[@]}" "$program" run tool.pdf.merge "$work"/m/part*.pdf
        expect "$(pages "$work"/t/book\ \(rotated\).pdf)" 1000 "the turn"
        expect "$(ls "$work"/s/report\ \(parts\)/ | wc -l)" 202 "the split"
        expect "$(ls "$work"/b/book\ \(parts\)/ | wc -l)" 1000 "the book's split"
        du -sk "$work"/b/book\ \(parts\) | cut -f1 > "$work/b-size-$side"
        expect "$(pages "$work"/m/part01\ \(merged\).pdf)" 60 "the merge"
    done
    for peer in qpdf background synced; do
        rm -rf "$work/qt.pdf" "$work/qs" "$work/qb" "$work/qm.pdf" && mkdir "$work/qs" "$work/qb"
        as_peer "$work/qt.pdf" qpdf --rotate=+90 "$inputs/book.pdf" "$work/qt.pdf"
        measure "$work/t-$peer" "${cmd[@]}"
        as_peer "$work/qs" qpdf --split-pages "$inputs/report.pdf" "$work/qs/page-%d.pdf"
        measure "$work/s-$peer" "${cmd[@]}"
        as_peer "$work/qb" qpdf --split-pages "$inputs/book.pdf" "$work/qb/page-%d.pdf"
        measure "$work/b-$peer" "${cmd[@]}"
        as_peer "$work/qm.pdf" qpdf --empty --pages "${phones[@]}" -- "$work/qm.pdf"
        measure "$work/m-$peer" "${cmd[@]}"
        expect "$(pages "$work/qt.pdf")" 1000 "qpdf's turn"
        expect "$(ls "$work/qs" | wc -l)" 202 "qpdf's split"
        expect "$(ls "$work/qb" | wc -l)" 1000 "qpdf's split of the book"
        du -sk "$work/qb" | cut -f1 > "$work/b-size-qpdf"
        expect "$(pages "$work/qm.pdf")" 60 "qpdf's merge"
    done
done
# The photos reach the merge as their own bytes.
cmp <(pdfimages -list "$work"/m/part01\ \(merged\).pdf | awk 'NR > 2 { print $4, $5, $9, $15 }') \
    <(pdfimages -list "$work/qm.pdf" | awk 'NR > 2 { print $4, $5, $9, $15 }') >&2 || { echo "the merge's pictures differ" >&2; exit 1; }
# Each of the book's parts holds what its page draws, as qpdf's do: not the book's every photo.
echo "the book's parts: ours $(cat "$work/b-size-ours") KB, qpdf's $(cat "$work/b-size-qpdf") KB" >&2
[ "$(cat "$work/b-size-ours")" -le $(( 2 * $(cat "$work/b-size-qpdf") )) ] || { echo "the book's parts hold more than their pages draw" >&2; exit 1; }
echo "load at the end: $(cut -d' ' -f1 /proc/loadavg)" >&2

wall() { cut -d' ' -f1 < "$1" | median; }
processor() { cut -d' ' -f2 < "$1" | grep . | median; }
report() {
    local key=$1 what=$2 limit=$3 peer=$4
    row "$what" "$(wall "$work/$key-ours")" "$(wall "$work/$key-qpdf")" "$limit" " s" "$peer"
    row "$what, the peer at the workers' priority" "$(wall "$work/$key-ours")" "$(wall "$work/$key-background")" \
        "$limit" " s" "$peer"
    row "$what, the peer's result synced to the disk as ours is" "$(wall "$work/$key-ours")" \
        "$(wall "$work/$key-synced")" "$limit" " s" "$peer"
    if [ -n "$(processor "$work/$key-ours")" ]; then
        row "$what, processor time of every process" "$(processor "$work/$key-ours")" "$(processor "$work/$key-qpdf")" \
            "$limit" " s" "$peer"
    fi
    if [ -n "$before" ]; then
        echo "before ($before): $what $(wall "$work/$key-before") s wall, $(processor "$work/$key-before") s processor" >&2
    fi
}
report t "turn a 1,000-page LibreOffice export holding 80 distinct 958x719 photos by 90°" 1.3 "qpdf --rotate"
report s "split its first 202 pages into pages" 1.3 "qpdf --split-pages"
report b "split the whole export into its 1,000 pages, which share their photos' dictionary" 1.3 "qpdf --split-pages"
report m "merge 20 PDFs of phone photos (60 pages of 12 MP JPEGs)" 1.2 "qpdf --empty --pages"
