// large_buffer: memory for the converter's big buffers (the decoded song, the encoded streams).
// Large ones are asked for in huge pages where the system allows it: a song is tens of megabytes,
// and faulting those in 4 KiB at a time is a noticeable share of a conversion.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace app {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using LargeBuffer = std::unique_ptr<T[], FreeDeleter>;

// `bytes` of uninitialised memory; throws std::bad_alloc when there is none.
void* allocate_large(size_t bytes);

template <class T>
LargeBuffer<T> make_large_buffer(size_t count) {
    return LargeBuffer<T>(static_cast<T*>(allocate_large(count * sizeof(T))));
}

}  // namespace app
