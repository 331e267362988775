/*
 * Reads a compound file in place. open() loads the header and builds the sector allocation table
 * from the header's list of table sectors and the chain of extra list sectors. entries() follows
 * the directory chain through that table, and stream() finds a stream entry by name and gathers
 * its bytes with chain(), either from regular sectors or, below the header's size threshold, from
 * 64-byte mini sectors inside the root entry's stream. sector() does every read and rejects
 * numbers past the file, and the other methods rely on m_header and m_table, so open() must
 * succeed first.
 */
#include "documents/sheets/CompoundFile.h"

#include <QSet>
#include <QtEndian>

namespace qv {

namespace {

constexpr quint32 endOfChain = 0xFFFFFFFE;
constexpr quint32 lastRegularSector = 0xFFFFFFFA;
constexpr char compoundMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr qint64 miniSectorSize = 64;

quint32 word32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 word16(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

CompoundFile::CompoundFile(const QString& path) : m_file(path) {}

bool CompoundFile::looksLikeOne(const QString& path)
{
    QFile file(path);
    // Compares only the first 8 bytes with the signature; nothing else about the file is checked.
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray(compoundMagic, 8);
}

bool CompoundFile::open()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_header = m_file.read(512);
    if (m_header.size() < 512 || !m_header.startsWith(QByteArray(compoundMagic, 8)))
        return false;
    const quint16 shift = word16(m_header, 0x1E);
    if (shift != 9 && shift != 12)
        return false;
    // A shift of 9 gives 512-byte sectors, and 12 gives 4096-byte sectors.
    m_sectorSize = qint64(1) << shift;
    // Sector n starts at (n + 1) × sector size, so the count is the space after the first sector,
    // rounded up. For example, 1512 bytes with 512-byte sectors gives (1512 − 512 + 511) / 512 =
    // 2.
    m_sectorCount = (m_file.size() - m_sectorSize + m_sectorSize - 1) / m_sectorSize;
    if (m_sectorCount <= 0)
        return false;
    // The allocation table, from the header's list and the chain of further list sectors.
    std::vector<quint32> tableSectors;
    // The header holds 109 table-sector numbers starting at 0x4C. Values above lastRegularSector
    // are markers and are skipped.
    for (int i = 0; i < 109; ++i) {
        const quint32 s = word32(m_header, 0x4C + 4 * i);
        if (s <= lastRegularSector)
            tableSectors.push_back(s);
    }
    quint32 next = word32(m_header, 0x44);
    QSet<quint32> seen;
    while (next <= lastRegularSector) {
        // A repeated list sector, or more list sectors than the file has, means a loop, and open()
        // fails.
        if (seen.contains(next) || seen.size() > m_sectorCount)
            return false;
        seen.insert(next);
        const QByteArray list = sector(next);
        if (list.size() != m_sectorSize)
            return false;
        // The last word of each list sector links to the next one; a 512-byte sector therefore
        // holds 127 table-sector numbers.
        const qsizetype count = m_sectorSize / 4 - 1;
        for (qsizetype i = 0; i < count; ++i) {
            const quint32 s = word32(list, 4 * i);
            if (s <= lastRegularSector)
                tableSectors.push_back(s);
        }
        next = word32(list, 4 * count);
    }
    for (const quint32 s : tableSectors) {
        const QByteArray bytes = sector(s);
        if (bytes.isEmpty())
            return false;
        for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
            m_table.push_back(word32(bytes, i));
    }
    return !m_table.empty();
}

std::optional<QList<CompoundFile::Entry>> CompoundFile::entries()
{
    QList<Entry> found;
    // The directory chain starts at the sector named at header offset 0x30. steps caps the walk at
    // the file's sector count, so a looping chain returns nothing.
    quint32 current = word32(m_header, 0x30);
    qint64 steps = 0;
    while (current != endOfChain) {
        if (current > lastRegularSector || steps++ > m_sectorCount)
            return std::nullopt;
        const QByteArray bytes = sector(current);
        if (bytes.isEmpty())
            return std::nullopt;
        for (qsizetype at = 0; at + 128 <= bytes.size(); at += 128) {
            const quint16 length = word16(bytes, at + 64);
            // Each entry is 128 bytes. The name's byte length, including its terminator, must be
            // between 2 and 64, and an entry of type 0 is skipped.
            if (length < 2 || length > 64 || bytes[at + 66] == 0)
                continue;
            Entry entry;
            // The byte length counts UTF-16 units plus a terminator, so a length of 12 gives 5
            // characters.
            entry.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + at), length / 2 - 1);
            entry.type = bytes[at + 66];
            entry.start = word32(bytes, at + 116);
            entry.size = word32(bytes, at + 120);
            // Version 3 files keep only the low half of the size.
            if (m_sectorSize != 512)
                entry.size |= quint64(word32(bytes, at + 124)) << 32;
            found.append(entry);
        }
        // A directory sector with no slot in the allocation table ends the walk with nothing.
        if (current >= m_table.size())
            return std::nullopt;
        current = m_table[current];
    }
    return found;
}

