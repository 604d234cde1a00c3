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
        Block b;
        b.left.resize(256);
        b.right.resize(256);
        std::size_t allocations = 0, frees = 0;
        for (int block = 0; block < 8; ++block) {
            // process_raw itself must not allocate inside the counted scope: the buffers are ready.
            float* data[2] = {b.left.data(), b.right.data()};
            clap_audio_buffer_t port{data, nullptr, 2, 0, 0};
            const clap_input_events_t in = input_events(events);
            clap_process_t pr{-1, 256, nullptr, nullptr, &port, 0, 1, &in, nullptr};
            daw::testsupport::CountAllocations counting;
            EXPECT_EQ(p.plugin()->process(p.plugin(), &pr), CLAP_PROCESS_CONTINUE);
            allocations += counting.count();
            frees += counting.frees();
        }
        EXPECT_EQ(allocations, 0u) << id;
        EXPECT_EQ(frees, 0u) << id;
        p.plugin()->on_main_thread(p.plugin());  // the swapped-out program is freed here
    }
}

}  // namespace
}  // namespace orvo_instruments::testing
