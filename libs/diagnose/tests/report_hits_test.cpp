#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "diagnose/report_hits.hpp"
#include "graph/wav_writer.hpp"
#include "script/session_import.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

constexpr double kRate = 48000.0;

void write_mono_wav(const std::filesystem::path& path, const std::vector<float>& x) {
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, 48000, static_cast<std::uint32_t>(x.size() * 4));
    const auto* raw = reinterpret_cast<const unsigned char*>(x.data());
    bytes.insert(bytes.end(), raw, raw + x.size() * 4);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<float> signal(double seconds, const std::function<double(double)>& at) {
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(at(static_cast<double>(i) / kRate));
    return x;
}

// The largest magnitude among the numbers of a text.
double largest_number_in(const std::string& text) {
    double largest = 0.0;
    for (std::size_t i = 0; i < text.size();) {
        const bool starts = std::isdigit(static_cast<unsigned char>(text[i])) ||
                            ((text[i] == '-' || text[i] == '+') && i + 1 < text.size() &&
                             std::isdigit(static_cast<unsigned char>(text[i + 1])));
        if (!starts) {
            ++i;
            continue;
        }
        std::size_t used = 0;
        largest = std::max(largest, std::abs(std::stod(text.substr(i), &used)));
        i += used;
    }
    return largest;
}

// Strikes that hold air (a 9 kHz ping) or none (a low thump), at several tempos, over a bed of
// low tones with nothing in the air band: every attack rises out of the bed's silence there by a
// figure a meter shows, in the words and in the object.
TEST(HitCompare, AttacksOutOfABandThatHoldsNothingRiseFromItsSilence) {
    const auto ping = [](double t) { return t < 0.03 ? 0.5 * std::exp(-t / 0.006) * std::sin(2.0 * std::numbers::pi * 9000.0 * t) : 0.0; };
    const auto thump = [](double t) { return t < 0.1 ? 0.8 * std::exp(-t / 0.02) * std::sin(2.0 * std::numbers::pi * 60.0 * t) : 0.0; };
    const auto bed = [](double t) {
        return 0.2 * std::sin(2.0 * std::numbers::pi * 110.0 * t) + 0.1 * std::sin(2.0 * std::numbers::pi * 220.0 * t);
    };
    struct Case {
        const char* name;
        double bpm;
        std::function<double(double)> strike;
    };
    for (const Case& c : {Case{"ping", 90.0, ping}, Case{"ping", 128.0, ping}, Case{"ping", 140.0, ping},
                          Case{"thump", 100.0, thump}}) {
        SCOPED_TRACE(fmt::format("{} at {} BPM", c.name, c.bpm));
        const double beat = 60.0 / c.bpm;
        const auto kit = [&](double t) {
            const double since = std::fmod(t - 0.2 + 10.0 * beat, beat);
            return t < 0.2 ? 0.0 : c.strike(since);
        };
        script::testing::TempFolder dir;
        write_mono_wav(dir.path / "kit.wav", signal(6.0, kit));
        write_mono_wav(dir.path / "bed.wav", signal(6.0, bed));
        write_mono_wav(dir.path / "mix.wav", signal(6.0, [&](double t) { return kit(t) + bed(t); }));
        auto s = script::testing::make_session(model::project_new("Song", 48000, 120.0), dir.path);
        auto imported = script::import_files(s, {{std::nullopt, "kit.wav"}, {std::nullopt, "bed.wav"}}, 0.0);
        ASSERT_TRUE(imported) << imported.error().message();
        measure::CompareOptions compare;
        compare.shift = 0.0;
        auto h = diagnose::hit_comparison(s, s.project().tracks[0].id, "mix.wav", measure::RenderOptions{},
                                          diagnose::HitSettings{}, compare);
        ASSERT_TRUE(h) << h.error().message();
        const nlohmann::json value = diagnose::hit_comparison_value(*h);
        const std::string text = value["text"];
        const std::size_t table = text.find("\nfull");
        EXPECT_LE(largest_number_in(text.substr(table, text.find("\nreference") - table)), 80.0) << text;
        for (const auto& band : value["bands"])
            for (const char* key : {"mix_db", "reference_db", "difference_db", "track_share_db"}) {
                if (!band[key].is_null()) {
                    EXPECT_LE(std::abs(band[key].get<double>()), 80.0) << band["band"] << " " << key;
                }
            }
        // The ping is the only air in the mix: it rises there by what it stands over the bed's silence.
        if (std::string(c.name) == "ping") {
            EXPECT_GT(value["bands"][7]["mix_db"].get<double>(), 20.0) << text;
        }
    }
}

}  // namespace
