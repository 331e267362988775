# A DOCX as Word saves Chinese lecture notes: five pages of text in runs that name 宋体 for East
# Asian letters (a font Linux rarely has; fontconfig stands in for it), 20 Office Math equations
# (fractions, roots, sums, integrals, limits, matrices, cases, accents; inline, and displayed
# Cambria Math; half of them displayed inside worked examples, in the paragraph of the text
# around them), and one figure, about 200 KB in all.
# Usage: /usr/bin/python3 bench/math_docx.py OUT.docx
import io, random, sys
from docx import Document
from docx.oxml import parse_xml
from docx.shared import Cm
from PIL import Image, ImageDraw

W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
NS = ('xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" '
      'xmlns:w="%s"' % W)
random.seed(7)

def rsid():
    return '00%06X' % random.randrange(1 << 24)

CTRL = ('<m:ctrlPr><w:rPr><w:rFonts w:ascii="Cambria Math" w:hAnsi="Cambria Math"/><w:i/>'
        '<w:sz w:val="24"/></w:rPr></m:ctrlPr>')

def r(t, plain=False):
    nor = '<m:rPr><m:nor/></m:rPr>' if plain else ''
    font = ('<w:rFonts w:ascii="Cambria Math" w:eastAsia="宋体" w:hAnsi="Cambria Math" w:hint="eastAsia"/>'
            if plain else '<w:rFonts w:ascii="Cambria Math" w:hAnsi="Cambria Math"/>')
    return ('<m:r>%s<w:rPr>%s<w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr><m:t xml:space="preserve">%s</m:t></m:r>'
            % (nor, font, t))
def e(x): return '<m:e>%s</m:e>' % x
def frac(a, b): return '<m:f><m:fPr>%s</m:fPr><m:num>%s</m:num><m:den>%s</m:den></m:f>' % (CTRL, a, b)
def sup(a, b): return '<m:sSup><m:sSupPr>%s</m:sSupPr>%s<m:sup>%s</m:sup></m:sSup>' % (CTRL, e(a), b)
def sub(a, b): return '<m:sSub><m:sSubPr>%s</m:sSubPr>%s<m:sub>%s</m:sub></m:sSub>' % (CTRL, e(a), b)
def subsup(a, b, c):
    return '<m:sSubSup><m:sSubSupPr>%s</m:sSubSupPr>%s<m:sub>%s</m:sub><m:sup>%s</m:sup></m:sSubSup>' % (CTRL, e(a), b, c)
def rad(a): return '<m:rad><m:radPr><m:degHide m:val="1"/>%s</m:radPr><m:deg/>%s</m:rad>' % (CTRL, e(a))
def nary(ch, lo, hi, x):
    return ('<m:nary><m:naryPr><m:chr m:val="%s"/><m:limLoc m:val="undOvr"/>%s</m:naryPr>'
            '<m:sub>%s</m:sub><m:sup>%s</m:sup>%s</m:nary>' % (ch, CTRL, lo, hi, e(x)))
def delim(x, beg='(', end=')'):
    return '<m:d><m:dPr><m:begChr m:val="%s"/><m:endChr m:val="%s"/>%s</m:dPr>%s</m:d>' % (beg, end, CTRL, e(x))
def matrix(rows):
    body = ''.join('<m:mr>%s</m:mr>' % ''.join(e(c) for c in row) for row in rows)
    return ('<m:m><m:mPr><m:mcs><m:mc><m:mcPr><m:count m:val="%d"/><m:mcJc m:val="center"/></m:mcPr></m:mc></m:mcs>'
            '%s</m:mPr>%s</m:m>' % (len(rows[0]), CTRL, body))
def cases(lines):
    return delim('<m:eqArr><m:eqArrPr>%s</m:eqArrPr>%s</m:eqArr>' % (CTRL, ''.join(e(l) for l in lines)), '{', '')
def func(name, x):
    return '<m:func><m:funcPr>%s</m:funcPr><m:fName>%s</m:fName>%s</m:func>' % (CTRL, name, e(x))
def lim(below, x):
    return func('<m:limLow><m:limLowPr>%s</m:limLowPr>%s<m:lim>%s</m:lim></m:limLow>' % (CTRL, e(r('lim', True)), below), x)
def acc(x, ch='⃗'):
    return '<m:acc><m:accPr><m:chr m:val="%s"/>%s</m:accPr>%s</m:acc>' % (ch, CTRL, e(x))
def bar(x): return '<m:bar><m:barPr><m:pos m:val="top"/>%s</m:barPr>%s</m:bar>' % (CTRL, e(x))

