#pragma once
// Renders hold minutes of audio per track in buffers of hundreds of megabytes. Backed by huge
// pages, such a buffer is faulted in once every 2 MiB instead of every 4 KiB, which on first
// write costs less than half the time. Only advice: where the kernel refuses, nothing changes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>

namespace daw::core {

// Advises the whole huge pages inside [data, data + bytes); call before the memory is written.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (first + bytes) & ~(kHuge - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Reserves room for `count` samples in a vector that is still empty, advised as above.
template <class T>
void reserve_huge(std::vector<T>& values, std::size_t count) {
    values.reserve(count);
    advise_huge_pages(values.data(), values.capacity() * sizeof(T));
}

}  // namespace daw::core
