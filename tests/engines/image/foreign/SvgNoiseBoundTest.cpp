/*
 * Checks that SvgNoiseBound::bounded leaves a drawing byte for byte as given when every quoted
 * numOctaves value is a plain number no greater than 10, and rewrites each larger or non-numeric
 * quoted value to 10. Unquoted and unclosed values are left as they stand. The gzip helper builds
 * compressed drawings, which are returned untouched unless a value must be held, and then come
 * back unpacked and rewritten. A cut-short stream passes through, and one that unpacks past the
 * size given as the second argument gives an empty result.
 */
#include "engines/image/foreign/SvgNoiseBound.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <zlib.h>

using namespace qv;

namespace {

QByteArray gzipped(const QByteArray& text)
{
    z_stream stream{};
    // Adding 16 to MAX_WBITS asks zlib for a gzip wrapper, not a bare zlib stream.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is the most this input can compress to, so the single Z_FINISH call below must
    // reach Z_STREAM_END.
    QByteArray out(int(deflateBound(&stream, uLong(text.size()))), 0);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Trims the buffer to the bytes deflate actually wrote.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

TEST(SvgNoiseBound, OctavesPastTheLimitOrNotNumbersAreHeldAtIt)
{
    const QByteArray honest = "<svg><filter><feTurbulence numOctaves='6'/><feTurbulence numOctaves = \"10\"/></filter></svg>";
    // Ten is the limit itself, and spaces around the equals sign still make an attribute, so
    // nothing changes.
    EXPECT_EQ(SvgNoiseBound::bounded(honest, 1 << 20), honest);
    EXPECT_EQ(SvgNoiseBound::bounded("<feTurbulence numOctaves=\"33333333333\"/>", 1 << 20),
              "<feTurbulence numOctaves=\"10\"/>");
    // A newline before the value still counts, while an entity and an exponent are not plain
    // digits, so both are held at 10.
    EXPECT_EQ(SvgNoiseBound::bounded("<a numOctaves =\n'11'/><b numOctaves='&big;'/><c numOctaves='1e9'/>", 1 << 20),
              "<a numOctaves =\n'10'/><b numOctaves='10'/><c numOctaves='10'/>");
    // Unquoted or unfinished: no attribute librsvg reads.
    EXPECT_EQ(SvgNoiseBound::bounded("numOctaves numOctaves=9999 numOctaves='9999", 1 << 20),
              "numOctaves numOctaves=9999 numOctaves='9999");
}

TEST(SvgNoiseBound, AGzippedDrawingIsUnpackedOnlyWhenItNeedsTheBound)
{
    const QByteArray honest = gzipped("<svg><feTurbulence numOctaves='2'/></svg>");
    EXPECT_EQ(SvgNoiseBound::bounded(honest, 1 << 20), honest);
    EXPECT_EQ(SvgNoiseBound::bounded(gzipped("<svg><feTurbulence numOctaves='99999999'/></svg>"), 1 << 20),
              "<svg><feTurbulence numOctaves='10'/></svg>");
    // Cut short, it goes to librsvg as it is; past the size any drawing needs, it goes nowhere.
    const QByteArray bomb = gzipped("<svg><feTurbulence numOctaves='99999999'/>" + QByteArray(200000, ' ') + "</svg>");
    // Half a gzip stream cannot be unpacked whole, so the compressed bytes come back unchanged.
    EXPECT_EQ(SvgNoiseBound::bounded(bomb.left(bomb.size() / 2), 1 << 20), bomb.left(bomb.size() / 2));
    // The 200000 spaces unpack past the 100000 given, so nothing is returned.
    EXPECT_TRUE(SvgNoiseBound::bounded(bomb, 100000).isEmpty());
}
