/*
 * Replaces the program's global allocation operators with ones built on the C heap that add one to
 * the calling thread's count while that thread's flag is set. CountAllocations resets the count
 * and switches the flag through the two accessors, so what other threads allocate meanwhile stays
 * out of the figure. Frees are not counted.
 */
#include "alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace daw::graph::testing {
namespace {
// Both variables start from constants, so operator new can read them before main or early in a new
// thread without running an initialiser.
thread_local std::size_t t_count = 0;
thread_local bool t_counting = false;
}  // namespace

std::size_t& thread_allocation_count() { return t_count; }
bool& thread_counting_allocations() { return t_counting; }

}  // namespace daw::graph::testing

// The replacements pair malloc with free; GCC cannot see that through inlined std containers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Counted before the malloc, so a failed attempt counts too.
    if (daw::graph::testing::thread_counting_allocations()) ++daw::graph::testing::thread_allocation_count();
    // malloc(0) may return null, which would be taken for a failure here; asking for one byte
    // avoids that.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array counts once.
void* operator new[](std::size_t size) { return ::operator new(size); }
// Every form is replaced, so whatever the library allocates with (std::stable_sort's buffer uses
// the nothrow form) is freed by the matching replacement.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (daw::graph::testing::thread_counting_allocations()) ++daw::graph::testing::thread_allocation_count();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (daw::graph::testing::thread_counting_allocations()) ++daw::graph::testing::thread_allocation_count();
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// Memory from aligned_alloc goes back through plain free, so the alignment is not needed here.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
