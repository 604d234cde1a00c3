/*
 * Replaces the global operator new and delete with forms built on malloc, aligned_alloc and free
 * that raise per-thread counters while the calling thread's flag is set. The accessors return
 * references, so CountAllocations resets and reads the very variables the operators change. Code
 * that calls malloc or free directly goes uncounted.
 */
#include "testsupport/alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace daw::testsupport {
namespace {
// Constant-initialised thread locals need no heap memory of their own, so operator new can touch
// them at any time without calling itself.
thread_local std::size_t t_count = 0;
thread_local std::size_t t_frees = 0;
thread_local bool t_counting = false;
}  // namespace

std::size_t& thread_allocation_count() { return t_count; }
std::size_t& thread_free_count() { return t_frees; }
bool& thread_counting_allocations() { return t_counting; }

}  // namespace daw::testsupport

namespace {
void count_allocation() {
    if (daw::testsupport::thread_counting_allocations()) ++daw::testsupport::thread_allocation_count();
}
// Deleting null is legal and frees nothing, so it is not counted. std::free takes blocks from
// malloc and aligned_alloc alike, which lets every delete form end here.
void counted_free(void* p) noexcept {
    if (p && daw::testsupport::thread_counting_allocations()) ++daw::testsupport::thread_free_count();
    std::free(p);
}
}  // namespace

// The replacements pair malloc with free; GCC cannot see that through inlined std containers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Counted before the attempt, so a failed allocation counts too.
    count_allocation();
    // malloc(0) may return null, which would look like exhaustion here, so a zero size asks for
    // one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards without counting, or one array allocation would count twice.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count_allocation();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) {
    count_allocation();
    const std::size_t a = static_cast<std::size_t>(align);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc traditionally requires:
    // 100 bytes at alignment 64 become 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    count_allocation();
    const std::size_t a = static_cast<std::size_t>(align);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, align, tag);
}
// The size, alignment and nothrow arguments of the forms below are ignored, since free needs only
// the pointer.
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(p); }
#pragma GCC diagnostic pop
