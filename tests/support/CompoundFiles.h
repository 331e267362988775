#pragma once

#include <QByteArray>
#include <QStringList>

namespace qv::test {

// A compound file (512-byte sectors) whose directory names the given streams (four at most), as
// Office writes a Word, Excel or PowerPoint file or a password-protected package: the header,
// one allocation-table sector, one directory sector. The streams hold nothing; only their names
// tell what the file is.
QByteArray compoundFile(const QStringList& streams);

} // namespace qv::test
