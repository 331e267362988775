/*
 * Rewrites a HEIF still-image file's meta box to turn its pictures by quarter turns, or to drop
 * its EXIF and XMP items, and gives nothing back for files outside what it handles. parse splits
 * the top-level boxes and the meta box into structures: item infos, locations, references,
 * property associations, and properties kept as whole boxes. The two public functions edit these,
 * metaBox writes them back in the children's original order, and rewritten splices the new meta
 * box in and shifts the iloc offsets of file data lying after it. Every refusal is an Unsupported
 * throw, caught only in the two public functions.
 */
#include "engines/image/foreign/HeifBoxes.h"

#include <QList>
#include <QSet>

#include <array>
#include <cctype>
#include <limits>
#include <map>

namespace qv {

namespace {

// Thrown inside when the file is not one this rewrites; none at the surface.
struct Unsupported {};

// Big-endian fields of a byte range, refused past its end.
class Reader {
public:
    // Positions are absolute indices into bytes, bounded by end. Only a reference to bytes is
    // held, so the array must outlive the Reader.
    Reader(const QByteArray& bytes, qsizetype begin, qsizetype end) : data(bytes), at(begin), stop(end) {}

    // Reads size bytes big-endian: bytes 01 02 with size 2 give 258. Size 0 reads nothing and
    // gives 0, which is how fields of width 0 (such as an iloc base of size 0) come out as zero.
    // The position moves only when the read succeeds.
    quint64 read(int size)
    {
        if (size < 0 || size > 8 || stop - at < size)
            throw Unsupported{};
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | uchar(data[at + i]);
        at += size;
        return value;
    }
    quint32 u8() { return quint32(read(1)); }
    quint32 u16() { return quint32(read(2)); }
    quint32 u32() { return quint32(read(4)); }
    QByteArray take(qsizetype n)
    {
        if (n < 0 || stop - at < n)
            throw Unsupported{};
        const QByteArray piece = data.mid(at, n);
        at += n;
        return piece;
    }
    QByteArray text()
    {
        // indexOf searches past stop, so the check below is what bounds the string to the range.
        const qsizetype nul = data.indexOf('\0', at);
        if (nul < 0 || nul >= stop)
            throw Unsupported{};
        const QByteArray piece = data.mid(at, nul - at);
        at = nul + 1;
        return piece;
    }
    qsizetype position() const { return at; }
    qsizetype end() const { return stop; }

private:
    const QByteArray& data;
    qsizetype at;
    qsizetype stop;
};

// Appends value big-endian in size bytes and refuses a value that does not fit: 256 in one byte
// leaves 256 >> 8 = 1. At size 8 every value fits, and size 0 accepts only 0.
void put(QByteArray& out, quint64 value, int size)
{
    if (size < 8 && value >> (8 * size))
        throw Unsupported{};
    for (int i = size - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The header is a 32-bit size counting its own 8 bytes, then the type, so a 10-byte payload gives
// size 18. Past 32 bits, size 1 is written instead and a 64-bit size follows the type, counting
// those extra 8 bytes as well.
QByteArray box(const QByteArray& type, const QByteArray& payload)
{
    QByteArray out;
    const quint64 size = 8 + quint64(payload.size());
    if (size > std::numeric_limits<quint32>::max()) {
        put(out, 1, 4);
        out += type;
        put(out, size + 8, 8);
    } else {
        put(out, size, 4);
        out += type;
    }
    return out + payload;
}

// Absolute positions of one box: where its header starts, where its payload starts (after size,
// type and any 64-bit size), and where it ends.
struct Box {
    QByteArray type;
    qsizetype start = 0;
    qsizetype payload = 0;
    qsizetype end = 0;
};

// Splits [begin, end) into consecutive boxes. Size 1 means a 64-bit size follows, and size 0 means
// the box runs to end. Each header is read with a Reader bounded by end, so a header hanging over
// end refuses.
QList<Box> boxesIn(const QByteArray& bytes, qsizetype begin, qsizetype end)
{
    QList<Box> boxes;
    for (qsizetype at = begin; at < end;) {
        Reader r(bytes, at, end);
        quint64 size = r.u32();
        Box b;
        b.type = r.take(4);
        b.start = at;
        if (size == 1)
            size = r.read(8);
        else if (size == 0)
            size = quint64(end - at);
        b.payload = r.position();
        // A size below its own header (16 bytes with a 64-bit size) refuses. Because of this, at
        // always moves forward by at least 8 and the loop ends.
        if (size < quint64(b.payload - at) || size > quint64(end - at))
            throw Unsupported{};
        b.end = at + qsizetype(size);
        boxes.append(b);
        at = b.end;
        if (boxes.size() > 65536)
            throw Unsupported{};
    }
    return boxes;
}

// One piece of an item's data. index is read only when the iloc index width is nonzero.
struct Extent {
    quint64 index = 0;
    quint64 offset = 0;
    quint64 length = 0;
};

// One iloc entry. method is the construction method (0 for file offsets, 1 for idat, as the
// comments in rewritten use it) and stays 0 in version 0.
struct Location {
    quint32 item = 0;
    quint32 method = 0;
    quint32 dataReference = 0;
    quint64 base = 0;
    QList<Extent> extents;
};

struct Locations {
    quint32 version = 0;
    quint32 flags = 0;
    int offsetSize = 0;
    int lengthSize = 0;
    int baseSize = 0;
    int indexSize = 0;
    QList<Location> items;

    // The four widths are packed as nibbles, and the index width exists only in versions 1 and 2.
    // Widths other than 0, 4 or 8 refuse, as does a version above 2. Item ids and the item count
    // take 16 bits below version 2 and 32 bits at version 2.
    static Locations parse(const QByteArray& bytes, const Box& b)
    {
        Reader r(bytes, b.payload, b.end);
        Locations l;
        l.version = r.u8();
        l.flags = quint32(r.read(3));
        const quint32 sizes = r.u8();
        const quint32 more = r.u8();
        l.offsetSize = int(sizes >> 4);
        l.lengthSize = int(sizes & 15);
        l.baseSize = int(more >> 4);
        l.indexSize = l.version == 1 || l.version == 2 ? int(more & 15) : 0;
        for (const int size : {l.offsetSize, l.lengthSize, l.baseSize, l.indexSize}) {
            if (size != 0 && size != 4 && size != 8)
                throw Unsupported{};
        }
        if (l.version > 2)
            throw Unsupported{};
        const quint32 count = l.version < 2 ? r.u16() : r.u32();
        for (quint32 i = 0; i < count; ++i) {
            Location item;
            item.item = l.version < 2 ? r.u16() : r.u32();
            if (l.version == 1 || l.version == 2)
                item.method = r.u16() & 15;
            item.dataReference = r.u16();
            item.base = r.read(l.baseSize);
            const quint32 extents = r.u16();
            for (quint32 e = 0; e < extents; ++e) {
                Extent extent;
                if (l.indexSize > 0)
                    extent.index = r.read(l.indexSize);
                extent.offset = r.read(l.offsetSize);
                extent.length = r.read(l.lengthSize);
                item.extents.append(extent);
            }
            l.items.append(item);
        }
        return l;
    }

    // Writes the same layout back with the parsed widths. An offset that no longer fits its width,
    // or too many items for the count field, makes put refuse.
    QByteArray payload() const
    {
        QByteArray out;
        put(out, version, 1);
        put(out, flags, 3);
        put(out, quint64(offsetSize << 4 | lengthSize), 1);
        put(out, quint64(baseSize << 4 | indexSize), 1);
        put(out, quint64(items.size()), version < 2 ? 2 : 4);
        for (const Location& item : items) {
            put(out, item.item, version < 2 ? 2 : 4);
            if (version == 1 || version == 2)
                put(out, item.method, 2);
            put(out, item.dataReference, 2);
            put(out, item.base, baseSize);
            put(out, quint64(item.extents.size()), 2);
            for (const Extent& extent : item.extents) {
                if (indexSize > 0)
                    put(out, extent.index, indexSize);
                put(out, extent.offset, offsetSize);
                put(out, extent.length, lengthSize);
            }
        }
        return out;
    }
};

// whole holds the infe box's bytes, so entries that are kept are written back unchanged.
struct ItemInfo {
    quint32 item = 0;
    QByteArray type;
    QByteArray contentType;
    QByteArray whole;
};

struct ItemInfos {
    quint32 version = 0;
    quint32 flags = 0;
    QList<ItemInfo> entries;

    // Every child must be an infe of version 2 or above. Ids take 16 bits at version 2 and 32 bits
    // above. The protection index (u16) and the item name (text) are skipped. The stated count
    // must equal the number of boxes found.
    static ItemInfos parse(const QByteArray& bytes, const Box& b)
    {
        Reader r(bytes, b.payload, b.end);
        ItemInfos infos;
        infos.version = r.u8();
        infos.flags = quint32(r.read(3));
        const quint32 count = infos.version == 0 ? r.u16() : r.u32();
        for (const Box& entry : boxesIn(bytes, r.position(), b.end)) {
            if (entry.type != "infe")
                throw Unsupported{};
            Reader e(bytes, entry.payload, entry.end);
            const quint32 version = e.u8();
            e.read(3);
            if (version < 2)
                throw Unsupported{};
            ItemInfo info;
            info.item = version == 2 ? e.u16() : e.u32();
            e.u16();
            info.type = e.take(4);
            e.text();
            if (info.type == "mime")
                info.contentType = e.text();
            info.whole = bytes.mid(entry.start, entry.end - entry.start);
            infos.entries.append(info);
        }
        if (quint32(infos.entries.size()) != count)
            throw Unsupported{};
        return infos;
    }

    // Only the header and count are new. Each kept entry is copied whole, so removing entries
    // needs no other change.
    QByteArray payload() const
    {
        QByteArray out;
        put(out, version, 1);
        put(out, flags, 3);
        put(out, quint64(entries.size()), version == 0 ? 2 : 4);
        for (const ItemInfo& info : entries)
            out += info.whole;
        return out;
    }
};

struct Reference {
    QByteArray type;
    quint32 from = 0;
    QList<quint32> to;
};

struct References {
    quint32 version = 0;
    quint32 flags = 0;
    QList<Reference> references;

    // Each child box's type is the reference type. Ids take 16 bits at version 0 and 32 at version
    // 1, and the target count is always 16-bit.
    static References parse(const QByteArray& bytes, const Box& b)
    {
        Reader r(bytes, b.payload, b.end);
        References refs;
        refs.version = r.u8();
        refs.flags = quint32(r.read(3));
        if (refs.version > 1)
            throw Unsupported{};
        for (const Box& entry : boxesIn(bytes, r.position(), b.end)) {
            Reader e(bytes, entry.payload, entry.end);
            Reference ref;
            ref.type = entry.type;
            ref.from = refs.version == 0 ? e.u16() : e.u32();
            const quint32 count = e.u16();
            for (quint32 i = 0; i < count; ++i)
                ref.to.append(refs.version == 0 ? e.u16() : e.u32());
            refs.references.append(ref);
        }
        return refs;
    }

    // Each child box is rebuilt with a fresh header from the edited lists.
    QByteArray payload() const
    {
        QByteArray out;
        put(out, version, 1);
        put(out, flags, 3);
        for (const Reference& ref : references) {
            QByteArray entry;
            put(entry, ref.from, version == 0 ? 2 : 4);
            put(entry, quint64(ref.to.size()), 2);
            for (const quint32 to : ref.to)
                put(entry, to, version == 0 ? 2 : 4);
            out += box(ref.type, entry);
        }
        return out;
    }
};

// index is 1-based into ipco's properties, and 0 stands for none, which turned skips.
struct Association {
    bool essential = false;
    quint32 index = 0;
};

struct Associations {
    quint32 version = 0;
    quint32 flags = 0;
    QList<std::pair<quint32, QList<Association>>> items;

    // Flag bit 1 selects 16-bit entries with a 15-bit index over 8-bit entries with a 7-bit index:
    // byte 0x83 gives essential with index 3. Item ids take 16 bits at version 0 and 32 above. The
    // count per item is one byte.
    static Associations parse(const QByteArray& bytes, const Box& b)
    {
        Reader r(bytes, b.payload, b.end);
        Associations a;
        a.version = r.u8();
        a.flags = quint32(r.read(3));
        const quint32 count = r.u32();
        for (quint32 i = 0; i < count; ++i) {
            const quint32 item = a.version < 1 ? r.u16() : r.u32();
            const quint32 n = r.u8();
            QList<Association> list;
            for (quint32 k = 0; k < n; ++k) {
                if (a.flags & 1) {
                    const quint32 v = r.u16();
                    list.append({(v & 0x8000) != 0, v & 0x7FFF});
                } else {
                    const quint32 v = r.u8();
                    list.append({(v & 0x80) != 0, v & 0x7F});
                }
            }
            a.items.append({item, list});
        }
        return a;
    }

    // Switches to 16-bit entries once any index passes 0x7F, for example an irot appended as
    // property 130. Otherwise the file's own flag is kept.
    QByteArray payload() const
    {
        quint32 wide = flags;
        for (const auto& [item, list] : items) {
            for (const Association& association : list) {
                if (association.index > 0x7F)
                    wide |= 1;
            }
        }
        QByteArray out;
        put(out, version, 1);
        put(out, wide, 3);
        put(out, quint64(items.size()), 4);
        for (const auto& [item, list] : items) {
            put(out, item, version < 1 ? 2 : 4);
            put(out, quint64(list.size()), 1);
            for (const Association& association : list) {
                if (wide & 1)
                    put(out, (association.essential ? 0x8000u : 0u) | association.index, 2);
                else
                    put(out, (association.essential ? 0x80u : 0u) | association.index, 1);
            }
        }
        return out;
    }
};

// The still picture's meta box taken apart, with the file around it.
struct HeifFile {
    QByteArray bytes;
    Box meta;
    // The meta box's version and flags, four bytes, copied back unchanged.
    QByteArray metaHead;
    QList<std::pair<QByteArray, QByteArray>> children; // type and whole box, in order
    QList<std::pair<QByteArray, QByteArray>> propertyBoxes; // iprp's children
    // The item id read from pitm.
    quint32 primary = 0;
    ItemInfos infos;
    Locations locations;
    // Empty when the meta box has no iref.
    std::optional<References> references;
    QList<QByteArray> properties; // ipco's boxes, whole
    Associations associations;
    int idat = -1; // among children
};

// The brands are searched as bytes anywhere in ftyp's payload. There must be exactly one top-level
// meta and no moov. Each meta child is kept whole in children, and pitm, iinf, iloc and iprp must
// all be present. iprp must hold exactly one ipco and one ipma.
HeifFile parse(const QByteArray& bytes)
{
    HeifFile f;
    f.bytes = bytes;
    const QList<Box> top = boxesIn(bytes, 0, bytes.size());
    if (top.isEmpty() || top.first().type != "ftyp")
        throw Unsupported{};
    const QByteArray brands = bytes.mid(top.first().payload, top.first().end - top.first().payload);
    if (!brands.contains("mif1") && !brands.contains("heic") && !brands.contains("heix"))
        throw Unsupported{};
    int metas = 0;
    for (const Box& b : top) {
        // A movie's sample tables point into the file as well: they are not followed.
        if (b.type == "moov")
            throw Unsupported{};
        if (b.type == "meta") {
            f.meta = b;
            ++metas;
        }
    }
    if (metas != 1)
        throw Unsupported{};
    Reader head(bytes, f.meta.payload, f.meta.end);
    // meta is a full box: version and flags come before its children.
    f.metaHead = head.take(4);
    bool hasInfos = false;
    bool hasLocations = false;
    bool hasPrimary = false;
    bool hasProperties = false;
    for (const Box& child : boxesIn(bytes, head.position(), f.meta.end)) {
        const QByteArray whole = bytes.mid(child.start, child.end - child.start);
        if (child.type == "pitm") {
            Reader r(bytes, child.payload, child.end);
            const quint32 version = r.u8();
            r.read(3);
            f.primary = version == 0 ? r.u16() : r.u32();
            hasPrimary = true;
        } else if (child.type == "iinf") {
            f.infos = ItemInfos::parse(bytes, child);
            hasInfos = true;
        } else if (child.type == "iloc") {
            f.locations = Locations::parse(bytes, child);
            hasLocations = true;
        } else if (child.type == "iref") {
            f.references = References::parse(bytes, child);
        } else if (child.type == "idat") {
            // Only its position is recorded; placesOf parses its bytes again when needed.
            f.idat = int(f.children.size());
        } else if (child.type == "iprp") {
            int containers = 0;
            int lists = 0;
            for (const Box& part : boxesIn(bytes, child.payload, child.end)) {
                f.propertyBoxes.append({part.type, bytes.mid(part.start, part.end - part.start)});
                if (part.type == "ipco") {
                    ++containers;
                    for (const Box& property : boxesIn(bytes, part.payload, part.end))
                        f.properties.append(bytes.mid(property.start, property.end - property.start));
                } else if (part.type == "ipma") {
                    ++lists;
                    f.associations = Associations::parse(bytes, part);
                }
            }
            if (containers != 1 || lists != 1)
                throw Unsupported{};
            hasProperties = true;
        }
        // Bounds the children at 1025; more refuses.
        if (f.children.size() > 1024)
            throw Unsupported{};
        f.children.append({child.type, whole});
    }
    if (!hasInfos || !hasLocations || !hasPrimary || !hasProperties)
        throw Unsupported{};
    return f;
}

// Children are written in their original order. Parsed ones are rebuilt from the edited
// structures, iref is dropped once no references remain, and iprp is rebuilt with ipco from
// properties (appended irot boxes included) and ipma from associations. Every other child, idat
// included, is copied as it now stands, so zeroing or digit changes made through placesOf are
// carried over.
QByteArray metaBox(const HeifFile& f)
{
    QByteArray payload = f.metaHead;
    for (const auto& [type, whole] : f.children) {
        if (type == "iinf") {
            payload += box("iinf", f.infos.payload());
        } else if (type == "iloc") {
            payload += box("iloc", f.locations.payload());
        } else if (type == "iref") {
            if (f.references && !f.references->references.isEmpty())
                payload += box("iref", f.references->payload());
        } else if (type == "iprp") {
            QByteArray parts;
            for (const auto& [partType, part] : f.propertyBoxes) {
                if (partType == "ipco")
                    parts += box("ipco", f.properties.join());
                else if (partType == "ipma")
                    parts += box("ipma", f.associations.payload());
                else
                    parts += part;
            }
            payload += box("iprp", parts);
        } else {
            payload += whole;
        }
    }
    return box("meta", payload);
}

// The file with its meta box written anew, and the offsets of data after it moved with it.
QByteArray rewritten(HeifFile f)
{
    const auto start = quint64(f.meta.start);
    const auto end = quint64(f.meta.end);
    QByteArray meta = metaBox(f);
    // Example: a meta box at 200 to 1200 rebuilt 12 bytes longer gives delta 12, and an extent at
    // 5000 becomes 5012.
    const qint64 delta = meta.size() - qint64(end - start);
    if (delta != 0) {
        // Only method 0 items with data reference 0 point into this file, so only those can need
        // moving.
        for (Location& item : f.locations.items) {
            // Data kept in the meta box (method 1) moves with it; data of other items (2) is theirs.
            if (item.method != 0)
                continue;
            if (item.dataReference != 0)
                throw Unsupported{};
            // Moving the base moves all of the item's extents at once.
            if (f.locations.baseSize > 0 && item.base >= end) {
                item.base += quint64(delta);
                continue;
            }
            for (Extent& extent : item.extents) {
                const quint64 at = item.base + extent.offset;
                if (at >= end) {
                    // With no stored offset width there is no field to move.
                    if (f.locations.offsetSize == 0)
                        throw Unsupported{};
                    extent.offset += quint64(delta);
                } else if (at >= start) {
                    throw Unsupported{};
                }
            }
        }
        // Shifted offsets keep their widths, so the second build must come out the same size. A
        // different size would make delta wrong, so it refuses.
        const qsizetype size = meta.size();
        meta = metaBox(f);
        if (meta.size() != size)
            throw Unsupported{};
    }
    // Bytes before and after the meta box are kept as they are; only offsets were moved.
    return f.bytes.left(qsizetype(start)) + meta + f.bytes.mid(qsizetype(end));
}

// Gives the first iloc entry for the item, or null. The pointer lives inside f.locations.items, so
// changing that list invalidates it.
const Location* locationOf(const HeifFile& f, quint32 item)
{
    for (const Location& location : f.locations.items) {
        if (location.item == item)
            return &location;
    }
    return nullptr;
}

// Where an item's one extent lies: in the file's bytes or in the idat box's.
struct Place {
    // Points into f.bytes or into the idat child's bytes, so writes through it land in what
    // rewritten emits.
    QByteArray* data = nullptr;
    qsizetype start = 0;
    qsizetype length = 0;
};

// Method 0 with data reference 0 uses offsets in the whole file. Method 1 uses offsets from the
// start of idat's payload: with an 8-byte idat header, base 0 and offset 4 give place 12 in the
// idat box. Anything else refuses, as does an empty or out-of-range extent.
QList<Place> placesOf(HeifFile& f, const Location& location)
{
    QList<Place> places;
    QByteArray* data = nullptr;
    qsizetype origin = 0;
    qsizetype limit = 0;
    if (location.method == 0 && location.dataReference == 0) {
        data = &f.bytes;
        limit = f.bytes.size();
    } else if (location.method == 1 && f.idat >= 0) {
        QByteArray& idat = f.children[f.idat].second;
        // The idat child's bytes begin with its own header, so it is parsed again to find where
        // its payload starts.
        const QList<Box> self = boxesIn(idat, 0, idat.size());
        if (self.size() != 1)
            throw Unsupported{};
        data = &idat;
        origin = self.first().payload;
        limit = idat.size();
    } else {
        throw Unsupported{};
    }
    for (const Extent& extent : location.extents) {
        const quint64 at = quint64(origin) + location.base + extent.offset;
        if (extent.length == 0 || at > quint64(limit) || extent.length > quint64(limit) - at)
            throw Unsupported{};
        // Bytes inside the meta box are written anew from what was parsed.
        if (data == &f.bytes && at < quint64(f.meta.end) && at + extent.length > quint64(f.meta.start))
            throw Unsupported{};
        places.append({data, qsizetype(at), qsizetype(extent.length)});
    }
    return places;
}

// The type always sits at bytes 4 to 8 of a box, whether or not a 64-bit size follows it.
QByteArray typeOf(const QByteArray& property)
{
    return property.mid(4, 4);
}

// The low two bits of the first payload byte are counted as anticlockwise quarter turns, so byte 3
// means three.
quint32 angleOf(const QByteArray& irot)
{
    const QList<Box> self = boxesIn(irot, 0, irot.size());
    if (self.size() != 1 || self.first().end - self.first().payload < 1)
        throw Unsupported{};
    return uchar(irot[self.first().payload]) & 3;
}

// EXIF orientation values indexed by clockwise quarter turns: 0 is 1, 1 is 6, 2 is 3, 3 is 8.
constexpr std::array orientationCycle{1, 6, 3, 8};

// An EXIF item's IFD0 orientation set where it said the old turn, so readers of either agree.
void agreeExifOrientation(HeifFile& f, int before, int after)
{
    // Only EXIF items stored in one extent are looked at.
    for (const ItemInfo& info : f.infos.entries) {
        if (info.type != "Exif")
            continue;
        const Location* location = locationOf(f, info.item);
        if (!location || location->extents.size() != 1)
            continue;
        const Place place = placesOf(f, *location).first();
        QByteArray& data = *place.data;
        const qsizetype end = place.start + place.length;
        Reader r(data, place.start, end);
        const quint32 skip = r.u32();
        // The payload begins with a 32-bit count of bytes to skip before the TIFF header: skip 6
        // puts tiff 10 bytes past the start.
        const qsizetype tiff = r.position() + qsizetype(skip);
        if (skip > quint32(place.length) || end - tiff < 8)
            continue;
        const QByteArray order = data.mid(tiff, 2);
        if (order != "II" && order != "MM")
            continue;
        const bool little = order == "II";
        // Reads in the TIFF's byte order. Reading outside [tiff, end) throws Unsupported, which
        // makes the whole turn give nothing, not just skip this item.
        const auto get = [&](qsizetype at, int size) -> quint32 {
            if (at < tiff || end - at < size)
                throw Unsupported{};
            quint32 v = 0;
            for (int i = 0; i < size; ++i) {
                const quint32 byte = uchar(data[at + (little ? size - 1 - i : i)]);
                v = (v << 8) | byte;
            }
            return v;
        };
        if (get(tiff + 2, 2) != 42)
            continue;
        const qsizetype ifd = tiff + qsizetype(get(tiff + 4, 4));
        if (ifd < tiff || end - ifd < 2)
            continue;
        const quint32 count = get(ifd, 2);
        for (quint32 i = 0; i < count; ++i) {
            // Entries are 12 bytes each after the 2-byte count. A count running past the extent
            // stops at the last whole entry.
            const qsizetype entry = ifd + 2 + 12 * qsizetype(i);
            if (end - entry < 12)
                break;
            // Only an orientation tag of type SHORT with count 1 is changed; its value lies in the
            // first two bytes of the value field.
            if (get(entry, 2) != 0x0112 || get(entry + 2, 2) != 3 || get(entry + 4, 4) != 1)
                continue;
            if (int(get(entry + 8, 2)) == before) {
                // With before 1 and after 6, little-endian bytes 01 00 become 06 00.
                data[entry + 8 + (little ? 0 : 1)] = char(after);
                data[entry + 8 + (little ? 1 : 0)] = 0;
            }
        }
    }
}

// An XMP item's tiff:Orientation likewise, one digit for another in place.
void agreeXmpOrientation(HeifFile& f, int before, int after)
{
    // Only mime items whose content type starts with application/rdf+xml are looked at. Each
    // extent is searched on its own.
    for (const ItemInfo& info : f.infos.entries) {
        if (info.type != "mime" || !info.contentType.startsWith("application/rdf+xml"))
            continue;
        const Location* location = locationOf(f, info.item);
        if (!location)
            continue;
        for (const Place& place : placesOf(f, *location)) {
            QByteArray& data = *place.data;
            // text is a copy, so the search runs over the unchanged bytes while writes go to data.
            const QByteArray text = data.mid(place.start, place.length);
            for (const QByteArray& opening : {QByteArray("tiff:Orientation=\""), QByteArray("tiff:Orientation='"),
                                              QByteArray("<tiff:Orientation>")}) {
                for (qsizetype at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, at + 1)) {
                    const qsizetype digit = at + opening.size();
                    // Only a single digit equal to before, followed by some character that is not
                    // a digit, is replaced. A value such as 10 is left alone.
                    if (digit + 1 < text.size() && text[digit] == char('0' + before) && !std::isdigit(uchar(text[digit + 1])))
                        data[place.start + digit] = char('0' + after);
                }
            }
        }
    }
}

} // namespace

// The pictures are the primary item plus every item linked to it by a thmb reference. Each
// picture's existing irot is replaced by a new essential irot for its new angle, or one is
// appended, and pictures ending at the same angle share one new property. Old irot boxes stay in
// ipco.
std::optional<QByteArray> HeifBoxes::turned(const QByteArray& file, int quarterTurns)
{
    try {
        HeifFile f = parse(file);
        QList<quint32> pictures{f.primary};
        if (f.references) {
            for (const Reference& ref : f.references->references) {
                if (ref.type == "thmb" && ref.to.contains(f.primary) && !pictures.contains(ref.from))
                    pictures.append(ref.from);
            }
        }
        // Brings negative turns into 0 to 3: −1 gives ((−1 % 4) + 4) % 4 = 3.
        const int turns = ((quarterTurns % 4) + 4) % 4;
        std::map<quint32, quint32> irotFor; // anticlockwise quarter turns to property index
        std::optional<int> primaryBefore;
        std::optional<int> primaryAfter;
        for (const quint32 picture : pictures) {
            QList<Association>* list = nullptr;
            // If ipma lists an item twice, the last list is the one edited.
            for (auto& [item, associations] : f.associations.items) {
                if (item == picture)
                    list = &associations;
            }
            if (!list)
                throw Unsupported{};
            qsizetype rotation = -1;
            for (qsizetype i = 0; i < list->size(); ++i) {
                const quint32 index = (*list)[i].index;
                if (index == 0)
                    continue;
                if (index > quint32(f.properties.size()))
                    throw Unsupported{};
                const QByteArray type = typeOf(f.properties[index - 1]);
                // A mirrored picture leaves the turns' cycle: it is drawn again instead.
                if (type == "imir")
                    throw Unsupported{};
                if (type == "irot") {
                    if (rotation >= 0)
                        throw Unsupported{};
                    rotation = i;
                }
            }
            // Converts to clockwise: 1 anticlockwise turn is 3 clockwise. Adding one turn gives 0,
            // so an irot of 0 is appended.
            const quint32 anticlockwise = rotation >= 0 ? angleOf(f.properties[(*list)[rotation].index - 1]) : 0;
            const int clockwise = int(4 - anticlockwise) % 4;
            const int turnedClockwise = (clockwise + turns) % 4;
            if (picture == f.primary) {
                primaryBefore = clockwise;
                primaryAfter = turnedClockwise;
            }
            const auto angle = quint32(4 - turnedClockwise) % 4;
            auto made = irotFor.find(angle);
            if (made == irotFor.end()) {
                f.properties.append(box("irot", QByteArray(1, char(angle))));
                if (f.properties.size() > 0x7FFF)
                    throw Unsupported{};
                // The new property's 1-based index equals the list size right after the append.
                made = irotFor.emplace(angle, quint32(f.properties.size())).first;
            }
            if (rotation >= 0)
                (*list)[rotation] = {true, made->second};
            else
                list->append({true, made->second});
            // ipma keeps each item's count in one byte.
            if (list->size() > 255)
                throw Unsupported{};
        }
        // All refusals above still apply at zero turns, so such a file still gives nothing.
        if (turns == 0)
            return file;
        // The primary always comes first in pictures, so both values are set here. Turning an
        // upright primary by one quarter maps EXIF 1 to 6.
        agreeExifOrientation(f, orientationCycle[size_t(*primaryBefore)], orientationCycle[size_t(*primaryAfter)]);
        agreeXmpOrientation(f, orientationCycle[size_t(*primaryBefore)], orientationCycle[size_t(*primaryAfter)]);
        return rewritten(std::move(f));
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

// Removes EXIF items and XMP mime items, and refuses when the primary is one of them. Their bytes
// are zeroed, then their infe, iloc and ipma entries go. References from them are dropped,
// references to them are pruned, and references left with no targets are dropped. The shrunken
// meta box then goes through rewritten.
std::optional<QByteArray> HeifBoxes::withoutMetadata(const QByteArray& file)
{
    try {
        HeifFile f = parse(file);
        QSet<quint32> removed;
        for (const ItemInfo& info : f.infos.entries) {
            if (info.type == "Exif" || (info.type == "mime" && info.contentType.startsWith("application/rdf+xml")))
                removed.insert(info.item);
        }
        if (removed.contains(f.primary))
            throw Unsupported{};
        // The bytes are cleared where they lie, so nothing else moves and none of them is left.
        for (const Location& location : f.locations.items) {
            if (!removed.contains(location.item))
                continue;
            // The zeroing runs while their locations still exist, because placesOf reads them.
            for (const Place& place : placesOf(f, location))
                std::fill(place.data->begin() + place.start, place.data->begin() + place.start + place.length, '\0');
        }
        f.infos.entries.removeIf([&](const ItemInfo& info) { return removed.contains(info.item); });
        f.locations.items.removeIf([&](const Location& location) { return removed.contains(location.item); });
        f.associations.items.removeIf([&](const auto& entry) { return removed.contains(entry.first); });
        if (f.references) {
            f.references->references.removeIf([&](const Reference& ref) { return removed.contains(ref.from); });
            for (Reference& ref : f.references->references)
                ref.to.removeIf([&](quint32 to) { return removed.contains(to); });
            f.references->references.removeIf([](const Reference& ref) { return ref.to.isEmpty(); });
        }
        return rewritten(std::move(f));
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

} // namespace qv
