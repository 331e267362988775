#pragma once

#include <QString>

namespace qv {

// What an office file holds, told by its bytes rather than its name: LibreOffice reads anything
// it does not know as text, so a picture or noise named .xls would convert to pages of garbage,
// while a web page saved as .doc (as many web applications export Word files) is a document.
class DocumentContent {
public:
    DocumentContent() = delete;

    enum class Kind {
        empty,
        binary,           // no office format: a picture, noise, an archive of another kind
        brokenContainer,  // a compound file or zip cut short or broken
        word,             // Word 97-2003 and older
        workbook,         // Excel 97-2003 and older
        slides,           // PowerPoint 97-2003
        otherCompound,    // a compound file of another program
        encrypted,        // an encrypted OOXML package
        wordPackage,      // DOCX and its kin
        workbookPackage,  // XLSX, XLSB and their kin
        slidesPackage,    // PPTX and its kin
        openText,
        openSheet,
        openSlides,
        openOther,        // OpenDocument of another kind, or whose kind it does not say first
        epub,
        otherZip,
        pdf,
        rtf,
        html,
        webArchive,       // MHTML
        officeXml,        // Word or Excel 2003 XML, flat OpenDocument
        text,
    };

    static Kind of(const QString& path);

    // Whether LibreOffice, given a file of this name, would read this content as what the name says.
    enum class Family { none, text, spreadsheet, presentation };
    static Family familyOfName(const QString& path);
    static bool fitsFamily(Kind kind, Family family);

    // The sentence a file of the family says when its content is none of it.
    static QString damagedMessage(Family family);
    static QString describe(Kind kind);
};

} // namespace qv
