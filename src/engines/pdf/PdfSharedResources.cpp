/*
 * Finds pages or forms whose resource dictionaries are shared or inherited, by a breadth-first
 * walk from the page tree that also descends into form pictures. When something is found, each
 * page's resources are cut down to what its drawing names, and the document's earlier warnings are
 * put back as they stood.
 */
#include "engines/pdf/PdfSharedResources.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <deque>
#include <set>
#include <vector>

namespace qv {

bool PdfSharedResources::found(QPDF& qpdf)
{
    // Resource and /XObject dictionaries already met, kept in one set: meeting either one again
    // means two pages or forms share it.
    std::set<QPDFObjGen> dictionaries;
    std::set<QPDFObjGen> visited; // a tree that loops is walked once
    std::deque<QPDFObjectHandle> next{qpdf.getRoot().getKey("/Pages")};
    while (!next.empty()) {
        QPDFObjectHandle node = next.front();
        next.pop_front();
        if (node.isIndirect() && !visited.insert(node.getObjGen()).second)
            continue;
        // Forms pushed below are streams, so their dictionary is read from the stream.
        QPDFObjectHandle dictionary = node.isStream() ? node.getDict() : node;
        if (!dictionary.isDictionary())
            continue;
        QPDFObjectHandle kids = dictionary.getKey("/Kids");
        if (kids.isArray()) {
            // A tree node holding /Resources passes them down to pages without their own.
            if (dictionary.hasKey("/Resources"))
                return true;
            for (const QPDFObjectHandle& kid : kids.aitems())
                next.push_back(kid);
            continue;
        }
        QPDFObjectHandle resources = dictionary.getKey("/Resources");
        if (resources.isIndirect() && !dictionaries.insert(resources.getObjGen()).second)
            return true;
        if (!resources.isDictionary())
            continue;
        QPDFObjectHandle pictures = resources.getKey("/XObject");
        if (pictures.isIndirect() && !dictionaries.insert(pictures.getObjGen()).second)
            return true;
        if (!pictures.isDictionary())
            continue;
        for (auto [name, picture] : pictures.ditems()) {
            if (picture.isFormXObject())
                next.push_back(picture);
        }
    }
    return false;
}

bool PdfSharedResources::keepOnlyWhatPagesName(QPDF& qpdf)
{
    if (!found(qpdf))
        return false;
    // Taking the warnings empties qpdf's list, so the pruning's own warnings are drained and the
    // earlier ones given back.
    const std::vector<QPDFExc> before = qpdf.getWarnings();
    QPDFPageDocumentHelper(qpdf).removeUnreferencedResources();
    qpdf.getWarnings();
    for (const QPDFExc& warning : before)
        qpdf.warn(warning);
    return true;
}

} // namespace qv
