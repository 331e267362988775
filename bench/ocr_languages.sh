#!/usr/bin/env bash
# OCR of one scanned 300-dpi page in English, French, Russian and Chinese: `quorvenda-dev run
# tool.pdf.ocr`, which finds the page's language itself, against `tesseract -l LANG` told the
# language, on the same page picture with OMP_THREAD_LIMIT=1; processor time of each (the median
# of three runs of ours), and how many of the page's words each reads right (Chinese: characters).
# Usage: bench/ocr_languages.sh, from the repository with build/ built and the languages' data
# installed (scripts/install-deps.sh).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
dev="$root/build/quorvenda-dev"
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT; echo "work: $work"
for tool in tesseract convert pdftotext python3 bc perf; do
    command -v "$tool" >/dev/null || { echo "$tool is needed for the comparison"; exit 1; }
done

cat > "$work/eng.txt" <<'TXT'
The committee met on Tuesday morning to discuss the budget for next year.
Several members asked whether the new library would open before the summer.
The river flooded the lower fields twice during the wet season last spring.
Our neighbours planted apple trees along the fence behind their garden.
The train to the coast leaves the central station every hour after nine.
She wrote a long letter to her brother who lives abroad with his family.
TXT
cat > "$work/fra.txt" <<'TXT'
Le comité s'est réuni mardi matin pour discuter du budget de l'année prochaine.
Plusieurs membres ont demandé si la nouvelle bibliothèque ouvrirait avant l'été.
La rivière a inondé les champs à côté du village deux fois au printemps dernier.
Nos voisins ont planté des pommiers le long de la clôture derrière leur jardin.
Le train pour la côte quitte la gare centrale chaque heure après neuf heures.
Elle a écrit une longue lettre à son frère qui vit à l'étranger avec sa famille.
TXT
cat > "$work/rus.txt" <<'TXT'
Комитет собрался во вторник утром, чтобы обсудить бюджет на следующий год.
Несколько членов спросили, откроется ли новая библиотека до начала лета.
Прошлой весной река дважды затопила нижние поля во время сезона дождей.
Наши соседи посадили яблони вдоль забора за своим садом у дороги.
Поезд к побережью отправляется с центрального вокзала каждый час после девяти.
Она написала длинное письмо брату, который живёт за границей со своей семьёй.
TXT
cat > "$work/chi_sim.txt" <<'TXT'
委员会星期二上午开会讨论明年的预算。
几位成员问新图书馆是否会在夏天之前开放。
去年春天雨季期间河水两次淹没了下面的田地。
我们的邻居在花园后面的篱笆旁种了苹果树。
去海边的火车九点以后每小时从中央车站出发。
她给住在国外的哥哥和他的家人写了一封长信。
TXT

for lang in eng fra rus chi_sim; do
    font=DejaVu-Sans; [ "$lang" = chi_sim ] && font=WenQuanYi-Micro-Hei
    # 24 lines, the six sentences four times over, as a page of a report.
    for i in 1 2 3 4; do cat "$work/$lang.txt"; done > "$work/$lang.page.txt"
    convert -size 2550x3300 xc:white -font "$font" -pointsize 34 -fill black -interline-spacing 40 \
        -annotate +150+260 "$(cat "$work/$lang.page.txt")" -colorspace Gray -depth 8 -density 300 \
        -units PixelsPerInch "$work/$lang.png"
    convert "$work/$lang.png" -depth 8 "gray:$work/$lang.raw"
    python3 - "$work/$lang.raw" "$work/$lang.pdf" <<'PY'
import sys, zlib
raw, out_path = sys.argv[1], sys.argv[2]
w, h, dpi = 2550, 3300, 300
pw, ph = w * 72 / dpi, h * 72 / dpi
draw = ("q %.2f 0 0 %.2f 0 0 cm /Im Do Q\n" % (pw, ph)).encode()
data = zlib.compress(open(raw, "rb").read())
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>" % (pw, ph),
        b"<< /Length %d >>\nstream\n" % len(draw) + draw + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (w, h, len(data)) + data + b"\nendstream"]
out = bytearray(b"%PDF-1.4\n"); offsets = []
for n, body in enumerate(objs, 1):
    offsets.append(len(out)); out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offsets: out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(out_path, "wb").write(out)
PY
done
echo "input: one 2550x3300 page at 300 dpi per language, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# The share of the page's distinct words (Chinese: characters) the text holds.
right() {
    python3 - "$1" "$2" "$3" <<'PY'
import re, sys
page, text, lang = open(sys.argv[1]).read(), open(sys.argv[2]).read(), sys.argv[3]
if lang == "chi_sim":
    want = set(c for c in page if '\u4e00' <= c <= '\u9fff'); have = set(text)
else:
    words = lambda t: set(w.lower() for w in re.findall(r"\w+", t))
    want = words(page); have = words(text)
print("%.1f" % (100.0 * len(want & have) / len(want)))
PY
}

for lang in eng fra rus chi_sim; do
    : > "$work/ours.$lang"
    for i in 1 2 3; do
        rm -f "$work/$lang (searchable).pdf"
        timed env HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
            QT_QPA_PLATFORM=offscreen "$dev" run tool.pdf.ocr "$work/$lang.pdf" | awk '{ print $2 }' >> "$work/ours.$lang"
    done
    ours=$(median < "$work/ours.$lang")
    pdftotext "$work/$lang (searchable).pdf" "$work/ours.$lang.txt"
    peer=$(OMP_THREAD_LIMIT=1 timed tesseract "$work/$lang.png" "$work/peer.$lang" -l "$lang" | awk '{ print $2 }')
    OMP_THREAD_LIMIT=1 tesseract "$work/$lang.png" "$work/peer.$lang" -l "$lang" >/dev/null 2>&1
    row "OCR of a $lang page, processor time" "$ours" "$peer" 1.5 " s" "tesseract -l $lang"
    echo "| OCR of a $lang page: the page's words read right | $(right "$work/$lang.page.txt" "$work/ours.$lang.txt" "$lang") % | tesseract -l $lang $(right "$work/$lang.page.txt" "$work/peer.$lang.txt" "$lang") % | - | - | - |"
done