std::optional<QByteArray> CompoundFile::stream(const QString& name, qint64 limit, Reach reach)
{
    const std::optional<QList<Entry>> all = entries();
    if (!all || all->isEmpty())
        return std::nullopt;
    const Entry* wanted = nullptr;
    for (const Entry& entry : *all) {
        // The first stream entry (type 2) whose name matches, ignoring case, is used.
        if (entry.type == 2 && entry.name.compare(name, Qt::CaseInsensitive) == 0) {
            wanted = &entry;
            break;
        }
    }
    if (!wanted)
        return std::nullopt;
    // The read is capped at limit. In whole mode, whole() then requires exactly that many bytes.
    const qint64 size = qint64(std::min<quint64>(wanted->size, quint64(limit)));
    const auto regular = [this](quint32 number) { return sector(number); };
    const bool chained = reach == Reach::asChained;
    const auto whole = [size, chained](std::optional<QByteArray> bytes) {
        return bytes && (chained || bytes->size() == size) ? bytes : std::nullopt;
    };
    // Streams at least as large as the header's threshold at 0x38 are read from regular sectors
    // through the main table.
    if (wanted->size >= word32(m_header, 0x38))
        return whole(chain(m_table, wanted->start, size, m_sectorSize, regular, chained));
    // Small streams live in the root's stream, 64 bytes a sector, with a table of their own.
    const Entry& root = all->first();
    const std::optional<QByteArray> miniTableBytes =
        chain(m_table, word32(m_header, 0x3C), qint64(word32(m_header, 0x40)) * m_sectorSize, m_sectorSize, regular);
    const std::optional<QByteArray> miniStream =
        chain(m_table, root.start, qint64(std::min<quint64>(root.size, quint64(m_sectorCount * m_sectorSize))),
              m_sectorSize, regular);
    if (!miniTableBytes || !miniStream)
        return std::nullopt;
    std::vector<quint32> miniTable;
    for (qsizetype i = 0; i + 4 <= miniTableBytes->size(); i += 4)
        miniTable.push_back(word32(*miniTableBytes, i));
    const QByteArray& mini = *miniStream;
    return whole(chain(
        miniTable, wanted->start, size, miniSectorSize,
        [&mini](quint32 number) {
            const qint64 at = qint64(number) * miniSectorSize;
            // A mini sector past the end of the mini stream reads as empty, which makes chain()
            // fail.
            return at < mini.size() ? mini.mid(at, miniSectorSize) : QByteArray();
        },
        chained));
}

std::optional<QByteArray> CompoundFile::chain(const std::vector<quint32>& table, quint32 start, qint64 size,
                                              qint64 unit, const std::function<QByteArray(quint32)>& read,
                                              bool tillItsEnd)
{
    QByteArray bytes;
    quint32 current = start;
    // Following more links than the table has entries means a loop.
    const qint64 most = qint64(table.size());
    qint64 steps = 0;
    while (bytes.size() < size) {
        // Reaching endOfChain before size is allowed only when tillItsEnd is set; otherwise the
        // range check below rejects endOfChain.
        if (tillItsEnd && current == endOfChain)
            break;
        if (current > lastRegularSector || current >= table.size() || steps++ > most)
            return std::nullopt;
        const QByteArray piece = read(current);
        // A piece larger than one unit would break the byte count, so it is rejected.
        if (piece.isEmpty() || piece.size() > unit)
            return std::nullopt;
        bytes += piece;
        // The file's last sector may stop where its data does, unpadded (as some writers leave
        // it, and every reader takes it), where the chain ends too: the caller weighs what it
        // holds. A chain that goes on past the file's end is a file cut short.
        if (piece.size() < unit) {
            if (table[current] != endOfChain)
                return std::nullopt;
            break;
        }
        current = table[current];
    }
    // Full units can overshoot, so the result is cut to size. For example, 700 bytes from 512-byte
    // sectors reads 1024 and keeps 700.
    bytes.truncate(size);
    return bytes;
}

QByteArray CompoundFile::sector(quint32 number)
{
    // The seek adds one sector because the header fills the first slot: with 512-byte sectors,
    // sector 0 starts at byte 512.
    if (qint64(number) >= m_sectorCount || !m_file.seek(m_sectorSize * (qint64(number) + 1)))
        return {};
    const QByteArray bytes = m_file.read(m_sectorSize);
    // Only the file's last sector may be short.
    const bool last = qint64(number) == m_sectorCount - 1;
    return bytes.size() == m_sectorSize || (last && !bytes.isEmpty()) ? bytes : QByteArray();
}

} // namespace qv
