#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// An OpenDocument text's content.xml rewritten so that pandoc reads every word LibreOffice
// shows: pandoc passes over what it does not know, and with it the text inside. Sections,
// indexes, numbered paragraphs, row groups and a table inside a cell are opened up; fields,
// references and other inline holders keep their shown text as plain text; the text of frames
// and shapes follows the paragraph they stand in. What LibreOffice hides stays hidden.
class OpenDocumentFlattener {
public:
    OpenDocumentFlattener() = delete;

    // The rewritten part; the part unchanged when it does not parse.
    static QByteArray flatten(const QByteArray& contentXml);

    // The text the body shows, paragraph by paragraph, for judging a reading of it: no
    // comments, tracked deletions, index templates, hidden text or declarations.
    static QString bodyText(const QByteArray& contentXml);
};

} // namespace qv
