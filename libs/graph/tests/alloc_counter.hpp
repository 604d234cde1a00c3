#pragma once
// Counts heap allocations made on the current thread while a scope is open, so tests can show
// that an audio-callback path allocates nothing. The hook is a global operator new of the test
// program (alloc_counter.cpp).
#include <cstddef>

namespace daw::graph::testing {

std::size_t& thread_allocation_count();
bool& thread_counting_allocations();

class CountAllocations {
public:
    CountAllocations() {
        thread_allocation_count() = 0;
        thread_counting_allocations() = true;
    }
    ~CountAllocations() { thread_counting_allocations() = false; }
    std::size_t count() const { return thread_allocation_count(); }
};

}  // namespace daw::graph::testing
