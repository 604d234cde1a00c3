// Parts of the host tested in-process: one CLAP process call with mono ports and failures, the
// merged event order of a block, and the VST3 host objects' streams and parameter queues.
#include <gtest/gtest.h>

#include <cstring>

#include "orvo_plugin_host/host_block_pieces.hpp"
#include "orvo_plugin_host/host_clap.hpp"
#include "orvo_plugin_host/host_vst3_objects.hpp"
#include "plugin/shared_block.hpp"

namespace daw::host {
namespace {

// A plug-in made of one process function, with the ports the test gives it.
struct FakePlugin {
    clap_plugin_t plugin{};
    clap_process_status status = CLAP_PROCESS_CONTINUE;
    std::vector<float> seen_input;
    std::uint32_t input_ports = 0, input_channels = 0, output_channels = 0;

    FakePlugin() {
        plugin.plugin_data = this;
        plugin.process = [](const clap_plugin_t* p, const clap_process_t* process) -> clap_process_status {
            auto* self = static_cast<FakePlugin*>(p->plugin_data);
            self->input_ports = process->audio_inputs_count;
            self->input_channels = process->audio_inputs_count ? process->audio_inputs[0].channel_count : 0;
            self->output_channels = process->audio_outputs[0].channel_count;
            if (self->input_channels > 0)
                self->seen_input.assign(process->audio_inputs[0].data32[0],
                                        process->audio_inputs[0].data32[0] + process->frames_count);
            for (std::uint32_t c = 0; c < process->audio_outputs[0].channel_count; ++c)
                for (std::uint32_t i = 0; i < process->frames_count; ++i)
                    process->audio_outputs[0].data32[c][i] = 10.0f + static_cast<float>(c);
            return self->status;
        };
    }
};

TEST(ClapProcessBlock, MonoPortsMixAndSpreadAndFailuresPassThrough) {
    std::vector<float> mono_in(4), mono_out(4);
    const ClapScratch scratch{mono_in, mono_out};
    std::vector<float> in_l{1, 1, 1, 1}, in_r{3, 3, 3, 3}, out_l(4), out_r(4);

    FakePlugin mono;
    EXPECT_TRUE(process_clap_block(&mono.plugin, scratch, 1, 1, in_l, in_r, out_l, out_r, nullptr, nullptr, 0, nullptr,
                                   std::nullopt));
    EXPECT_EQ(mono.seen_input, (std::vector<float>{2, 2, 2, 2}));
    EXPECT_EQ(mono.output_channels, 1u);
    EXPECT_EQ(out_l, (std::vector<float>{10, 10, 10, 10}));
    EXPECT_EQ(out_r, out_l);

    FakePlugin failing;
    failing.status = CLAP_PROCESS_ERROR;
    EXPECT_FALSE(process_clap_block(&failing.plugin, scratch, 2, 2, in_l, in_r, out_l, out_r, nullptr, nullptr, 0,
                                    nullptr, std::nullopt));
    EXPECT_EQ(out_l, in_l);
    EXPECT_EQ(out_r, in_r);

    // An instrument given a side chain still gets no input port at all.
    FakePlugin instrument;
    std::vector<float> side_l(4, 1.0f), side_r(4, 1.0f);
    EXPECT_TRUE(process_clap_block(&instrument.plugin, scratch, 0, 2, in_l, in_r, out_l, out_r, nullptr, nullptr, 0,
                                   nullptr, ClapSidechain{side_l, side_r, true}));
    EXPECT_EQ(instrument.input_ports, 0u);
    EXPECT_EQ(out_r, (std::vector<float>{11, 11, 11, 11}));
}

TEST(ClapTransport, PositionInBeatsSecondsAndBars) {
    const clap_event_transport_t t = clap_transport(48000 * 3, 120.0, 48000.0);  // 3 s at 120 bpm: 6 beats
    EXPECT_EQ(t.flags, 0x1Fu);
    EXPECT_EQ(t.song_pos_beats, 6ll << 31);
    EXPECT_EQ(t.song_pos_seconds, 3ll << 31);
    EXPECT_EQ(t.bar_number, 1);
    EXPECT_EQ(t.bar_start, 4ll << 31);
    EXPECT_EQ(clap_transport(0, 120.0, 48000.0).bar_number, 0);
}

// Writes a block request straight into the shared memory, the way the client lays it out.
struct RawBlock {
    plugin::SharedBlockPtr client = *plugin::SharedBlock::create(256);
    std::shared_ptr<plugin::HostBlock> host = *plugin::HostBlock::open(client->base_name());
    std::uint32_t params = 0, notes = 0, controls = 0;

