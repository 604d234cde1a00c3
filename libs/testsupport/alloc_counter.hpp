#pragma once
// Counts heap allocations and frees made on the current thread while a scope is open, so tests
// can show that an audio path neither allocates nor frees. The hook is a global operator
// new/delete (alloc_counter.cpp, every form of it replaced), linked into a test program only when
// the program uses the counter.
#include <cstddef>

namespace daw::testsupport {

std::size_t& thread_allocation_count();
std::size_t& thread_free_count();
bool& thread_counting_allocations();

class CountAllocations {
public:
    CountAllocations() {
        thread_allocation_count() = 0;
        thread_free_count() = 0;
        thread_counting_allocations() = true;
    }
    ~CountAllocations() { thread_counting_allocations() = false; }
    std::size_t count() const { return thread_allocation_count(); }
    std::size_t frees() const { return thread_free_count(); }
};

}  // namespace daw::testsupport
