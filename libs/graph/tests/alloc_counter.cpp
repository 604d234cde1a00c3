#include "alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace daw::graph::testing {
namespace {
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
    if (daw::graph::testing::thread_counting_allocations()) ++daw::graph::testing::thread_allocation_count();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