    void param(std::uint32_t frame, std::uint32_t id, double value) {
        const std::size_t p = plugin::block::kParamEventsAt + 16 * params++;
        client->view().put(p, frame);
        client->view().put(p + 4, id);
        client->view().put(p + 8, value);
    }
    void note(std::uint32_t frame, std::uint8_t key) {
        const std::size_t p = plugin::block::kNoteEventsAt + 12 * notes++;
        client->view().put(p, frame);
        client->view().put(p + 4, plugin::block::pack_note(key, 0, true));
        client->view().put(p + 8, 1.0f);
    }
    void control(std::uint32_t frame, std::uint8_t number) {
        const std::size_t p = plugin::block::kControllerEventsAt + 12 * controls++;
        client->view().put(p, frame);
        client->view().put(p + 4, plugin::block::pack_controller(number, 0));
        client->view().put(p + 8, 0.5f);
    }
    std::vector<MergeEntry> merged(std::uint32_t frames, std::size_t room = kMaxMerged) {
        plugin::BlockRequest request{1, frames, params, notes, controls, false, false};
        std::vector<MergeEntry> out(room);
        out.resize(merge_block_events(*host, request, out));
        return out;
    }
    std::vector<std::uint32_t> starts(std::uint32_t frames, std::size_t room = kMaxMerged) {
        plugin::BlockRequest request{1, frames, params, notes, controls, false, false};
        std::vector<std::uint32_t> out(room);
        out.resize(piece_starts(*host, request, out));
        return out;
    }
};

TEST(MergeBlockEvents, OrderRampsAndClamping) {
    struct Expect {
        std::uint32_t frame, kind;
        double value;
    };
    const auto check = [](const std::vector<MergeEntry>& got, const std::vector<Expect>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].frame, want[i].frame) << i;
            EXPECT_EQ(got[i].kind, want[i].kind) << i;
            if (want[i].kind == 0) {
                EXPECT_EQ(got[i].value, want[i].value) << i;
            }
        }
    };
    {
        RawBlock b;  // controllers, then notes, then parameter points at one frame
        b.param(10, 1, 0.5);
        b.note(10, 60);
        b.control(10, 7);
        check(b.merged(256), {{10, 2, 0}, {10, 1, 0}, {10, 0, 0.5}});
    }
    {
        RawBlock b;  // 32-frame steps between two points of one parameter
        b.param(0, 1, 0.0);
        b.param(128, 1, 1.0);
        check(b.merged(256), {{0, 0, 0.0}, {32, 0, 0.25}, {64, 0, 0.5}, {96, 0, 0.75}, {128, 0, 1.0}});
    }
    {
        RawBlock b;  // no ramp across another parameter, nor for close or equal points
        b.param(0, 7, 0.0);
        b.param(10, 9, 1.0);
        b.param(100, 7, 1.0);
        b.param(120, 7, 1.0);
        b.param(140, 7, 0.0);
        check(b.merged(256), {{0, 0, 0.0}, {10, 0, 1.0}, {100, 0, 1.0}, {120, 0, 1.0}, {140, 0, 0.0}});
    }
    {
        RawBlock b;  // beyond the block: its last frame; an empty block: frame 0
        b.param(300, 1, 0.5);
        check(b.merged(256), {{255, 0, 0.5}});
        check(b.merged(0), {{0, 0, 0.5}});
    }
    {
        RawBlock b;  // a full merge keeps the first entries: controllers and notes before ramps
        b.control(5, 1);
        b.param(0, 1, 0.0);
        b.param(200, 1, 1.0);
        const auto got = b.merged(256, 3);
        check(got, {{0, 0, 0.0}, {5, 2, 0}, {32, 0, 0.16}});
    }
}

