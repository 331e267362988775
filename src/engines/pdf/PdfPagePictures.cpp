#include "engines/pdf/PdfPagePictures.h"

#include "engines/image/foreign/JpegMarkers.h"
#include "engines/image/foreign/JpegStructure.h"
#include "engines/pdf/QpdfGuard.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace qv {

namespace {

// A picture whose only filter is DCTDecode: its stream is the JPEG file. One behind another
// filter is left to the readers.
bool isBareJpeg(QPDFObjectHandle image)
{
    QPDFObjectHandle filter = image.getDict().getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/DCTDecode");
}

// What is read ahead of the parsing threads.
constexpr size_t readAheadBytes = size_t(64) << 20;

EngineError damagedPicture(int page, const QString& fault)
{
    return EngineError(QStringLiteral("This file is damaged or not in a supported format"),
                       QStringLiteral("A JPEG picture on page %1: %2").arg(page + 1).arg(fault));
}

// The bare JPEG pictures in these resources and in those of the forms they hold, each
// dictionary and picture once: an office suite's pages share one dictionary that names every
// picture of the document, which is walked once instead of once a page.
void picturesIn(QPDFObjectHandle resources, std::set<QPDFObjGen>& seen, int page,
                const std::function<void(int, QPDFObjectHandle&)>& picture)
{
    if (!resources.isDictionary() || (resources.isIndirect() && !seen.insert(resources.getObjGen()).second))
        return;
    QPDFObjectHandle objects = resources.getKey("/XObject");
    if (!objects.isDictionary() || (objects.isIndirect() && !seen.insert(objects.getObjGen()).second))
        return;
    for (auto [name, object] : objects.ditems()) {
        if (!object.isStream() || (object.isIndirect() && !seen.insert(object.getObjGen()).second))
            continue;
        QPDFObjectHandle dict = object.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Form"))
            picturesIn(dict.getKey("/Resources"), seen, page, picture);
        else if (dict.getKey("/Subtype").isNameAndEquals("/Image") && isBareJpeg(object))
            picture(page, object);
    }
}

// Each bare JPEG picture of these pages (every page when none are given), forms included, once,
// with the index of the first page that draws it; after each page, done().
void forEachJpeg(const PDFDocument& document, const std::optional<QList<int>>& pages, std::stop_token stop,
                 const std::function<void(int, QPDFObjectHandle&)>& picture, const std::function<void()>& done = {})
{
    // qpdf's own list: a split asks once per part.
    const std::vector<QPDFObjectHandle>& all = document.qpdf().getAllPages();
    QList<int> chosen;
    if (pages) {
        chosen = *pages;
    } else {
        for (int index = 0; index < int(all.size()); ++index)
            chosen.append(index);
    }
    std::set<QPDFObjGen> seen;
    for (int index : chosen) {
        if (index < 0 || index >= int(all.size()))
            continue;
        throwIfCancelled(stop);
        picturesIn(QPDFPageObjectHelper(all[size_t(index)]).getAttribute("/Resources", false), seen, index, picture);
        if (done)
            done();
    }
}

// A picture is written as its stream holds it: qpdf's writer would first try to decode it,
// find that it cannot, and read it all over again.
void copiedAsItStands(QPDFObjectHandle& picture)
{
    picture.setFilterOnWrite(false);
}

// The end of a picture's stream as qpdf reads it from the file, a piece at a time.
class MarkerWalk : public Pipeline {
public:
    MarkerWalk() : Pipeline("jpeg markers", nullptr) {}
    void write(unsigned char const* data, size_t length) override
    {
        m_markers.feed(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(length)));
    }
    void finish() override {}
    QString fault() { return m_markers.finish(); }

private:
    JpegMarkers m_markers;
};

// A picture's bytes for the writer, read raw from the stream it was copied from and walked on
// their way.
class WalkedCopy : public QPDFObjectHandle::StreamDataProvider {
public:
    WalkedCopy(QPDFObjectHandle source, int page) : m_source(std::move(source)), m_page(page) {}

    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override
    {
        class Tee : public Pipeline {
        public:
            explicit Tee(Pipeline* next) : Pipeline("jpeg markers", next) {}
            void write(unsigned char const* data, size_t length) override
            {
                markers.feed(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(length)));
                getNext()->write(data, length);
            }
            void finish() override {}
            JpegMarkers markers;
        } tee(pipeline);
        const bool read = m_source.pipeStreamData(&tee, nullptr, 0, qpdf_dl_none);
        const QString fault = read ? tee.markers.finish() : QStringLiteral("its data does not read");
        if (!fault.isEmpty())
            throw damagedPicture(m_page, fault);
    }

