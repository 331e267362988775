/*
 * Opens an image file as a libvips image, with an animation's frames or a document's pages stacked
 * top to bottom in one tall image. The page height, page count, delays and loop count are set on
 * it as metadata. Animated WebP and animated PNG are decoded by this file's own generate
 * callbacks, one frame at a time onto a single canvas, with vips_sequential making requests arrive
 * in order. Any other file goes to libvips' loaders with all pages at once, or page by page on a
 * common canvas when that fails. The decoder state is stored as data on the image, so it is freed
 * together with the image.
 */
#include "engines/image/foreign/AnimationReader.h"

#include "engines/image/foreign/ApngStream.h"

#include <QFile>

#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

namespace {

// 512 MB of RGBA: far above any real animation's frame.
constexpr qint64 maxCanvasPixels = qint64(1) << 27;

// One animated WebP being decoded front to back; the decoder keeps just the current canvas.
struct WebPStream {
    // Keeps the memory map that data points into alive; QFile unmaps it when destroyed.
    QFile file;
    WebPData data{};
    WebPAnimDecoder* decoder = nullptr;
    int width = 0;
    int height = 0;
    int frames = 0;
    // -1 before any frame is decoded, so the first request, for frame 0, decodes exactly one
    // frame.
    int current = -1; // the frame the canvas holds
    // Points into the decoder's own buffer and is set by each WebPAnimDecoderGetNext; it is not
    // freed here.
    uint8_t* canvas = nullptr;
    std::mutex mutex;

    // The destructor body runs before the members are destroyed, so the decoder is deleted while
    // the file is still mapped.
    ~WebPStream()
    {
        if (decoder)
            WebPAnimDecoderDelete(decoder);
    }
};

// Given to g_object_set_data_full, so it runs when the image carrying the stream is finalised.
void deleteStream(gpointer stream)
{
    delete static_cast<WebPStream*>(stream);
}

// Fills a region from the canvas, decoding forward to the frames it covers. Requests come in
// order through vips_sequential; one that reaches back past the canvas is refused.
int generateWebP(VipsRegion* region, void*, void* a, void*, gboolean*)
{
    auto* stream = static_cast<WebPStream*>(a);
    const VipsRect& rect = region->valid;
    const std::lock_guard lock(stream->mutex);
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        // Frame and row come from the stacked layout: with frames 100 rows high, y 250 is row 50
        // of frame 2.
        const int frame = y / stream->height;
        if (frame < stream->current) {
            vips_error("webpstream", "frame %d requested after frame %d", frame, stream->current);
            return -1;
        }
        // Skipped frames are still decoded in turn, since each frame composes onto the canvas left
        // by the one before. A request for the current frame reuses the canvas.
        while (stream->current < frame) {
            int timestamp = 0;
            if (!WebPAnimDecoderHasMoreFrames(stream->decoder)
                || !WebPAnimDecoderGetNext(stream->decoder, &stream->canvas, &timestamp)) {
                vips_error("webpload", "frame %d does not decode", stream->current + 1);
                return -1;
            }
            ++stream->current;
        }
        // This is the byte offset of the row in the RGBA canvas, at four bytes a pixel; the copy
        // then starts rect.left pixels in.
        const size_t row = size_t(y % stream->height) * size_t(stream->width) * 4;
        std::memcpy(VIPS_REGION_ADDR(region, rect.left, y), stream->canvas + row + size_t(rect.left) * 4,
                    size_t(rect.width) * 4);
    }
    return 0;
}

