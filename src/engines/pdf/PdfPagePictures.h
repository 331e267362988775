#pragma once

#include "engines/pdf/PDFDocument.h"

#include <QList>

#include <optional>
#include <stop_token>

namespace qv {

// The JPEG pictures a PDF's pages draw, checked before a tool passes them on: every reader draws
// a damaged one as garbage or nothing, so a result made of it would be a result made of damage.
class PdfPagePictures {
public:
    PdfPagePictures() = delete;

    // For the tools that draw or decode the pictures: their markers, headers and all of their
    // coded data parsed as a decode parses it (JpegStructure), no pixels made.
    // Throws EngineError "This file is damaged or not in a supported format" naming the first
    // damaged picture of these pages (every page when none are given), forms included; a
    // picture shared by pages is read once. A stop throws CancellationError.
    static void checkJpegs(const PDFDocument& document, const std::optional<QList<int>>& pages = std::nullopt,
                           std::stop_token stop = {});

    // For the tools that copy the pictures unchanged: a copy holds what its source holds, so
    // only what shows a picture cut short or broken is looked for, its markers walked as its
    // bytes stream from the file (JpegMarkers), none of it held whole. Throws as checkJpegs.
    static void walkJpegs(const PDFDocument& document, const std::optional<QList<int>>& pages = std::nullopt,
                          std::stop_token stop = {});

    // The same for these pages of source copied into target (copyForeignObject; every page when
    // none are given), walked as the writer of target copies each picture from source: one
    // reading serves both. Writing target throws as walkJpegs does; the source must outlive it.
    static void walkJpegsWhenWritten(const PDFDocument& source, QPDF& target,
                                     const std::optional<QList<int>>& pages = std::nullopt, std::stop_token stop = {});
    // The same for a document written as itself (turned, locked or unlocked): each picture is
    // walked as the writer copies it from the file.
    static void walkJpegsWhenWritten(const PDFDocument& document, std::stop_token stop = {});
};

} // namespace qv
