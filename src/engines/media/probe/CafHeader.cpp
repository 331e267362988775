#include "engines/media/probe/CafHeader.h"

#include <QFile>
#include <QtEndian>

namespace qv {

bool CafHeader::sizeLeftUnwritten(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    if (head.size() < 8 || !head.startsWith("caff"))
        return false;
    const qint64 length = file.size();
    qint64 at = 8;
    // The data chunk follows a few small ones; a file of many is no writer's header.
    for (int chunk = 0; chunk < 64 && at + 12 <= length; ++chunk) {
        if (!file.seek(at))
            return false;
        const QByteArray header = file.read(12);
        if (header.size() < 12)
            return false;
        const qint64 size = qFromBigEndian<qint64>(header.constData() + 4);
        if (header.startsWith("data"))
            return size == -1;
        if (size < 0 || size > length - at - 12)
            return false;
        at += 12 + size;
    }
    return false;
}

} // namespace qv
