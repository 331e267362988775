#!/usr/bin/env bash
# Chinese lecture notes as Word saves them (bench/math_docx.py: five pages, 20 Office Math
# equations, half of them displayed inside the paragraph of their text, one figure) to PDF and to
# ODT: `quorvenda-dev run convert.document.pdf` and `.odt` (pandoc, then Qt or our writer) against `soffice --headless
# --convert-to` with a profile kept warm, median of 3 each. And a 6 KB XLSX whose formulas were
# saved without their results to CSV (LibreOffice computes them on both sides). Debian's
# LibreOffice without libreoffice-math leaves the equations out of its PDF; ours keeps them.
# Usage: bench/office_math_pdf.sh, with build/ built; needs python3-docx and python3-pil.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
driver="$root/build/quorvenda-dev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=offscreen
mkdir -p "$work/in" "$work/warm" "$work/out"
/usr/bin/python3 "$root/bench/math_docx.py" "$work/in/lecture.docx" >/dev/null
/usr/bin/python3 - "$work/in/sums.xlsx" <<'PY'
import sys, zipfile
ns = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
rows = []
for r in range(1, 151):
    cells = f'<c r="A{r}"><v>{r}</v></c><c r="B{r}"><v>{r * 1.5}</v></c><c r="C{r}"><f>A{r}*B{r}</f></c><c r="D{r}"><f>SUM(A$1:A{r})</f></c>'
    rows.append(f'<row r="{r}">{cells}</row>')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    ct = 'application/vnd.openxmlformats-officedocument.spreadsheetml'
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               f'<Override PartName="/xl/workbook.xml" ContentType="{ct}.sheet.main+xml"/>'
               f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{ct}.worksheet+xml"/></Types>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', f'<workbook xmlns="{ns}" xmlns:r="{rel}"><sheets><sheet name="Sums" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', f'<worksheet xmlns="{ns}"><sheetData>{"".join(rows)}</sheetData></worksheet>')
PY
profile="-env:UserInstallation=file://$work/warm"
soffice --headless "$profile" --terminate_after_init >/dev/null 2>&1 || true

peer() { # file filter
    rm -rf "$work/out" && mkdir "$work/out"
    soffice --headless "$profile" --convert-to "$2" --outdir "$work/out" "$1"
}
ours() { # operation file
    rm -f "$work/in"/*.pdf "$work/in"/*.csv "$work/in"/*.odt
    "$driver" run "$1" "$2"
}
docx="$work/in/lecture.docx"
echo "input: $(( $(stat -c %s "$docx") / 1024 )) KB DOCX, $(stat -c %s "$work/in/sums.xlsx") bytes XLSX" >&2
for target in pdf odt; do
    bare=$(for r in 1 2 3; do seconds peer "$docx" $target; done | median)
    mine=$(for r in 1 2 3; do seconds ours convert.document.$target "$docx"; done | median)
    row "a 5-page Chinese DOCX with 20 equations to ${target^^}" "$mine" "$bare" 1.5 " s" "soffice"
done
xlsx="$work/in/sums.xlsx"
bare=$(for r in 1 2 3; do seconds peer "$xlsx" csv; done | median)
mine=$(for r in 1 2 3; do seconds ours convert.spreadsheet.csv "$xlsx"; done | median)
row "a 6 KB XLSX of formulas without results to CSV" "$mine" "$bare" 1.5 " s" "soffice"
