/*
 * Pins down how live MIDI events and captured audio pass from a writer to a block-based reader.
 * MIDI goes in through push or record calls and comes out against a read cursor the test holds, so
 * an overrun shows up as skipped events. Audio goes in through write_captured_frames, waits in a
 * bounded ring, and comes out one block at a time, also reaching the recorder while a take runs.
 * Most tests drive both sides from one thread, so frame counts are exact; two use real threads to
 * check order and loss. Buffers are sized before allocations are counted, since the drain and
 * block paths must not allocate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "testsupport/alloc_counter.hpp"
#include "graph/live_input.hpp"
#include "graph/midi_queue.hpp"

namespace daw::graph {
namespace {

using testsupport::CountAllocations;

NoteEvent note(std::uint8_t key, float velocity, std::uint8_t kind = 1, std::uint8_t channel = 0) {
    NoteEvent e;
    e.key = key;
    e.velocity = velocity;
    e.kind = kind;
    e.channel = channel;
    return e;
}

ControlEvent control(std::uint8_t controller, float value, std::uint8_t channel) {
    ControlEvent e;
    e.controller = controller;
    e.value = value;
    e.channel = channel;
    return e;
}

// The upper 32 bits hold the sequence number plus one, so sequence 0 gives 1 and sequence 2 gives
// 3. In the lower half, 0x803C007F is bit 31 for kind 1, key 60 (0x3C) from bit 16 and velocity
// 127. 0x42072000 is bit 30 for a control, channel 2 from bit 24, controller 7 from bit 16, and
// 0.5 x 16383 = 8191.5 rounded to 8192 (0x2000).
TEST(LiveMidiWords, KnownWords) {
    EXPECT_EQ(sequenced_word(note_event_word(note(60, 1.0f)), 0), 0x0000'0001'803C'007Full);
    EXPECT_EQ(sequenced_word(control_event_word(control(7, 0.5f, 2)), 2), 0x0000'0003'4207'2000ull);
    // Velocity is clamped and rounded; NaN gives 0.
    EXPECT_EQ(note_event_word(note(0, 1.5f)) & 0x7F, 127u);
    EXPECT_EQ(note_event_word(note(0, -0.2f)) & 0x7F, 0u);
    EXPECT_EQ(note_event_word(note(0, std::numeric_limits<float>::quiet_NaN())) & 0x7F, 0u);
    EXPECT_EQ(note_event_word(note(60, 1.0f, 0)) >> 31 & 1, 0u);
    // Sequence numbers wrap modulo 2^32.
    EXPECT_EQ(word_sequence(sequenced_word(0, 0xFFFFFFFFull)), 0u);
    // Decoding gives the fields back.
    const ControlEvent c = decode_control_word(control_event_word(control(129, 1.0f, 15)));
    // 129 does not fit in seven bits, so the controller field has to be wider than a MIDI data
    // byte. 1.0 comes back exactly because it is stored as 16383 and divided by 16383 again.
    EXPECT_EQ(c.controller, 129);
    EXPECT_EQ(c.channel, 15);
    EXPECT_EQ(c.value, 1.0f);
}

TEST(LiveMidiQueues, DrainDeliversInOrderAndStopsAtAFullList) {
    auto queues = new_live_midi_queues();
    // The cursor belongs to the reader, not the queue. Starting it at live_written skips whatever
    // was pushed earlier.
    std::uint64_t read = queues->live_written();
    for (std::uint8_t k = 0; k < 5; ++k) push_live_note(*queues, note(static_cast<std::uint8_t>(60 + k), 1.0f));
    push_live_control(*queues, control(7, 0.5f, 2));
    NoteEventList notes(3);
    // There is room for the control, yet it must not be delivered ahead of notes pushed before it:
    // notes and controls share one sequence.
    ControlEventList controls(8);
    drain_live_events(*queues, read, notes, controls);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(notes[2].key, 62);
    EXPECT_TRUE(controls.empty());  // stopped before it, behind the fourth note
    EXPECT_EQ(read, 3u);
    // The three slots have to be freed first, or the second drain would stop at once at the fourth
    // note.
    notes.clear();
    drain_live_events(*queues, read, notes, controls);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].key, 63);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].controller, 7);
    EXPECT_EQ(read, 6u);
}

TEST(LiveMidiQueues, OverrunKeepsTheNewest1024) {
    auto queues = new_live_midi_queues();
    std::uint64_t read = 0;
    // Keys repeat every 128 pushes, so the oldest surviving note, number 1100 - 1024 = 76, can be
    // told by its key. The list of 2048 is larger than the window, so it is the queue that limits
    // the result.
    for (int i = 0; i < 1100; ++i) push_live_note(*queues, note(static_cast<std::uint8_t>(i % 128), 1.0f));
    NoteEventList notes(2048);
    ControlEventList controls(1);
    drain_live_events(*queues, read, notes, controls);
    ASSERT_EQ(notes.size(), 1024u);
    EXPECT_EQ(notes[0].key, 76);  // the first 76 were skipped
    EXPECT_EQ(read, 1100u);
}

TEST(LiveMidiQueues, DrainAndRecordAllocateNothing) {
    auto queues = new_live_midi_queues();
    set_midi_recording(*queues, true);
    for (int i = 0; i < 10; ++i) push_live_note(*queues, note(60, 0.5f));
    NoteEventList notes(16);
    ControlEventList controls(16);
    std::uint64_t read = 0;
    // Counting starts after the queue, the lists and the pushes are set up, so just the drain and
    // the recording are measured.
    CountAllocations counting;
    drain_live_events(*queues, read, notes, controls);
    for (const NoteEvent& e : notes) record_live_event(*queues, 4800, e);
    EXPECT_EQ(counting.count(), 0u);
    EXPECT_EQ(notes.size(), 10u);
}

TEST(LiveMidiQueues, RecordedEventsReadBackNewest16384) {
    auto queues = new_live_midi_queues();
    for (std::uint64_t i = 0; i < 20000; ++i) record_live_event(*queues, i, note(60, 1.0f));
    record_live_event(*queues, 20000, control(1, 0.25f, 3));
    std::uint64_t read = 0;
    const auto events = read_recorded_midi(*queues, read);
    ASSERT_EQ(events.size(), 16384u);
    // 20001 events were recorded, so the oldest one kept is at position 3617. The cursor still
    // ends at 20001, counting the events that were skipped.
    EXPECT_EQ(events.front().position, 20001u - 16384u);
    EXPECT_EQ(read, 20001u);
    const RecordedMidiEvent& last = events.back();
    EXPECT_TRUE(last.is_control);
    EXPECT_EQ(last.position, 20000u);
    // For a control, the first byte is the channel and the second the controller. The value has
    // been through 14 bits: 0.25 x 16383 = 4095.75, rounded to 4096.
    EXPECT_EQ(last.bytes[0], 3);
    EXPECT_EQ(last.bytes[1], 1);
    EXPECT_FLOAT_EQ(last.value, 4096.0f / 16383.0f);
    EXPECT_TRUE(read_recorded_midi(*queues, read).empty());
}

TEST(LiveMidiQueues, ConcurrentPushersLoseNothingWithinTheWindow) {
    auto queues = new_live_midi_queues();
    // Four threads push 200 notes each; the total of 800 stays under the 1024-event window, so a
    // missing note would mean a lost push and not an overrun. The key names the thread, which
    // gives a count for each.
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t)
        pushers.emplace_back([&queues, t] {
            for (int i = 0; i < 200; ++i) push_live_note(*queues, note(static_cast<std::uint8_t>(t), 1.0f));
        });
    for (auto& p : pushers) p.join();
    NoteEventList notes(1024);
    ControlEventList controls(1);
    std::uint64_t read = 0;
    drain_live_events(*queues, read, notes, controls);
    EXPECT_EQ(notes.size(), 800u);
    int per_key[4] = {};
    for (const NoteEvent& e : notes) per_key[e.key]++;
    for (int k : per_key) EXPECT_EQ(k, 200);
}

// Delivers `frames` frames of a ramp (left k, right -k) to the capture side.
void deliver(InputCapture& capture, std::uint64_t first, std::size_t frames) {
    // A sample's value is its frame number when calls follow on from each other, so a test can
    // read from the output which frame was played. Floats hold these integers exactly.
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(first + i);
        right[i] = -static_cast<float>(first + i);
    }
    write_captured_frames(capture, left, right);
}

TEST(InputCapture, MonitoringWaitsForTheSafetyMargin) {
    std::vector<float> left(256, 9.0f), right(256, 9.0f);
    // A capture period of 480 and blocks of 256: silent until 736 frames wait.
    auto short_of_margin = new_input_capture();
    // The larger delivery comes last because the capture period is the size of the latest one. 255
    // + 480 = 735 frames is one short of the 480 + 256 needed, and the 9.0 filling shows that the
    // block is overwritten with silence.
    deliver(*short_of_margin, 0, 255);
    deliver(*short_of_margin, 255, 480);
    capture_input_block(*short_of_margin, false, 0, left, right);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(right[255], 0.0f);
    EXPECT_EQ(short_of_margin->read_position(), 0u);
    EXPECT_FALSE(short_of_margin->primed());

    auto capture = new_input_capture();
    deliver(*capture, 0, 256);
    deliver(*capture, 256, 480);
    capture_input_block(*capture, false, 0, left, right);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[255], 255.0f);
    EXPECT_EQ(right[10], -10.0f);
    EXPECT_TRUE(capture->primed());
    // Primed: the next block plays what there is; a short one unprimes.
    capture_input_block(*capture, false, 0, left, right);
    // Just 480 frames were waiting, fewer than the 736 needed to start, but the margin is not
    // asked for again while primed. 224 are left for the next block, which fills its last 32
    // frames with zeros.
    EXPECT_EQ(left[0], 256.0f);
    EXPECT_TRUE(capture->primed());
    capture_input_block(*capture, false, 0, left, right);  // 224 waiting
    EXPECT_EQ(left[0], 512.0f);
    EXPECT_EQ(left[223], 735.0f);
    EXPECT_EQ(left[224], 0.0f);
    EXPECT_FALSE(capture->primed());
}

TEST(InputCapture, CaptureSideDropsWhatTheRingCannotHoldAndSkipsNonFinitePeaks) {
    auto capture = new_input_capture();
    deliver(*capture, 0, 16000);
    deliver(*capture, 16000, 1000);  // only 384 fit
    EXPECT_EQ(capture->written(), kMonitorFrames);
    deliver(*capture, 0, 10);  // full: dropped whole
    EXPECT_EQ(capture->written(), kMonitorFrames);
    EXPECT_EQ(capture->capture_period(), 10u);
    // The peak is that of the last frame stored; the dropped ramp values from 16384 to 16999 do
    // not count. The period, by contrast, follows even a delivery that was dropped whole.
    EXPECT_EQ(capture->input_peak(), 16383.0f);

    auto mono = new_input_capture();
    const std::vector<float> left = {0.5f, -0.75f, std::numeric_limits<float>::infinity()};
    write_captured_frames(*mono, left, {});
    // A second delivery of 3 frames is needed for playback: period 3 plus block 3 makes a margin
    // of 6.
    write_captured_frames(*mono, std::vector<float>(3, 0.0f), {});
    EXPECT_EQ(mono->input_peak(), 0.0f);  // an infinite peak is not stored
    std::vector<float> l(3), r(3);
    set_input_channels(*mono, 1);
    capture_input_block(*mono, false, 0, l, r);
    EXPECT_EQ(r[1], -0.75f);  // one captured channel fills both sides
}

TEST(InputCapture, ReaderFarBehindSkipsAhead) {
    // Period 256, blocks of 256: more than 256 + 2 x 256 + 1024 = 1792 waiting is too far behind.
    std::vector<float> left(256), right(256);
    auto at_limit = new_input_capture();
    for (std::uint64_t k = 0; k < 7; ++k) deliver(*at_limit, 256 * k, 256);
    capture_input_block(*at_limit, false, 0, left, right);
    // Frame 0 has the value 0.0, the same as silence, so frame 1 is the one that proves playback
    // began at the start. Exactly 1792 waiting is still within the limit.
    EXPECT_EQ(left[1], 1.0f);
    EXPECT_EQ(at_limit->read_position(), 256u);

    auto behind = new_input_capture();
    for (std::uint64_t k = 0; k < 8; ++k) deliver(*behind, 256 * k, 256);
    // 2048 frames wait, so the reader jumps to 1536, leaving 512, and the block then takes it to
    // 1792.
    capture_input_block(*behind, false, 0, left, right);
    EXPECT_EQ(left[0], 2048.0f - 512.0f);  // kept the newest block plus the margin
    EXPECT_EQ(behind->read_position(), 2048u - 256u);
}

TEST(InputCapture, RecordingStartsAtTheFirstPlayingBlockAndStopsGrowingAfterAJump) {
    auto capture = new_input_capture();
    std::vector<float> left(100), right(100);
    EXPECT_FALSE(recorder_status(*capture));
    start_recording(*capture);
    for (std::uint64_t k = 0; k < 3; ++k) deliver(*capture, 100 * k, 100);
    // This block still plays frames 0 to 99, so the take will begin with frame 100.
    capture_input_block(*capture, false, 0, left, right);  // stopped transport: nothing recorded
    EXPECT_FALSE(recorder_status(*capture));
    deliver(*capture, 300, 100);
    capture_input_block(*capture, true, 48000, left, right);  // 300 frames were waiting
    auto status = recorder_status(*capture);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (RecorderStatus{48000, 300, false, false}));
    capture_input_block(*capture, true, 48100, left, right);
    std::vector<float> drained;
    EXPECT_EQ(drain_input_capture(*capture, drained), 200u);
    ASSERT_EQ(drained.size(), 400u);
    EXPECT_EQ(drained[0], 100.0f);
    EXPECT_EQ(drained[2 * 150], 250.0f);
    EXPECT_EQ(drained[2 * 150 + 1], -250.0f);

    // The take expected position 48200. After the jump neither this block nor the one following on
    // from it is added, so the drain below finds nothing, even though the positions run on again
    // from 96000.
    capture_input_block(*capture, true, 96000, left, right);  // a seek while recording
    EXPECT_TRUE(recorder_status(*capture)->discontinuous);
    capture_input_block(*capture, true, 96100, left, right);
    EXPECT_EQ(drain_input_capture(*capture, drained), 0u);

    start_recording(*capture);  // a new take clears the flags
    EXPECT_FALSE(recorder_status(*capture));
    capture_input_block(*capture, true, 0, left, right);
    EXPECT_FALSE(recorder_status(*capture)->discontinuous);
}

TEST(InputCapture, FullRecordBufferSetsOverflowed) {
    auto capture = new_input_capture();
    start_recording(*capture);
    std::vector<float> left(4096), right(4096);
    const std::uint64_t blocks = kRecordFrames / 4096;
    // Nothing was delivered, yet the silent blocks are recorded too, and so fill the buffer.
    // Positions must follow on from each other, or the take would stop growing before it is full.
    for (std::uint64_t b = 0; b < blocks; ++b) capture_input_block(*capture, true, b * 4096, left, right);
    EXPECT_FALSE(recorder_status(*capture)->overflowed);
    capture_input_block(*capture, true, blocks * 4096, left, right);
    EXPECT_TRUE(recorder_status(*capture)->overflowed);
    std::vector<float> drained;
    EXPECT_EQ(drain_input_capture(*capture, drained), kRecordFrames);
}

TEST(InputCapture, BlockPathAllocatesNothing) {
    auto capture = new_input_capture();
    start_recording(*capture);
    std::vector<float> delivery(512, 0.25f), left(256), right(256);
    CountAllocations counting;
    for (std::uint64_t b = 0; b < 8; ++b) {
        write_captured_frames(*capture, delivery, delivery);
        capture->capture_block(true, b * 256, left, right);
    }
    EXPECT_EQ(counting.count(), 0u);
}

TEST(InputCapture, ConcurrentCaptureAndMonitoringKeepFrameOrder) {
    // The capture thread delivers a ramp; the block side must see it in order, each frame at
    // most once, with gaps only where the ring was full or the reader skipped ahead.
    auto capture = new_input_capture();
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<float> left(128), right(128);
        // The ramp starts at 1 so that 0.0 in the output can mean silence and nothing else.
        for (std::uint64_t next = 1; next < 200000;) {
            for (std::size_t i = 0; i < 128; ++i) {
                left[i] = static_cast<float>(next + i);
                right[i] = -left[i];
            }
            const std::uint64_t before = capture->written();
            write_captured_frames(*capture, left, right);
            // Frames that did not fit are dropped; the next delivery continues after what was stored.
            const std::uint64_t stored = capture->written() - before;
            // Advancing by what was stored resends the dropped frames. The difference in written()
            // is exact because this thread is the sole writer.
            next += stored;
            if (stored < 128) std::this_thread::yield();
        }
        done = true;
    });
    std::vector<float> l(64), r(64);
    float last = 0.0f;
    bool ordered = true;
    std::uint64_t seen = 0;
    // Blocks must be taken until the producer is done: the ring holds far fewer than 200000
    // frames, so once it is full the producer moves on only as this loop reads, and joining
    // earlier would never return.
    while (!done.load()) {
        capture_input_block(*capture, false, 0, l, r);
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (l[i] == 0.0f) continue;
            ordered = ordered && l[i] > last && r[i] == -l[i];
            last = l[i];
            ++seen;
        }
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_GT(seen, 0u);
}

TEST(InputCapture, Settings) {
    auto capture = new_input_capture();
    EXPECT_EQ(input_channels(*capture), 2u);
    // The channel count is clamped to 1 or 2 and not refused: 0 becomes 1 and 5 becomes 2.
    set_input_channels(*capture, 0);
    EXPECT_EQ(input_channels(*capture), 1u);
    set_input_channels(*capture, 5);
    EXPECT_EQ(input_channels(*capture), 2u);
    EXPECT_TRUE(input_monitoring_flag(*capture));
    set_input_monitoring_flag(*capture, false);
    EXPECT_FALSE(capture->monitoring());
    set_input_latency(*capture, 123);
    EXPECT_EQ(input_latency(*capture), 123u);
}

}  // namespace
}  // namespace daw::graph
