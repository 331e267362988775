/*
 * Redraws a decoded image through libvips: scaling to an exact size, flattening transparency onto
 * a colour, quarter turns with mirrors, and padding to a square. Each step runs through vipsStep,
 * and must turns a null result into an exception carrying the step's log and the source. derived
 * then wraps the final image with the source's properties and resolution.
 */
#include "engines/image/conversion/ImageTransforms.h"

#include "engines/image/VipsPixels.h"
#include "model/errors/EngineError.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Thrown when the decoded image has no libvips image behind it.
[[noreturn]] void noMemory(const QString& log = {})
{
    throw EngineError(QStringLiteral("Not enough memory for this image"), log);
}

DecodedImage derived(const DecodedImage& from, VipsRef image)
{
    // release hands the reference on, so the VipsRef does not drop it as well.
    return decodedFromVips(image.release(), from.properties(), from.dpi());
}

// Steps decode lazily: a step's failure is the file's when its reader says so, or when the file
// it reads from no longer decodes.
VipsRef must(VipsRef step, const QString& log, const DecodedImage& from)
{
    if (!step)
        throwStepFailure(log, vipsImage(from));
    return step;
}

// 8-bit sRGB (with alpha when there is one), the form every redraw works in.
VipsRef srgb8(VipsImage* in, QString* log)
{
    VipsRef image = vipsStep(in, [](VipsImage* i, VipsImage** o) {
        // vips_colourspace carries an alpha band along as an extra band, and the cast then makes
        // every band unsigned bytes.
        return vips_colourspace(i, o, VIPS_INTERPRETATION_sRGB, nullptr);
    }, log);
    return vipsStep(image.get(), [](VipsImage* i, VipsImage** o) {
        return vips_cast(i, o, VIPS_FORMAT_UCHAR, nullptr);
    }, log);
}

} // namespace

DecodedImage ImageTransforms::scaledImage(const DecodedImage& image, double width, double height)
{
    VipsImage* in = vipsImage(image);
    if (!in)
        noMemory();
    // Each side is rounded and kept at least 1 pixel: a width of 0.4 becomes 1, and 99.6 becomes
    // 100.
    const int targetWidth = std::max(1, int(std::lround(width)));
    const int targetHeight = std::max(1, int(std::lround(height)));
    QString log;
    const bool alpha = vips_image_hasalpha(in);
    VipsRef work;
    VipsImage* current = in;
    // Resampling premultiplied values keeps the colour of fully transparent pixels from bleeding
    // into visible edges.
    if (alpha) {
        work = must(vipsStep(current, [](VipsImage* i, VipsImage** o) { return vips_premultiply(i, o, nullptr); }, &log), log, image);
        current = work.get();
    }
    // Separate factors let the aspect ratio change. For example, 400x300 to 200x200 gives 0.5
    // across and about 0.667 down.
    const double hscale = double(targetWidth) / in->Xsize;
    const double vscale = double(targetHeight) / in->Ysize;
    VipsRef resized = must(vipsStep(current, [&](VipsImage* i, VipsImage** o) {
        return vips_resize(i, o, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    }, &log), log, image);
    // vips_resize can miss the target by a pixel through rounding. Centring on the exact size
    // repeats edge pixels for a shortfall and crops an excess.
    if (resized->Xsize != targetWidth || resized->Ysize != targetHeight) {
        resized = must(vipsStep(resized.get(), [&](VipsImage* i, VipsImage** o) {
            return vips_gravity(i, o, VIPS_COMPASS_DIRECTION_CENTRE, targetWidth, targetHeight,
                                "extend", VIPS_EXTEND_COPY, nullptr);
        }, &log), log, image);
    }
    if (alpha) {
        resized = must(vipsStep(resized.get(), [](VipsImage* i, VipsImage** o) { return vips_unpremultiply(i, o, nullptr); }, &log), log, image);
        resized = must(vipsStep(resized.get(), [&](VipsImage* i, VipsImage** o) {
            // Premultiplying gives a float image, and this cast restores the source's band format.
            return vips_cast(i, o, in->BandFmt, nullptr);
        }, &log), log, image);
    }
    return derived(image, std::move(resized));
}

DecodedImage ImageTransforms::flatten(const DecodedImage& image, const QColor& color)
{
    VipsImage* in = vipsImage(image);
    if (!in)
        noMemory();
    QString log;
    VipsRef rgb = must(srgb8(in, &log), log, image);
    if (!vips_image_hasalpha(rgb.get()))
        return derived(image, std::move(rgb));
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::white);
    double background[3] = {double(c.red()), double(c.green()), double(c.blue())};
    VipsArrayDouble* array = vips_array_double_new(background, 3);
    VipsRef flat = vipsStep(rgb.get(), [&](VipsImage* i, VipsImage** o) {
        return vips_flatten(i, o, "background", array, nullptr);
    }, &log);
    // Released before must, so the array is freed even when the failed step throws.
    vips_area_unref(VIPS_AREA(array));
    flat = must(std::move(flat), log, image);
    // Keeps the result in bytes, matching the 8-bit sRGB form that srgb8 produced.
    flat = must(vipsStep(flat.get(), [](VipsImage* i, VipsImage** o) { return vips_cast(i, o, VIPS_FORMAT_UCHAR, nullptr); }, &log), log, image);
    return derived(image, std::move(flat));
}