VipsImage* openWebP(std::unique_ptr<WebPStream> stream)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return nullptr;
    // RGBA output matches the four uchar bands declared below, so rows copy byte for byte.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    stream->decoder = WebPAnimDecoderNew(&stream->data, &options);
    WebPAnimInfo info;
    // An empty or zero-sized animation is refused; on every early return the unique_ptr frees the
    // stream.
    if (!stream->decoder || !WebPAnimDecoderGetInfo(stream->decoder, &info) || info.frame_count < 1
        || info.canvas_width < 1 || info.canvas_height < 1) {
        vips_error("webpload", "not a readable animation");
        return nullptr;
    }
    stream->width = int(info.canvas_width);
    stream->height = int(info.canvas_height);
    stream->frames = int(info.frame_count);

    std::vector<int> delays;
    const WebPDemuxer* demuxer = WebPAnimDecoderGetDemuxer(stream->decoder);
    WebPIterator iterator;
    // Demuxer frame numbers start at 1. A frame that cannot be fetched gets a delay of 0, so the
    // array keeps one entry per frame.
    for (int index = 1; index <= stream->frames; ++index) {
        int duration = 0;
        if (WebPDemuxGetFrame(demuxer, index, &iterator)) {
            duration = iterator.duration;
            WebPDemuxReleaseIterator(&iterator);
        }
        delays.push_back(duration);
    }

    VipsImage* image = vips_image_new();
    // The image is frames times canvas height rows of four uchar bands; pixels are only produced
    // when regions are asked for.
    vips_image_init_fields(image, stream->width, stream->height * stream->frames, 4, VIPS_FORMAT_UCHAR,
                           VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips_image_pipelinev(image, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0) {
        g_object_unref(image);
        return nullptr;
    }
    vips_image_set_int(image, VIPS_META_PAGE_HEIGHT, stream->height);
    vips_image_set_int(image, VIPS_META_N_PAGES, stream->frames);
    vips_image_set_array_int(image, "delay", delays.data(), int(delays.size()));
    vips_image_set_int(image, "loop", int(info.loop_count));
    // From here on the image owns the stream, so if generate fails, unreferencing the image frees
    // the stream too.
    WebPStream* owned = stream.release();
    g_object_set_data_full(G_OBJECT(image), "qv-webp-stream", owned, deleteStream);
    if (vips_image_generate(image, nullptr, generateWebP, nullptr, owned, nullptr) != 0) {
        g_object_unref(image);
        return nullptr;
    }
    // Serialises and orders the requests of the pipeline's threads.
    VipsImage* ordered = nullptr;
    const int status = vips_sequential(image, &ordered, nullptr);
    // ordered holds its own reference to image, so dropping this one leaves the pipeline alive.
    g_object_unref(image);
    return status == 0 ? ordered : nullptr;
}

// One animated PNG being played front to back on its canvas.
struct PngStream {
    // Declared before stream, so the ApngStream is destroyed before this file's mapping goes away.
    QFile file;
    std::unique_ptr<ApngStream> stream;
    std::mutex mutex;
};

void deletePngStream(gpointer stream)
{
    delete static_cast<PngStream*>(stream);
}

int generatePng(VipsRegion* region, void*, void* a, void*, gboolean*)
{
    auto* png = static_cast<PngStream*>(a);
    ApngStream& stream = *png->stream;
    const int width = stream.info().width;
    const int height = stream.info().height;
    const VipsRect& rect = region->valid;
    const std::lock_guard lock(png->mutex);
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        // Same layout as the WebP case: frame is y / height, and the row within it is y % height.
        const int frame = y / height;
        if (frame < stream.current()) {
            vips_error("pngload", "frame %d requested after frame %d", frame, stream.current());
            return -1;
        }
        while (stream.current() < frame) {
            // On failure, the stream's fault text becomes the libvips error.
            if (!stream.next()) {
                vips_error("pngload", "%s", stream.fault().toUtf8().constData());
                return -1;
            }
        }
        const size_t row = size_t(y % height) * size_t(width) * 4;
        std::memcpy(VIPS_REGION_ADDR(region, rect.left, y), stream.canvas() + row + size_t(rect.left) * 4,
                    size_t(rect.width) * 4);
    }
    return 0;
}

