// A value typed into a plug-in window's field reaches the running plug-in as text, read with the
// parameter's own units: the built-in synthesizer (through its CLAP text-to-value in the real
// plug-in host) takes "3 kHz" and "250 ms" and refuses "12 apples", "1500 dB" or "2 s" for a
// frequency, leaving the value and the undo history as they were; an outside plug-in's text in
// another unit is answered the same way by the host.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>

#include "assist/registrations.hpp"
#include "gui/builtin_params.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "gui/text.hpp"
#include "gui/worker.hpp"
#include "script/plugin_instances.hpp"
#include "script/session.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/scoped_env.hpp"
#include "tools/plugin_params.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;
namespace fs = std::filesystem;

#if defined(PLUGIN_HOST) && defined(INSTRUMENTS_BUNDLE) && defined(REFERENCE_CLAP_BUNDLE)

constexpr m::InsertId kInsert{9};

// A project whose first track holds one plug-in, run by the real plug-in host.
struct Hosted {
    Hosted(const fs::path& bundle, const std::string& id, m::PluginFormat format = m::PluginFormat::Clap) {
        env.set("HOME", dir.path.string());
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
        env.set("CLAP_PATH", bundle.parent_path().string());
        env.set("ORVO_PLUGIN_HOST", PLUGIN_HOST);
        script::testing::write_test_wav(dir.path / "tone.wav", 48000, 48000);
        m::Project p = tone_clips(48000, {{0.0, 1.0}});
        m::PluginInsert insert;
        insert.id = kInsert;
        fs::path shown = bundle;
        if (format == m::PluginFormat::Vst3) {  // found in the user's own VST3 folder
            fs::create_directories(dir.path / ".vst3");
            shown = dir.path / ".vst3" / bundle.filename();
            fs::create_directory_symlink(bundle, shown);
        }
        insert.plugin = m::PluginRef{format, shown, id, id};
        p.tracks[0].inserts.push_back(insert);
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        backend.emplace(backend_on(std::move(p), dir.path));
        script::session_plugin_instances(session()).client.host = PLUGIN_HOST;
    }
    script::ScriptSession& session() { return **backend->session.lock(); }
    std::optional<std::string> type(std::uint32_t param, const std::string& text) {
        return run_control_command(*backend, cmd::SetPluginParameter{kInsert, param, 0.0, text});
    }
    plugin::ParamInfo param(std::uint32_t id) {
        auto guard = backend->session.lock();
        auto read = tools::plugin_param_op(**guard, kInsert, {script::ParamSelector{id}});
        EXPECT_TRUE(read && read->size() == 1) << (read ? "" : read.error().message());
        return read && !read->empty() ? read->front() : plugin::ParamInfo{};
    }
    std::size_t undo_steps() { return session().controller.undo_steps(); }

    TempFolder dir;
    testsupport::ScopedEnv env;
    std::optional<GuiBackend> backend;
};

struct Typed {
    std::uint32_t param;
    const char* text;
    std::optional<double> value;  // none: refused
};

// Every text typed on a fresh value: an accepted one becomes the value as one undo step, a refused
// one is answered with the parameter's name and the text, and nothing changes.
void check_typed(Hosted& h, const std::vector<Typed>& cases) {
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.text);
        const plugin::ParamInfo before = h.param(c.param);
        const std::size_t steps = h.undo_steps();
        const std::optional<std::string> answer = h.type(c.param, c.text);
        const plugin::ParamInfo after = h.param(c.param);
        if (c.value) {
            EXPECT_EQ(answer, std::nullopt);
            EXPECT_NEAR(after.value, *c.value, std::abs(*c.value) * 1e-9);
            if (*c.value != before.value) {
                EXPECT_EQ(h.undo_steps(), steps + 1);
            }
        } else {
            ASSERT_TRUE(answer.has_value()) << "took it as " << after.value;
            EXPECT_NE(answer->find(after.name), std::string::npos) << *answer;
            EXPECT_NE(answer->find(c.text), std::string::npos) << *answer;
            EXPECT_EQ(after.value, before.value) << *answer;
            EXPECT_EQ(h.undo_steps(), steps) << *answer;
        }
    }
}

