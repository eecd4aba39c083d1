/*
 * Opens up to sixteen files at a time and reads the first bytes of each through one io_uring ring,
 * so a batch usually takes two submit-and-wait rounds rather than a system call per file and step.
 * The constructor keeps the ring only when it sets up and supports open, read and close. read()
 * queues the previous batch's closes alongside the new opens and waits for them with run(). It
 * then turns each open result into an OpenedFile and queues head reads for the files
 * holds_tag_data accepts. Any ring failure goes to give_up(), which drops the ring for good.
 */
#include "songs/file_heads.h"

#include <liburing.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace app {

namespace {

// A completion's user data: the operation in the low two bits, the slot above them.
enum Op : uint64_t { kOpen, kRead, kClose };
// Two bits hold the three operations; the slot index takes the bits above them.
constexpr unsigned kOpBits = 2;

// A read for slot 5 gives 5 << 2 | 1 = 21, which run() splits back into 21 >> 2 = 5 and 21 & 3 =
// 1.
uint64_t user_data(Op op, size_t slot) { return uint64_t(slot) << kOpBits | op; }

// One batch's closes and opens fit at once.
constexpr unsigned kRingEntries = 2 * FileHeads::kBatch;

// A probe that cannot be had counts as no support, as does a ring lacking any one of the three
// operations; the constructor then gives up the ring.
bool ring_supports_ops(io_uring& ring) {
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    if (!probe) return false;
    bool all = true;
    for (int op : {IORING_OP_OPENAT, IORING_OP_READ, IORING_OP_CLOSE}) {
        all = all && io_uring_opcode_supported(probe, op);
    }
    io_uring_free_probe(probe);
    return all;
}

}  // namespace

// open_error holds a failed open's errno as a positive number, and read_result the bytes read or a
// negative errno; both stay 0 when that step was never queued.
struct FileHeads::Slot {
    OpenedFile file;
    int open_error = 0;
    int read_result = 0;
    char head[TagSource::kHeadBytes];
};

FileHeads::FileHeads() {
    auto ring = std::make_unique<io_uring>();
    // The ring serves one thread that waits for its work; kernels before 6.1 refuse these flags.
    const unsigned flags =
        IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    // With the flags refused, the ring is tried again with none; if both fail, ring_ stays null,
    // slots_ is never allocated and usable() is false.
    if (io_uring_queue_init(kRingEntries, ring.get(), flags) != 0 &&
        io_uring_queue_init(kRingEntries, ring.get(), 0) != 0) {
        return;
    }
    if (!ring_supports_ops(*ring)) {
        io_uring_queue_exit(ring.get());
        return;
    }
    ring_ = std::move(ring);
    slots_.reset(new Slot[kBatch]);  // heads left uninitialised: only read bytes are looked at
}

// The last batch's closes are submitted and awaited before the ring is torn down; if that run
// fails, give_up() tears the ring down instead, so it is not exited twice.
FileHeads::~FileHeads() {
    if (!ring_) return;
    const unsigned closes = queue_closes();
    if (closes > 0 && !run(closes)) {
        give_up();
        return;
    }
    io_uring_queue_exit(ring_.get());
}

const OpenedFile& FileHeads::file(size_t i) const { return slots_[i].file; }

// A failed read (negative) or a head never read (0) gives an empty view; a read of 300 bytes gives
// those 300.
std::string_view FileHeads::head(size_t i) const {
    return std::string_view(slots_[i].head, size_t(std::max(slots_[i].read_result, 0)));
}

