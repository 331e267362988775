/*
 * Builds in memory a 1536-byte compound file: a header, one allocation-table sector and one
 * directory sector. The directory's 128-byte entries hold the root and then the given names, and
 * only the first three names fit. The streams get names but no data.
 */
#include "support/CompoundFiles.h"

#include <QtEndian>

namespace qv::test {

QByteArray compoundFile(const QStringList& streams)
{
    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    auto put16 = [](QByteArray& bytes, int at, quint16 value) { qToLittleEndian(value, bytes.data() + at); };
    auto put32 = [](QByteArray& bytes, int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    put16(header, 0x18, 0x3E);
    put16(header, 0x1A, 3);
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, 9);
    put16(header, 0x20, 6);
    put32(header, 0x2C, 1);          // one allocation-table sector
    put32(header, 0x30, 1);          // the directory starts at sector 1
    put32(header, 0x38, 4096);
    put32(header, 0x3C, 0xFFFFFFFE); // no mini table
    put32(header, 0x44, 0xFFFFFFFE); // no further table list
    // The 109 four-byte slots end exactly at byte 512; only the first is used, and it names sector
    // 0, where the table lies.
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    QByteArray table(512, '\xFF');
    put32(table, 0, 0xFFFFFFFD);     // sector 0: the table itself
    put32(table, 4, 0xFFFFFFFE);     // sector 1: the directory, one sector long
    QByteArray directory(512, '\0');
    const QStringList names = QStringList{"Root Entry"} + streams;
    for (int i = 0; i < names.size() && i < 4; ++i) {
        const int at = 128 * i;
        const QString& name = names[i];
        for (int k = 0; k < name.size(); ++k)
            put16(directory, at + 2 * k, name[k].unicode());
        put16(directory, at + 64, quint16(2 * (name.size() + 1)));
        directory[at + 66] = char(i == 0 ? 5 : 2); // root storage, then streams
        // Stream i links to i + 1 here, and the root reaches stream 1 at offset 76, so the streams
        // form one chain; the last stream and the root get 0xFFFFFFFF.
        put32(directory, at + 68, i + 1 < names.size() && i > 0 ? i + 1 : 0xFFFFFFFF);
        put32(directory, at + 72, 0xFFFFFFFF);
        put32(directory, at + 76, i == 0 ? 1 : 0xFFFFFFFF);
        put32(directory, at + 116, 0xFFFFFFFE);
    }
    return header + table + directory;
}

} // namespace qv::test