private:
    QPDFObjectHandle m_source;
    int m_page;
};

// Keeps a document's file open for as long as it lives.
struct OpenFile {
    explicit OpenFile(const PDFDocument& document) : document(document) { document.keepFileOpen(true); }
    ~OpenFile() { document.keepFileOpen(false); }
    const PDFDocument& document;
};

} // namespace

void PdfPagePictures::walkJpegs(const PDFDocument& document, const std::optional<QList<int>>& pages,
                                std::stop_token stop)
{
    const OpenFile open(document);
    guardedRead([&] {
        forEachJpeg(document, pages, stop, [&](int page, QPDFObjectHandle& image) {
            MarkerWalk walk;
            // Raw: a picture is copied as its stream holds it.
            const bool read = image.pipeStreamData(&walk, nullptr, 0, qpdf_dl_none);
            const QString fault = read ? walk.fault() : QStringLiteral("its data does not read");
            if (!fault.isEmpty())
                throw damagedPicture(page, fault);
            copiedAsItStands(image);
        });
    });
}

void PdfPagePictures::walkJpegsWhenWritten(const PDFDocument& source, QPDF& target,
                                           const std::optional<QList<int>>& pages, std::stop_token stop)
{
    guardedRead([&] {
        forEachJpeg(source, pages, stop, [&](int page, QPDFObjectHandle& image) {
            // The copy made of it already, or one nothing reaches and nothing writes.
            QPDFObjectHandle copy = target.copyForeignObject(image);
            QPDFObjectHandle dict = copy.getDict();
            copy.replaceStreamData(std::make_shared<WalkedCopy>(image, page), dict.getKey("/Filter"),
                                   dict.getKey("/DecodeParms"));
            copiedAsItStands(copy);
        });
    });
}

void PdfPagePictures::walkJpegsWhenWritten(const PDFDocument& document, std::stop_token stop)
{
    guardedRead([&] {
        forEachJpeg(document, std::nullopt, stop, [&](int page, QPDFObjectHandle& image) {
            // A stream of its own that reads the picture's bytes where the file holds them (and
            // that nothing reaches, so nothing writes), for the picture to be written from.
            QPDFObjectHandle original = image.copyStream();
            QPDFObjectHandle dict = image.getDict();
            image.replaceStreamData(std::make_shared<WalkedCopy>(original, page), dict.getKey("/Filter"),
                                    dict.getKey("/DecodeParms"));
            copiedAsItStands(image);
        });
    });
}

void PdfPagePictures::checkJpegs(const PDFDocument& document, const std::optional<QList<int>>& pages,
                                 std::stop_token stop)
{
    const OpenFile open(document);
    // qpdf reads one stream at a time; the parsing, most of the cost on a scanned book, runs on
    // a few threads over pictures read ahead, a bounded amount at a time.
    struct Picture {
        int page = 0;
        std::shared_ptr<Buffer> data;
        QString fault;
    };
    std::vector<Picture> batch;
    size_t batchBytes = 0;
    const auto parseBatch = [&] {
        std::atomic<size_t> next{0};
        const auto parse = [&] {
            for (size_t k = next++; k < batch.size() && !stop.stop_requested(); k = next++) {
                batch[k].fault = JpegStructure::faultOfBytes(
                    QByteArrayView(reinterpret_cast<const char*>(batch[k].data->getBuffer()),
                                   qsizetype(batch[k].data->getSize())));
            }
        };
        {
            const int helpers = std::clamp(QThread::idealThreadCount(), 1, 4) - 1;
            std::vector<std::jthread> threads;
            for (int i = 0; i < std::min<int>(helpers, int(batch.size()) - 1); ++i)
                threads.emplace_back(parse);
            parse();
        }
        throwIfCancelled(stop);
        for (const Picture& picture : batch) {
            if (!picture.fault.isEmpty())
                throw damagedPicture(picture.page, picture.fault);
        }
        batch.clear();
        batchBytes = 0;
    };
    guardedRead([&] {
        forEachJpeg(
            document, pages, stop,
            [&](int page, QPDFObjectHandle& image) {
                std::shared_ptr<Buffer> data = image.getRawStreamData();
                batchBytes += data->getSize();
                batch.push_back({page, std::move(data), {}});
            },
            [&] {
                if (batchBytes >= readAheadBytes)
                    parseBatch();
            });
    });
    parseBatch();
}

} // namespace qv