FORMS = [
    lambda: r('x=') + frac(r('−b±') + rad(sup(r('b'), r('2')) + r('−4ac')), r('2a')),
    lambda: nary('∑', r('k=1'), r('n'), sup(r('k'), r('2'))) + r('=') + frac(r('n') + delim(r('n+1')) + delim(r('2n+1')), r('6')),
    lambda: nary('∫', r('0'), r('+∞'), sup(r('e'), r('−') + sup(r('x'), r('2'))) + r('d') + r('x')) + r('=') + frac(rad(r('π')), r('2')),
    lambda: lim(r('n→∞'), sup(delim(r('1+') + frac(r('1'), r('n'))), r('n'))) + r('=e'),
    lambda: r('A=') + delim(matrix([[sub(r('a'), r('11')), sub(r('a'), r('12'))], [sub(r('a'), r('21')), sub(r('a'), r('22'))]])),
    lambda: r('f') + delim(r('x')) + r('=') + cases([r('x') + r(',  ', True) + r('x≥0'), r('−x') + r(',  ', True) + r('x&lt;0')]),
    lambda: acc(r('a')) + r('·') + acc(r('b')) + r('=') + delim(acc(r('a')), '|', '|') + delim(acc(r('b')), '|', '|') + func(r('cos'), r('θ')),
    lambda: bar(r('x')) + r('=') + frac(r('1'), r('n')) + nary('∑', r('i=1'), r('n'), sub(r('x'), r('i'))) + r(' 其中 ', True) + r('n') + r('为样本容量', True),
    lambda: subsup(r('∫'), r('a'), r('b')) + r('f') + delim(r('x')) + r('dx=F') + delim(r('b')) + r('−F') + delim(r('a')),
    lambda: func(sup(r('sin'), r('2')), r('α')) + r('+') + func(sup(r('cos'), r('2')), r('α')) + r('=1'),
]

CHARS = ('的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民'
         '得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平'
         '形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五'
         '果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则'
         '任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安')

def sentence(n):
    return ''.join(random.choice(CHARS) for _ in range(n)) + '。'

def run(text, size=24, bold=False):
    b = '<w:b/><w:bCs/>' if bold else ''
    return ('<w:r w:rsidRPr="%s"><w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" w:hAnsi="Times New Roman" '
            'w:hint="eastAsia"/>%s<w:sz w:val="%d"/><w:szCs w:val="%d"/><w:lang w:eastAsia="zh-CN"/></w:rPr>'
            '<w:t xml:space="preserve">%s</w:t></w:r>' % (rsid(), b, size, size, text))

def runs(text):
    # Word splits a paragraph's text into runs at every edit; a few pieces per sentence.
    out, i = '', 0
    while i < len(text):
        n = random.randint(6, 20)
        out += run(text[i:i + n])
        i += n
    return out

def paragraph(body, style=None, centred=False):
    ppr = '<w:pPr>%s<w:spacing w:line="360" w:lineRule="auto"/>%s<w:rPr><w:rFonts w:eastAsia="宋体" w:hint="eastAsia"/></w:rPr></w:pPr>' % (
        '<w:pStyle w:val="%s"/>' % style if style else '<w:ind w:firstLineChars="200" w:firstLine="480"/>',
        '<w:jc w:val="center"/>' if centred else '')
    return parse_xml('<w:p %s w:rsidR="%s" w:rsidRDefault="%s">%s%s</w:p>' % (NS, rsid(), rsid(), ppr, body))

def figure():
    img = Image.new("RGB", (1200, 750), "white")
    g = ImageDraw.Draw(img)
    for x in range(0, 1200, 3):
        for y in range(0, 750, 3):
            v = (x * 7 + y * 13 + random.randrange(40)) % 256
            g.rectangle([x, y, x + 2, y + 2], fill=(v, 255 - v // 2, 180))
    g.line([(40, 700), (1160, 700)], fill='black', width=3)
    g.line([(40, 700), (40, 30)], fill='black', width=3)
    data = io.BytesIO()
    img.save(data, "JPEG", quality=92)
    data.seek(0)
    return data

d = Document()
body = d.element.body
last = body[-1]  # the section's properties stay last
add = lambda p: last.addprevious(p)
add(paragraph(run('线性代数与微积分讲义', 44, True), 'Title', True))
equations = 0
def formula():
    global equations
    equations += 1
    return FORMS[(equations - 1) % len(FORMS)]()
BREAK = '<w:r><w:br/></w:r>'
for section in range(5):
    add(paragraph(run('第%d节 %s' % (section + 1, sentence(8)[:-1]), 32, True), 'Heading1'))
    for k in range(2):
        text = ''.join(sentence(random.randint(20, 40)) for _ in range(5))
        add(paragraph(runs(text) + '<m:oMath>%s</m:oMath>' % formula() + runs('，' + sentence(24))))
        # A worked example as Word keeps it: the lead-in, the displayed equation on a line of
        # its own and what follows from it, in one paragraph.
        lead = '例%d 解：' % (section * 2 + k + 1) + ''.join(sentence(random.randint(20, 40)) for _ in range(3))
        display = ('<m:oMathPara><m:oMathParaPr><m:jc m:val="center"/></m:oMathParaPr><m:oMath>%s</m:oMath></m:oMathPara>'
                   % formula())
        add(paragraph(runs(lead) + BREAK + display + BREAK + runs('故' + sentence(30) + sentence(30))))
    if section == 2:
        d.add_picture(figure(), width=Cm(14))
        add(paragraph(run('图1 ' + sentence(12)), centred=True))
d.save(sys.argv[1])
print('equations', equations)
