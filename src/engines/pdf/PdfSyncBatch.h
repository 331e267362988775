#pragma once

#include <memory>

namespace qv {

// Files written one after another and synced to the disk on a few threads as they come, so that
// the waits for the disk overlap each other and the writing of the next files, where a sync per
// file would wait once each, and a file's sync never waits for a batch to fill. A failed sync
// throws as PdfFileSink does: a full disk SystemError, anything else EngineError "Couldn't write
// the PDF".
class PdfSyncBatch {
public:
    PdfSyncBatch();
    PdfSyncBatch(const PdfSyncBatch&) = delete;
    PdfSyncBatch& operator=(const PdfSyncBatch&) = delete;
    // Closes every file still held; those not synced yet are left unsynced (the writing failed).
    ~PdfSyncBatch();

    // Takes a descriptor of a file written whole and hands it to a syncing thread; waits while
    // too many files are open, and throws what a file synced before it failed with.
    void add(int descriptor);
    // Waits until every file added is synced and closed: only now are they written.
    void sync();

private:
    struct Syncing;

    std::unique_ptr<Syncing> m_syncing;
};

} // namespace qv