VipsImage* openPng(std::unique_ptr<PngStream> png)
{
    const ApngStream::Header& info = png->stream->info();
    VipsImage* image = vips_image_new();
    vips_image_init_fields(image, info.width, info.height * info.frames, 4, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips_image_pipelinev(image, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0) {
        g_object_unref(image);
        return nullptr;
    }
    vips_image_set_int(image, VIPS_META_PAGE_HEIGHT, info.height);
    vips_image_set_int(image, VIPS_META_N_PAGES, info.frames);
    vips_image_set_array_int(image, "delay", info.delays.data(), int(info.delays.size()));
    vips_image_set_int(image, "loop", info.plays);
    PngStream* owned = png.release();
    g_object_set_data_full(G_OBJECT(image), "qv-png-stream", owned, deletePngStream);
    if (vips_image_generate(image, nullptr, generatePng, nullptr, owned, nullptr) != 0) {
        g_object_unref(image);
        return nullptr;
    }
    VipsImage* ordered = nullptr;
    const int status = vips_sequential(image, &ordered, nullptr);
    g_object_unref(image);
    return status == 0 ? ordered : nullptr;
}

struct WebPExtent {
    qint64 width = 0;
    qint64 height = 0;
    qint64 frames = 0;
};

// The canvas and frame count of an animated WebP, from its chunk headers; nothing for any other
// file.
std::optional<WebPExtent> animatedWebPExtent(const uchar* data, qint64 size)
{
    // The RIFF and WEBP tags are checked before demuxing, so other files cost only a 12-byte
    // compare.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return std::nullopt;
    WebPData webp{data, size_t(size)};
    WebPDemuxer* demuxer = WebPDemux(&webp);
    if (!demuxer)
        return std::nullopt;
    std::optional<WebPExtent> extent;
    // A WebP with the animation flag but a single frame gives nothing and is left to the other
    // readers.
    if ((WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0
        && WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT) > 1)
        extent = WebPExtent{WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH),
                            WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT),
                            WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT)};
    WebPDemuxDelete(demuxer);
    return extent;
}