TEST(TypedParamText, TheBuiltInSynthTakesItsOwnUnitsAndRefusesOthers) {
    Hosted h(INSTRUMENTS_BUNDLE, "com.plovatek.synth");
    constexpr std::uint32_t kCutoff = 11, kAttack = 16, kResonance = 12, kWave = 1;
    check_typed(h, {
                       {kCutoff, "12 apples", std::nullopt},
                       {kCutoff, "abc", std::nullopt},
                       {kCutoff, "3000 apples", std::nullopt},
                       {kCutoff, "1500 dB", std::nullopt},
                       {kCutoff, "2 s", std::nullopt},
                       {kCutoff, "3000 Hz", 3000.0},
                       {kCutoff, "3 kHz", 3000.0},
                       {kCutoff, "1500", 1500.0},
                       {kCutoff, "3k", 3000.0},
                       {kCutoff, "2,5 kHz", 2500.0},
                       {kCutoff, "50000", 20000.0},
                       {kAttack, "12 apples", std::nullopt},
                       {kAttack, "2 Hz", std::nullopt},
                       {kAttack, "250 ms", 0.25},
                       {kAttack, "1 sec", 1.0},
                       {kAttack, "2 s", 2.0},
                       {kResonance, "50%", 0.5},
                       {kResonance, "5 s", std::nullopt},
                       {kWave, "Square", 1.0},
                       {kWave, "banana", std::nullopt},
                   });
}

// The format's reference gain reads any text as a number, "abc" as 0 dB: with no unit typed, its
// reading is the value. A unit that is not the parameter's is refused all the same, in the same
// words as the built-in synthesizer's.
TEST(TypedParamText, AnOutsidePluginsReadingHoldsOnlyInItsOwnUnit) {
    if (!fs::exists(REFERENCE_CLAP_BUNDLE)) GTEST_SKIP() << REFERENCE_CLAP_BUNDLE << " is not on this machine";
    Hosted h(REFERENCE_CLAP_BUNDLE, "com.github.free-audio.clap.gain");
    check_typed(h, {
                       {0, "-6 dB", -6.0},
                       {0, "12 apples", std::nullopt},
                       {0, "2 s", std::nullopt},
                       {0, "3000 Hz", std::nullopt},
                       {0, "abc", 0.0},
                   });
}

// A VST3 plug-in's own reading of text reaches the same parser through the host's VST3 binding.
TEST(TypedParamText, AVst3PluginsReadingHoldsOnlyInItsOwnUnit) {
    Hosted h(fs::path(TEST_DPF_PLUGIN_DIR) / "vst3" / "orvo_dpf_gain.vst3", "2046504473616C636E47644F00000000",
             m::PluginFormat::Vst3);
    check_typed(h, {
                       {0, "-6 dB", 0.75},  // the normalised value its own text shows as -6 dB
                       {0, "12 apples", std::nullopt},
                       {0, "2 s", std::nullopt},
                   });
}

#endif

// A unit symbol the Russian window shows after a built-in instrument's number, and a value's name
// as it shows it, are typed back as the instrument's own; other plug-ins' texts and other words go
// as typed.
TEST(TypedParamText, TheWindowsUnitSymbolsReadAsTheInstrumentsOwn) {
    set_translator([](std::string_view english) -> std::string {
        if (english == "{} kHz") return "{} кГц";
        if (english == "{} ms") return "{} мс";
        if (english == "{} s") return "{} с";
        if (english == "Square") return "Меандр";
        if (english == "Low-pass") return "Фильтр НЧ";
        return std::string(english);
    });
    struct Case {
        const char* plugin;
        const char* typed;
        const char* read;
    };
    for (const Case& c : std::vector<Case>{
             {"com.plovatek.synth", "3 кГц", "3 kHz"},
             {"com.plovatek.synth", " 2,5кГц ", "2,5 kHz"},
             {"com.plovatek.synth", "250 мс", "250 ms"},
             {"com.plovatek.synth", "2 с", "2 s"},
             {"com.plovatek.drums", "40 мс", "40 ms"},
             {"com.plovatek.synth", "12 яблок", "12 яблок"},
             {"com.plovatek.synth", "кГц", "кГц"},
             {"com.plovatek.synth", "3 kHz", "3 kHz"},
             // a value's name as the window shows it, in any case
             {"com.plovatek.synth", "Меандр", "Square"},
             {"com.plovatek.synth", " меандр ", "Square"},
             {"com.plovatek.synth", "фильтр нч", "Low-pass"},
             {"com.plovatek.synth", "square", "square"},  // the instrument's own name, which it reads as typed
             {"com.plovatek.synth", "Меандры", "Меандры"},
             {"com.example.other", "Меандр", "Меандр"},
             {"com.example.other", "3 кГц", "3 кГц"},
         })
        EXPECT_EQ(english_param_text(c.plugin, c.typed), c.read) << c.plugin << " " << c.typed;
    set_translator(nullptr);
}

}  // namespace
}  // namespace daw::gui
