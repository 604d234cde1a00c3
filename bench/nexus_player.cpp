// Voices of the Nexus sample player rendered per second on one core, beside the other built-in
// engines' figures (bench_dsp_instruments): 64 held notes of one layer of a revision 2500 preset
// playing a looped sample zone at 44.1 kHz in 256-frame blocks, without and with the layer's
// filter (a state-variable low-pass with its envelope). Items per second are voice-seconds of
// audio per second of one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nexus/live_sampler.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBlock = 256;
constexpr std::size_t kVoices = 64;
constexpr std::uint32_t kZoneFrames = 44100;

void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

void save(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One looped mono zone over every key. An all-zero legacy block decodes (3 bits a frame) to a
// wrapping ramp: content does not matter to the cost.
Bytes sample_file() {
    Bytes f{'Z', 'O', 'N', 'E'};
    put32(f, 1);
    put32(f, 1);
    put32(f, 1);
    const std::uint32_t block = 1 + (3 * kZoneFrames + 7) / 8;
    put32(f, 4 + 12 + 40), put32(f, 0);  // block offset (u64)
    put32(f, block);
    put32(f, 0), put32(f, 0), put32(f, 0);  // no second block
    put32(f, 44100);
    put32(f, kZoneFrames);
    put32(f, 0);  // loop start
    f.insert(f.end(), {60, 0, 127, 1});
    f.resize(f.size() + block, 0);
    return f;
}

// The FXP container around a 2.5 preset: layer 0 plays oscillator 0 from "Lib/Tone".
Bytes preset_file(bool filtered) {
    Bytes prop(120, 0), srcs(16, 0), osc(68, 0), filter(17, 0), amp(14, 0);
    prop[28] = 0xC4, prop[29] = 0x09, prop[32] = 64, prop[33] = 64;
    srcs[0] = 1;
    const std::string name = "Lib/Tone";
    std::copy(name.begin(), name.end(), osc.begin() + 3);
    osc[35] = 127, osc[36] = 64, osc[40] = 100;
    const std::uint8_t fixed[22] = {0, 0, 127, 127, 1, 1, 127, 127, 0, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 100};
    std::copy(std::begin(fixed), std::end(fixed), osc.begin() + 45);
    if (filtered) filter[0] = 1, filter[1] = 1, filter[2] = 90, filter[3] = 40, filter[9] = 20, filter[12] = 100;
    amp[1] = 127, amp[2] = 64, amp[3] = 127, amp[6] = 127, amp[10] = 127, amp[11] = 10, amp[13] = kVoices;
    const std::pair<std::string, Bytes> records[] = {
        {"PRESET_VERSI", {0xC4, 0x09, 0, 0}}, {"PRESET_PROP", prop}, {"LAY0_PROP", {1, 1, 0, 0, 100}},
        {"LAY0_SRCS", srcs}, {"OSC0", osc}, {"LAY0_FILTER", filter}, {"LAY0_AMP", amp}};
    Bytes payload;
    for (const auto& [record, data] : records) {
        Bytes head(12, 0);
        std::copy(record.begin(), record.end(), head.begin());
        payload.insert(payload.end(), head.begin(), head.end());
        put32(payload, std::uint32_t(data.size()));
        payload.insert(payload.end(), data.begin(), data.end());
    }
    const std::uint32_t length = std::uint32_t(76 + payload.size());
    Bytes f;
    const auto be = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) f.push_back(std::uint8_t(v >> s));
    };
    const auto text = [&](const std::string& s, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) f.push_back(i < s.size() ? std::uint8_t(s[i]) : 0);
    };
    text("CcnK", 4), be(length - 8), text("FPCh", 4), be(1), text("NEXU", 4), be(1), be(1);
    text("bench", 28), be(length - 60), text("NEXUS2.5 Preset", 16);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

void BM_NexusVoices(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("bench_nexus_" + std::to_string(::getpid()));
    save(root / "Samples/Lib/Tone.nxs", sample_file());
    save(root / "preset.fxp", preset_file(state.range(0) == 1));
    auto sampler = daw::nexus::build_nexus_sampler(root / "preset.fxp", root, kBlock);
    fs::remove_all(root);
    if (!sampler) {
        state.SkipWithError(sampler.error().text.c_str());
        return;
    }
    std::vector<daw::nexus::NoteEvent> notes;
    for (std::size_t k = 0; k < kVoices; ++k)
        notes.push_back({.offset = 0, .kind = daw::nexus::NoteEvent::NoteOn, .key = std::uint8_t(32 + k), .velocity = 100});
    std::vector<float> left(kBlock), right(kBlock);
    // Two blocks let every note reach its first control tick.
    daw::nexus::process_sampler_block(**sampler, notes, left, right);
    daw::nexus::process_sampler_block(**sampler, {}, left, right);
    constexpr std::size_t kBlocks = 44100 / kBlock;  // 44032 frames: a second within 0.2%
    for (auto _ : state) {
        for (std::size_t b = 0; b < kBlocks; ++b) daw::nexus::process_sampler_block(**sampler, {}, left, right);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVoices));
    state.counters["voices"] = static_cast<double>(kVoices);
}
BENCHMARK(BM_NexusVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
