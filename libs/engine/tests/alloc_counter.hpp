#pragma once
// Counts heap allocations and frees made on the current thread while a scope is open, so tests
// can show that the audio callback neither allocates nor frees. The hook is a global operator
// new/delete of the test program (alloc_counter.cpp), every form of it replaced.
#include <cstddef>

namespace daw::engine::testing {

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

}  // namespace daw::engine::testing
