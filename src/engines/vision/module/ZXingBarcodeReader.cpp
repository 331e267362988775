/*
 * Reads barcodes and QR codes from an 8-bit greyscale picture with ZXing, viewing its pixels in
 * place. Each valid result becomes its UTF-8 payload, its format name and a box scaled to 0...1
 * with y measured up from the bottom. Results stay in ZXing's order, unsorted and with duplicates
 * kept.
 */
#include "engines/vision/module/ZXingBarcodeReader.h"

#include <BarcodeFormat.h>
#include <ReadBarcode.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace qv {

DetectedCodes ZXingBarcodeReader::read(const QImage& grey)
{
    Q_ASSERT(grey.format() == QImage::Format_Grayscale8);
    DetectedCodes codes;
    if (grey.isNull())
        return codes;

    // bytesPerLine is the stride because QImage pads rows to 4 bytes: a 7 pixel wide picture has 8
    // bytes per row.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    const double width = grey.width();
    const double height = grey.height();
    ZXing::Results results;
    try {
        results = ZXing::ReadBarcodes(view, hints);
    } catch (const std::out_of_range&) {
        // ZXing 1.4's detectors read past the rows of a picture a few pixels high (a 6 x 6 icon),
        // where its checked access stops them: such a picture holds no code.
        return codes;
    }
    for (const ZXing::Result& result : results) {
        if (!result.isValid())
            continue;
        // Corners (10,20), (50,22), (48,60), (12,58) in a 100 x 100 picture give the box left 10,
        // right 50, top 20, bottom 60, stored as (0.1, 0.4, 0.4, 0.4).
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const ZXing::PointI& corner : result.position()) {
            left = std::min(left, corner.x);
            right = std::max(right, corner.x);
            top = std::min(top, corner.y);
            bottom = std::max(bottom, corner.y);
        }
        const std::string payload = result.text();
        codes.append({QString::fromUtf8(payload.data(), qsizetype(payload.size())),
                      QString::fromLatin1(ZXing::ToString(result.format())),
                      QRectF(left / width, 1.0 - bottom / height, (right - left) / width, (bottom - top) / height)});
    }
    return codes;
}

} // namespace qv
