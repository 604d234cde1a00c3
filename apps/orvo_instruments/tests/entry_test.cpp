/*
 * Pins down what a host sees of the bundle before any sound is made: the factory and its
 * descriptors, the extensions with their ports, and the parameter calls. The first two tests use
 * the raw entry and factory from a Bundle, the others a Plugin instance. No instrument is
 * activated, so these calls must work on an inactive one. Ids, names, counts and flags are
 * compared exactly, and a change to one of them has to be made here too.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "clap_test_host.hpp"

namespace orvo_instruments::testing {
namespace {

TEST(InstrumentsEntry, FactoryOffersTheThreeInstruments) {
    Bundle bundle;
    // Asserted rather than expected, because the lines below call through this pointer.
    ASSERT_NE(bundle.factory(), nullptr);
    const clap_plugin_factory_t* f = bundle.factory();
    EXPECT_EQ(f->get_plugin_count(f), 3u);
    // Holds just what differs between the instruments; the values they share are written out in
    // the loop.
    struct Expected {
        const char* id;
        const char* name;
        const char* second_feature;
    };
    // The order counts: entry i is compared with the descriptor at index i.
    const Expected expected[] = {{"com.plovatek.synth", "Plovatek Synth", "synthesizer"},
                                 {"com.plovatek.patch", "Plovatek Patch", "synthesizer"},
                                 {"com.plovatek.drums", "Plovatek Drums", "drum-machine"}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->id, expected[i].id);
        EXPECT_STREQ(d->name, expected[i].name);
        EXPECT_STREQ(d->vendor, "Plovatek");
        EXPECT_STREQ(d->version, "0.1.0");
        EXPECT_STREQ(d->url, "");
        EXPECT_EQ(d->clap_version.major, 1u);
        EXPECT_EQ(d->clap_version.minor, 2u);
        EXPECT_EQ(d->clap_version.revision, 2u);
        EXPECT_STREQ(d->features[0], "instrument");
        EXPECT_STREQ(d->features[1], expected[i].second_feature);
        EXPECT_STREQ(d->features[2], "stereo");
        // The feature list ends with a null pointer, so this also proves that there is no fourth
        // feature.
        EXPECT_EQ(d->features[3], nullptr);
    }
    // Valid indexes are 0 to 2; the first one past the end gives null.
    EXPECT_EQ(f->get_plugin_descriptor(f, 3), nullptr);
    EXPECT_STREQ(f->get_plugin_descriptor(f, 0)->description,
                 "Subtractive synthesizer: saw, square, sine and noise, filter, envelopes");

    // A bare host without data or extensions, enough to create and destroy an instrument without
    // calling init.
    clap_host_t host{CLAP_VERSION_INIT, nullptr, "h", "", "", "0", [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                     [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
    // Wrong case, one letter too many and a mere prefix: an id has to match in full.
    for (const char* id : {"com.plovatek.SYNTH", "com.plovatek.synthx", "com.plovatek"}) {
        EXPECT_EQ(f->create_plugin(f, &host, id), nullptr) << id;
    }
    // The id is valid here, so the null host alone causes the refusal.
    EXPECT_EQ(f->create_plugin(f, nullptr, "com.plovatek.drums"), nullptr);
    const clap_plugin_t* drums = f->create_plugin(f, &host, "com.plovatek.drums");
    ASSERT_NE(drums, nullptr);
    EXPECT_STREQ(drums->desc->id, "com.plovatek.drums");
    // Destroyed before bundle leaves scope, because its destructor unloads the code that destroy
    // runs.
    drums->destroy(drums);
}

TEST(InstrumentsEntry, FactoryIdIsMatchedExactlyAndLivesWhileInitialised) {
    Bundle bundle;
    const clap_plugin_entry_t* e = bundle.entry();
    ASSERT_NE(e, nullptr);
    // One id is longer than the real one and the next is a letter short, so neither kind of prefix
    // match passes.
    EXPECT_EQ(e->get_factory("clap.plugin-factory.x"), nullptr);
    EXPECT_EQ(e->get_factory("clap.plugin-factor"), nullptr);
    EXPECT_TRUE(e->init("ignored"));  // a second init, then one deinit: still usable
    // The inits are counted: Bundle made one and the line above a second, so this deinit leaves
    // one and the factory stays available. Bundle's destructor takes back the last.
    e->deinit();
    const auto* f = static_cast<const clap_plugin_factory_t*>(e->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->get_plugin_descriptor(f, 0), nullptr);
}

TEST(InstrumentsEntry, ExtensionsAndPorts) {
    Bundle bundle;
    Plugin synth(bundle, "com.plovatek.synth");
    const clap_plugin_t* p = synth.plugin();
    for (const char* id : {CLAP_EXT_STATE, CLAP_EXT_PARAMS, CLAP_EXT_NOTE_PORTS, CLAP_EXT_AUDIO_PORTS}) {
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    }
    // An id that is not supported must give null, since a host takes any other pointer as a
    // working extension.
    for (const char* id : {CLAP_EXT_GUI, CLAP_EXT_LATENCY, "clap.preset-load", "clap.state-context"}) {
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    }
    const auto* notes = static_cast<const clap_plugin_note_ports_t*>(p->get_extension(p, CLAP_EXT_NOTE_PORTS));
    // The bool argument is true for input and false for output.
    EXPECT_EQ(notes->count(p, true), 1u);
    EXPECT_EQ(notes->count(p, false), 0u);
    clap_note_port_info_t note_info{};
    ASSERT_TRUE(notes->get(p, 0, true, &note_info));
    // Compared as a whole, so an additional dialect bit would fail as well.
    EXPECT_EQ(note_info.supported_dialects, static_cast<std::uint32_t>(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(note_info.preferred_dialect, static_cast<std::uint32_t>(CLAP_NOTE_DIALECT_CLAP));
    EXPECT_STREQ(note_info.name, "notes");
    EXPECT_FALSE(notes->get(p, 0, false, &note_info));

    const auto* audio = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    EXPECT_EQ(audio->count(p, true), 0u);
    EXPECT_EQ(audio->count(p, false), 1u);
    clap_audio_port_info_t audio_info{};
    EXPECT_FALSE(audio->get(p, 0, true, &audio_info));
    ASSERT_TRUE(audio->get(p, 0, false, &audio_info));
    EXPECT_STREQ(audio_info.name, "main");
    EXPECT_EQ(audio_info.channel_count, 2u);
    EXPECT_EQ(audio_info.flags, static_cast<std::uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_STREQ(audio_info.port_type, "stereo");
    // An in-place pair names an input port that shares its buffer, and there are no inputs.
    EXPECT_EQ(audio_info.in_place_pair, CLAP_INVALID_ID);
}

TEST(InstrumentsEntry, ParametersThroughTheHostInterface) {
    Bundle bundle;
    Plugin synth(bundle, "com.plovatek.synth");
    const clap_plugin_t* p = synth.plugin();
    const clap_plugin_params_t* params = synth.params();
    EXPECT_EQ(params->count(p), 33u);
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(p, 0, &info));
    EXPECT_EQ(info.id, 1u);
    // 33 is 32 + 1, automatable and stepped; the 32 further down is automatable only.
    EXPECT_EQ(info.flags, 33u);
    EXPECT_STREQ(info.name, "Osc 1 Wave");
    EXPECT_STREQ(info.module, "Oscillators");
    ASSERT_TRUE(params->get_info(p, 10, &info));
    EXPECT_EQ(info.flags, 32u);
    EXPECT_EQ(info.default_value, 6000.0);
    // get_info takes an index from 0 to 32, so 33 is one past the end. The value and text calls
    // take parameter ids instead.
    EXPECT_FALSE(params->get_info(p, 33, &info));

    double v = 0;
    EXPECT_FALSE(params->get_value(p, 0, &v));
    EXPECT_FALSE(params->get_value(p, CLAP_INVALID_ID, &v));
    EXPECT_EQ(synth.logs.size(), 1u);  // the invalid id is a host error

    char text[16];
    ASSERT_TRUE(params->value_to_text(p, 11, 1500, text, sizeof text));
    EXPECT_STREQ(text, "1.50 kHz");
    char tiny[4];
    // Four bytes hold three characters and the terminator, so "1.50 kHz" is cut to "1.5" and the
    // call still succeeds.
    ASSERT_TRUE(params->value_to_text(p, 11, 1500, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "1.5");
    EXPECT_FALSE(params->value_to_text(p, 99, 1, text, sizeof text));
    // A comma is accepted as the decimal sign.
    ASSERT_TRUE(params->text_to_value(p, 11, "1,5 kHz", &v));
    EXPECT_EQ(v, 1500.0);
    // The literal is in two parts because a hex escape would take the digits 12 as its own. The
    // byte 0xff can't occur in UTF-8.
    EXPECT_FALSE(params->text_to_value(p, 11, "\xff" "12", &v));

    // The parameter is stepped, so 2.4 lands on 2. The next one is continuous, and a value far too
    // large is held at its maximum of 20000.
    synth.set(1, 2.4);
    EXPECT_EQ(synth.value(1), 2.0);
    synth.set(11, 1e9);
    EXPECT_EQ(synth.value(11), 20000.0);
}

}  // namespace
}  // namespace orvo_instruments::testing
