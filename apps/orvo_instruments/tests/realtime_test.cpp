#include <vector>

#include <gtest/gtest.h>

#include "clap_test_host.hpp"
#include "testsupport/alloc_counter.hpp"

namespace orvo_instruments::testing {
namespace {

// Blocks with notes, controllers, parameter changes and a patch swap allocate and free nothing.
TEST(InstrumentsRealTime, ProcessingNeitherAllocatesNorFrees) {
    Bundle bundle;
    {
        // The counter sees the bundle's allocations: a state save allocates.
        Plugin synth(bundle, "com.plovatek.synth");
        daw::testsupport::CountAllocations counting;
        synth.save();
        EXPECT_GT(counting.count(), 0u);
    }
    for (const char* id : {"com.plovatek.synth", "com.plovatek.patch", "com.plovatek.drums"}) {
        Plugin p(bundle, id);
        ASSERT_TRUE(p.activate(48000, 256));
        p.load(p.save());  // a patch load queues a new program for the next block
        const std::vector<Event> events{note_on(0, 60, 1.0), note_on(10, 42, 0.5), param(20, 1, 0.3),
                                        midi(30, 0xB0, 64, 127), midi(40, 0xE0, 0, 64), note_off(50, 60),
                                        midi(60, 0xB0, 64, 0), note_off(70, -1)};
        const AllocationCount counted = count_process_allocations(p, events, 8);
        EXPECT_EQ(counted.allocations, 0u) << id;
        EXPECT_EQ(counted.frees, 0u) << id;
        p.plugin()->on_main_thread(p.plugin());  // the swapped-out program is freed here
    }
}

}  // namespace
}  // namespace orvo_instruments::testing