DecodedImage ImageTransforms::transformed(const DecodedImage& image, int degrees, bool flipHorizontally,
                                          bool flipVertically)
{
    VipsImage* in = vipsImage(image);
    if (!in)
        noMemory();
    QString log;
    // The & 3 folds the quarter turns into 0 to 3: 270 gives 3, 450 gives 1, and -90 gives -1 & 3
    // = 3, a 270-degree turn.
    const int quarter = (degrees / 90) & 3;
    // A turn or an upside-down flip reads the picture out of order; decoded top-down, as files
    // are, a picture taller than the decoder's few lines must be whole in memory first.
    const bool outOfOrder = quarter != 0 || flipVertically;
    VipsRef out = must(vipsStep(in, [outOfOrder](VipsImage* i, VipsImage** o) {
        // Without a turn or a vertical flip, a lazy copy is enough and the image stays streamed.
        if (!outOfOrder)
            return vips_copy(i, o, nullptr);
        *o = vips_image_copy_memory(i);
        return *o ? 0 : -1;
    }, &log), log, image);
    if (quarter != 0) {
        const VipsAngle angle = quarter == 1 ? VIPS_ANGLE_D90 : quarter == 2 ? VIPS_ANGLE_D180 : VIPS_ANGLE_D270;
        out = must(vipsStep(out.get(), [&](VipsImage* i, VipsImage** o) { return vips_rot(i, o, angle, nullptr); }, &log), log, image);
    }
    // Mirrors apply after the turn, so a 90-degree turn with a horizontal flip mirrors the picture
    // that is already turned.
    if (flipHorizontally)
        out = must(vipsStep(out.get(), [](VipsImage* i, VipsImage** o) { return vips_flip(i, o, VIPS_DIRECTION_HORIZONTAL, nullptr); }, &log), log, image);
    if (flipVertically)
        out = must(vipsStep(out.get(), [](VipsImage* i, VipsImage** o) { return vips_flip(i, o, VIPS_DIRECTION_VERTICAL, nullptr); }, &log), log, image);
    return derived(image, std::move(out));
}

DecodedImage ImageTransforms::squareCanvas(const DecodedImage& image)
{
    VipsImage* in = vipsImage(image);
    if (!in)
        noMemory();
    // A square image comes back untouched, with no sRGB conversion or added alpha.
    if (in->Xsize == in->Ysize)
        return image;
    QString log;
    VipsRef rgb = must(srgb8(in, &log), log, image);
    if (!vips_image_hasalpha(rgb.get()))
        rgb = must(vipsStep(rgb.get(), [](VipsImage* i, VipsImage** o) { return vips_addalpha(i, o, nullptr); }, &log), log, image);
    const int side = std::max(in->Xsize, in->Ysize);
    // Integer halves put any odd pixel on the right or bottom: 300x199 gives side 300, top 50 and
    // 51 rows below.
    const int left = (side - in->Xsize) / 2;
    const int top = (side - in->Ysize) / 2;
    double transparent[4] = {0, 0, 0, 0};
    VipsArrayDouble* array = vips_array_double_new(transparent, 4);
    VipsRef square = vipsStep(rgb.get(), [&](VipsImage* i, VipsImage** o) {
        return vips_embed(i, o, left, top, side, side, "extend", VIPS_EXTEND_BACKGROUND, "background", array, nullptr);
    }, &log);
    vips_area_unref(VIPS_AREA(array));
    return derived(image, must(std::move(square), log, image));
}

} // namespace qv
