#pragma once

class QPDF;

namespace qv {

// Pages that share one dictionary of fonts and pictures (LibreOffice's exports share one among
// every page) would each take all of it into a copy of some of them: a split of a 10 MB book
// would write 10 MB per page. Before pages are copied out, each page that shares is given a
// dictionary of its own holding only what its drawing names, as qpdf does when it splits.
class PdfSharedResources {
public:
    PdfSharedResources() = delete;

    // Whether a page or a form on a page shares its resources, or a page inherits them from the
    // page tree.
    static bool found(QPDF& qpdf);

    // When found, gives each page and form only what its drawing names, and says so. A drawing
    // that does not parse, or that names what its dictionary lacks, keeps its dictionary whole;
    // the document's warnings stay as they were, the drawings being judged by their own check.
    static bool keepOnlyWhatPagesName(QPDF& qpdf);
};

} // namespace qv