// Where a block's pieces begin: at each frame a parameter takes a new value, a ramp in 32-frame
// steps; a point that repeats its parameter's value cuts nothing.
TEST(PieceStarts, CutWhereAValueChanges) {
    struct Point {
        std::uint32_t frame, id;
        double value;
    };
    struct Case {
        const char* label;
        std::vector<Point> points;
        std::uint32_t frames;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {"constant", {{0, 1, 0.5}}, 256, {}},
        {"a step, as a held lane gives it", {{0, 1, 0.5}, {99, 1, 0.5}, {100, 1, 0.2}, {255, 1, 0.2}}, 256, {100}},
        {"a ramp", {{0, 1, 0.0}, {100, 1, 1.0}}, 256, {32, 64, 96, 100}},
        {"two parameters, a shared frame once", {{0, 1, 0.0}, {40, 1, 1.0}, {0, 2, 0.0}, {40, 2, 0.3}, {50, 2, 0.5}},
         256, {32, 40, 50}},
        {"a first point after frame 0", {{0, 1, 0.0}, {70, 2, 0.4}}, 256, {70}},
        {"past the block: its last frame", {{0, 1, 0.0}, {20, 1, 0.0}, {300, 1, 1.0}}, 256, {52, 84, 116, 148, 180, 212, 244, 255}},
        {"a block of one frame", {{0, 1, 0.0}, {1, 1, 1.0}}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawBlock b;
        for (const Point& p : c.points) b.param(p.frame, p.id, p.value);
        EXPECT_EQ(b.starts(c.frames), c.want);
    }
    RawBlock b;  // out of room: the first cuts of the block's order are kept
    b.param(0, 1, 0.0);
    b.param(100, 1, 1.0);
    EXPECT_EQ(b.starts(256, 2), (std::vector<std::uint32_t>{32, 64}));
}

using namespace vst3host;

TEST(Vst3MemoryStream, ReadWriteSeekTell) {
    Ref<MemoryStream> s(new MemoryStream);
    char abc[] = "abc";
    int32 n = -1;
    EXPECT_EQ(s->write(abc, 3, &n), kResultOk);
    EXPECT_EQ(n, 3);
    int64 at = -1;
    EXPECT_EQ(s->seek(5, IBStream::kIBSeekCur, &at), kResultOk);  // beyond the end
    EXPECT_EQ(at, 8);
    EXPECT_EQ(s->write(abc, 1, nullptr), kResultOk);
    EXPECT_EQ(s->data, (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0, 'a'}));
    EXPECT_EQ(s->seek(-1, IBStream::kIBSeekSet, nullptr), kResultFalse);
    EXPECT_EQ(s->seek(0, 7, nullptr), kInvalidArgument);
    EXPECT_EQ(s->seek(-2, IBStream::kIBSeekEnd, &at), kResultOk);
    char out[8] = {};
    EXPECT_EQ(s->read(out, 8, &n), kResultOk);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(s->read(out, 8, &n), kResultOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->tell(nullptr), kInvalidArgument);
    EXPECT_EQ(s->seek(int64{1} << 40, IBStream::kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(s->write(abc, 1, nullptr), kOutOfMemory);  // a far seek does not grow the state without bound
}

TEST(Vst3ParamChanges, QueuesAndPointsAreBounded) {
    Ref<ParamChanges> changes(new ParamChanges);
    for (int i = 0; i < kMaxQueuePoints + 1; ++i) changes->add(5, i, 0.5);
    EXPECT_EQ(changes->getParameterCount(), 1);
    EXPECT_EQ(changes->getParameterData(0)->getPointCount(), kMaxQueuePoints);
    for (ParamID id = 100; id < 100 + kMaxQueues; ++id) changes->add(id, 0, 0.0);
    EXPECT_EQ(changes->getParameterCount(), kMaxQueues);
    int32 index = -1;
    EXPECT_EQ(changes->addParameterData(5, index), changes->getParameterData(0));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes->getParameterData(kMaxQueues), nullptr);
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    int32 offset = 0;
    ParamValue value = 0;
    EXPECT_EQ(changes->addParameterData(9, index)->getPoint(0, offset, value), kInvalidArgument);
}

TEST(Vst3HostObjects, InterfacesAndMessages) {
    Ref<RunLoop> loop(new RunLoop);
    Ref<HostApplication> app(new HostApplication(loop));
    void* out = nullptr;
    EXPECT_EQ(app->queryInterface(IRunLoop::iid.bytes, &out), kResultOk);
    EXPECT_EQ(out, loop.get());
    static_cast<FUnknown*>(out)->release();
    EXPECT_EQ(app->queryInterface(IComponent::iid.bytes, &out), kNoInterface);
    EXPECT_EQ(out, nullptr);

    TUID message_cid, message_iid;
    std::memcpy(message_cid, IMessage::iid.bytes, 16);
    std::memcpy(message_iid, IMessage::iid.bytes, 16);
    ASSERT_EQ(app->createInstance(message_cid, message_iid, &out), kResultOk);
    Ref<IMessage> message(static_cast<IMessage*>(out));
    message->setMessageID("hello");
    EXPECT_STREQ(message->getMessageID(), "hello");
    IAttributeList* attributes = message->getAttributes();
    EXPECT_EQ(attributes->setString("s", u"wide"), kResultOk);
    TChar text[3] = {};
    EXPECT_EQ(attributes->getString("s", text, sizeof text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"wi");
    int64 number = 0;
    EXPECT_EQ(attributes->getInt("s", number), kResultFalse);
    EXPECT_EQ(attributes->setInt(nullptr, 1), kInvalidArgument);

    String128 name{};
    EXPECT_EQ(app->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Plovatek Sonavel");
}

}  // namespace
}  // namespace daw::host
