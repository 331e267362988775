#include "engines/media/probe/WaveHeader.h"

#include <QFile>
#include <QtEndian>

namespace qv {

bool WaveHeader::sizeLeftUnwritten(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || head.mid(8, 4) != "WAVE")
        return false;
    const bool rf64 = head.startsWith("RF64") || head.startsWith("BW64");
    if (!rf64 && !head.startsWith("RIFF"))
        return false;
    const qint64 length = file.size();
    quint64 rf64DataSize = 0;
    qint64 at = 12;
    // Chunks before the data are few and small; a file of many is no recording's header.
    for (int chunk = 0; chunk < 64 && at + 8 <= length; ++chunk) {
        if (!file.seek(at))
            return false;
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return false;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray id = header.left(4);
        if (id == "ds64") {
            const QByteArray sizes = file.read(16);
            if (sizes.size() == 16)
                rf64DataSize = qFromLittleEndian<quint64>(sizes.constData() + 8);
        }
        if (id == "data") {
            const quint64 declared = rf64 && size == 0xFFFFFFFFu ? rf64DataSize : size;
            const quint64 held = quint64(length - at - 8);
            // Sizes past 2 GB are what pipes get; a WAV that really holds that much is as long.
            const bool placeholder = rf64 ? declared >= (quint64(1) << 62) : declared == 0 || declared >= 0x7F000000u;
            return placeholder && declared != held;
        }
        at += 8 + qint64(size) + (size & 1);
    }
    return false;
}

} // namespace qv
