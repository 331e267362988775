#pragma once

#include <memory>
#include <vector>

namespace qv {

// Files written one after another and synced to the disk together, on several threads, so that
// the waits for the disk overlap, where a sync per file waits once each. A full batch is synced
// while the writer goes on with the next one. A failed sync throws as PdfFileSink does: a full
// disk SystemError, anything else EngineError "Couldn't write the PDF".
class PdfSyncBatch {
public:
    PdfSyncBatch();
    PdfSyncBatch(const PdfSyncBatch&) = delete;
    PdfSyncBatch& operator=(const PdfSyncBatch&) = delete;
    ~PdfSyncBatch();

    // Takes a descriptor of a file written whole; starts syncing the batch when it holds enough
    // open files, and throws what the batch before it failed with.
    void add(int descriptor);
    // Syncs and closes every file added: only now are they written.
    void sync();

private:
    struct Syncing;

    void finishSyncing();

    std::vector<int> m_files;
    std::unique_ptr<Syncing> m_syncing;
};

} // namespace qv