// Pages of different sizes (a multi-page TIFF): each page on its own, as sRGB with alpha,
// centred on a transparent canvas of the first page's size.
VipsImage* openPagesOnCanvas(const QByteArray& native, int pages, int width, int height)
{
    std::vector<VipsImage*> frames;
    const auto release = [&frames] {
        for (VipsImage* frame : frames)
            g_object_unref(frame);
    };
    for (int page = 0; page < pages; ++page) {
        VipsImage* image = vips_image_new_from_file(native.constData(), "page", page, "access",
                                                    VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
        VipsImage* steps[4] = {};
        // Each page goes through sRGB, 8 bits, and an opaque alpha of 255 when it has none. It is
        // then centred on the first page's size, so a larger page is cropped around its centre.
        // VIPS_EXTEND_BLACK fills every band with 0, alpha included, so the margin is transparent.
        const bool ok = image && vips_colourspace(image, &steps[0], VIPS_INTERPRETATION_sRGB, nullptr) == 0
                     && vips_cast(steps[0], &steps[1], VIPS_FORMAT_UCHAR, nullptr) == 0
                     && (vips_image_hasalpha(steps[1]) ? vips_copy(steps[1], &steps[2], nullptr)
                                                       : vips_bandjoin_const1(steps[1], &steps[2], 255, nullptr))
                            == 0
                     && vips_gravity(steps[2], &steps[3], VIPS_COMPASS_DIRECTION_CENTRE, width, height, "extend",
                                     VIPS_EXTEND_BLACK, nullptr)
                            == 0;
        if (image)
            g_object_unref(image);
        // Only the last step is kept; the image and the three intermediate results are dropped
        // once that step exists, or on failure.
        for (int at = 0; at < 3; ++at)
            if (steps[at])
                g_object_unref(steps[at]);
        if (!ok) {
            if (steps[3])
                g_object_unref(steps[3]);
            release();
            return nullptr;
        }
        frames.push_back(steps[3]);
    }
    VipsImage* joined = nullptr;
    // "across", 1 joins the pages one per row, top to bottom. The joined image holds its own
    // references, so the page images are released afterwards.
    const int status = vips_arrayjoin(frames.data(), &joined, int(frames.size()), "across", 1, nullptr);
    release();
    if (status != 0)
        return nullptr;
    vips_image_set_int(joined, VIPS_META_PAGE_HEIGHT, height);
    vips_image_set_int(joined, VIPS_META_N_PAGES, pages);
    return joined;
}

VipsImage* openWithVips(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // A damaged frame fails the read instead of showing as grey blocks. libnsgif reports some
    // damaged frames only as warnings, so for GIF warnings count (libpng warns of harmless
    // things, such as a known-incorrect sRGB profile).
    const char* loader = vips_foreign_find_load(native.constData());
    // Any error left by the failed lookup is cleared, so the open below reports its own.
    if (!loader)
        vips_error_clear();
    const VipsFailOn failOn = loader && std::strstr(loader, "gif") ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_ERROR;
    VipsImage* header = vips_image_new_from_file(native.constData(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                                 failOn, nullptr);
    // A failed open, or a file with a single page, is returned as it stands.
    if (!header || vips_image_get_n_pages(header) <= 1)
        return header;
    const int pages = vips_image_get_n_pages(header);
    const int width = header->Xsize;
    const int height = header->Ysize;
    g_object_unref(header);
    // "n", -1 loads every page into one stacked image. When that is refused, the error is cleared
    // and the pages are composed one by one.
    if (VipsImage* all = vips_image_new_from_file(native.constData(), "n", -1, "access",
                                                  VIPS_ACCESS_SEQUENTIAL, "fail_on", failOn, nullptr))
        return all;
    vips_error_clear();
    return openPagesOnCanvas(native, pages, width, height);
}

} // namespace

VipsImage* openAnimationImage(const QString& path)
{
    auto stream = std::make_unique<WebPStream>();
    stream->file.setFileName(path);
    // A file that cannot be opened, or is empty, skips both streaming readers and goes to libvips.
    if (stream->file.open(QIODevice::ReadOnly)) {
        const qint64 size = stream->file.size();
        // Mapped, not read: the compressed file is paged in as the decoder walks it.
        uchar* mapped = size > 0 ? stream->file.map(0, size) : nullptr;
        // The extent is qint64, so the products in the size check cannot overflow. A 16384x16384
        // canvas is 2^28 pixels, twice the limit, while 8192x8192 passes.
        if (const auto extent = mapped ? animatedWebPExtent(mapped, size) : std::nullopt) {
            // A header may claim a canvas of gigabytes in a few bytes: refuse before the
            // decoder allocates it. The stacked frames must also fit libvips' coordinates.
            if (extent->width * extent->height > maxCanvasPixels
                || extent->height * extent->frames > VIPS_MAX_COORD) {
                vips_error("webpload", "animation too large");
                return nullptr;
            }
            // data points into this function's mapping, which stays with the stream it is moved
            // into.
            stream->data = WebPData{mapped, size_t(size)};
            return openWebP(std::move(stream));
        }
        if (mapped) {
            bool tooLarge = false;
            // When header gives nothing but sets tooLarge, the file is refused below instead of
            // going to libvips.
            if (const auto header = ApngStream::header(mapped, size, &tooLarge)) {
                if (qint64(header->height) * header->frames > VIPS_MAX_COORD) {
                    vips_error("pngload", "animation too large");
                    return nullptr;
                }
                auto png = std::make_unique<PngStream>();
                png->file.setFileName(path);
                // The PNG stream maps the file again through its own QFile, since the first
                // mapping goes with the WebP stream when this function returns. A size that
                // differs from the first look is taken as a changed file.
                uchar* own = png->file.open(QIODevice::ReadOnly) && png->file.size() == size
                    ? png->file.map(0, size)
                    : nullptr;
                if (own)
                    png->stream = std::make_unique<ApngStream>(own, size);
                if (!png->stream || !png->stream->isValid()) {
                    vips_error("pngload", "the file changed while it was read");
                    return nullptr;
                }
                return openPng(std::move(png));
            }
            if (tooLarge) {
                vips_error("pngload", "animation too large");
                return nullptr;
            }
        }
    }
    return openWithVips(path);
}

} // namespace qv