bool FileHeads::read(const std::string* paths, size_t count) {
    if (!ring_) return false;
    // The previous batch's closes share a submission with the new opens, and expected counts both
    // because run() waits for every queued completion; queue_closes also resets count_.
    unsigned expected = queue_closes();
    // A longer list is cut: with count 20 only paths[0, 16) are opened.
    count_ = std::min(count, kBatch);
    for (size_t i = 0; i < count_; ++i) {
        Slot& slot = slots_[i];
        // Each slot is cleared so a result left from the previous batch is not read as this one's.
        slot.file = OpenedFile{};
        slot.open_error = slot.read_result = 0;
        io_uring_sqe* open = io_uring_get_sqe(ring_.get());
        // The ring holds 2 * kBatch entries, room for a full batch of closes and opens.
        if (!open) return give_up(), false;
        io_uring_prep_openat(open, AT_FDCWD, paths[i].c_str(), kOpenForTags, 0);
        io_uring_sqe_set_data64(open, user_data(kOpen, i));
        ++expected;
    }
    if (!run(expected)) return give_up(), false;

    unsigned reads = 0;
    for (size_t i = 0; i < count_; ++i) {
        Slot& slot = slots_[i];
        OpenedFile& file = slot.file;
        // opened_file builds the file record from the open's descriptor or errno; holds_tag_data
        // decides whether a head read is worth queuing.
        file = opened_file(file.fd, slot.open_error);
        if (!holds_tag_data(file)) continue;
        io_uring_sqe* read = io_uring_get_sqe(ring_.get());
        if (!read) return give_up(), false;
        // A 100-byte file gets a 100-byte read even though the slot holds TagSource::kHeadBytes.
        io_uring_prep_read(read, file.fd, slot.head, unsigned(std::min<uint64_t>(file.size, sizeof slot.head)), 0);
        io_uring_sqe_set_data64(read, user_data(kRead, i));
        ++reads;
    }
    if (reads > 0 && !run(reads)) return give_up(), false;
    return true;
}

// Submits what is queued and takes `expected` completions, recording each in its slot.
bool FileHeads::run(unsigned expected) {
    unsigned seen = 0;
    // The loop repeats because a wait can return, as with -EINTR, before all expected completions
    // have come; any other negative result fails the batch.
    while (seen < expected) {
        const int rc = io_uring_submit_and_wait(ring_.get(), expected - seen);
        if (rc < 0 && rc != -EINTR) return false;
        unsigned head, taken = 0;
        io_uring_cqe* cqe;
        io_uring_for_each_cqe(ring_.get(), head, cqe) {
            ++taken;
            Slot& slot = slots_[cqe->user_data >> kOpBits];
            const int res = cqe->res;
            switch (Op(cqe->user_data & ((1u << kOpBits) - 1))) {
            // A successful open stores the descriptor, a failed one the positive errno.
            case kOpen: res >= 0 ? slot.file.fd = res : slot.open_error = -res; break;
            case kRead: slot.read_result = res; break;
            // Close results are not kept: the slot's descriptor was set to -1 when the close was
            // queued.
            case kClose: break;
            }
        }
        io_uring_cq_advance(ring_.get(), taken);
        seen += taken;
    }
    return true;
}

// Queues a close for every file of the current batch; returns how many.
unsigned FileHeads::queue_closes() {
    unsigned closes = 0;
    for (size_t i = 0; i < count_; ++i) {
        int& fd = slots_[i].file.fd;
        if (fd < 0) continue;
        // With no free ring entry the descriptor is closed at once; either way it becomes -1, so
        // neither give_up() nor a later call closes it again.
        io_uring_sqe* close = io_uring_get_sqe(ring_.get());
        if (close) {
            io_uring_prep_close(close, fd);
            io_uring_sqe_set_data64(close, user_data(kClose, i));
            ++closes;
        } else {
            ::close(fd);
        }
        fd = -1;
    }
    count_ = 0;
    return closes;
}

// After a failed submission: closes what is open and stops using the ring.
void FileHeads::give_up() {
    // Closes what the current batch still holds with plain close calls; dropping the ring makes
    // usable() false and later read() calls return false.
    for (size_t i = 0; i < count_; ++i) {
        if (slots_[i].file.fd >= 0) ::close(slots_[i].file.fd);
        slots_[i].file.fd = -1;
    }
    count_ = 0;
    io_uring_queue_exit(ring_.get());
    ring_.reset();
}

}  // namespace app
