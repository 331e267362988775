#pragma once

#include <QString>

namespace qv {

// A web page saved with its pictures as one MIME message (MHTML: a browser's "single file" page,
// and Word's, which many programs save under a .doc name).
class MhtmlArchive {
public:
    MhtmlArchive() = delete;

    // Writes the message's page, as UTF-8, and the parts it names by a path below the page's own
    // folder, into folder; gives the page's path. Throws EngineError with the damaged sentence
    // when the message holds no page.
    static QString unpack(const QString& path, const QString& folder);
};

} // namespace qv
