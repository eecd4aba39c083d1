// file_heads: opens a batch of files and reads the start of each with few system calls.
// A scan reads the first bytes of up to 1024 files, and a call each to open, read and close
// them costs more than reading their tags. Through an io_uring ring the opens of a whole batch
// go to the kernel in one call and the head reads in a second; the closes go along with the
// next batch. The status of each file is read with fstat, because the ring would hand status
// reads to kernel worker threads. Where the system offers no ring (an old kernel, a sandbox that
// forbids it) usable() is false and callers open file by file with TagSource::open.
// Internal to the songs module.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "songs/tag_source.h"

struct io_uring;

namespace app {

class FileHeads {
public:
    static constexpr size_t kBatch = 16;  // files open at once; their heads fit in 64 KiB

    FileHeads();   // sets up the ring
    ~FileHeads();  // closes the last batch's files
    FileHeads(const FileHeads&) = delete;
    FileHeads& operator=(const FileHeads&) = delete;

    bool usable() const { return ring_ != nullptr; }

    // Closes the previous batch, then opens paths[0, count) (count <= kBatch), reads their status
    // and the head of each regular, non-empty file (TagSource::kHeadBytes at most). False when
    // the ring fails; then no file of the batch is open and the ring is no longer usable.
    bool read(const std::string* paths, size_t count);

    // The i-th file of the batch and the bytes of its head that were read (maybe short or none).
    const OpenedFile& file(size_t i) const;
    std::string_view head(size_t i) const;

private:
    struct Slot;
    bool run(unsigned expected);
    unsigned queue_closes();
    void give_up();

    std::unique_ptr<io_uring> ring_;
    std::unique_ptr<Slot[]> slots_;
    size_t count_ = 0;
};

}  // namespace app
