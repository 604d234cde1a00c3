#pragma once
// One instance of a built-in instrument as a CLAP host sees it: the state its main thread and
// audio thread share, the audio side of one activation, parameters, block processing and state.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dsp/drum_machine.hpp"
#include "dsp/instrument_params.hpp"
#include "dsp/patch_engine.hpp"
#include "dsp/synth_engine.hpp"
#include "orvo_instruments/nexus_slot.hpp"
#include "plugin/clap_abi.hpp"

namespace orvo_instruments {

enum class InstrumentKind { Synth, Patch, Drums };

// The keys of the instrument table, in factory order.
inline constexpr std::array<std::string_view, 3> kKindKeys{"synth", "patch", "drums"};

// A value behind a lock that a failed operation inside it marks as unusable.
template <class T>
struct Guarded {
    std::mutex mutex;
    bool poisoned = false;
    T value{};
};

struct InstrumentShared {
    explicit InstrumentShared(InstrumentKind kind);

    InstrumentKind kind;
    std::span<const daw::dsp::ParamSpec> table;
    std::unique_ptr<std::atomic<double>[]> values;  // index = parameter id - 1
    Guarded<std::optional<std::string>> patch_text;
    Guarded<std::unique_ptr<daw::dsp::PatchRuntime>> pending_program;
    Guarded<std::unique_ptr<daw::dsp::PatchRuntime>> retired_program;
    NexusSlot nexus;

    double value(std::size_t index) const noexcept { return values[index].load(std::memory_order_relaxed); }
    // Stores clamp_param of the row; ids outside the table are ignored.
    void set_value(std::uint32_t id, double x) noexcept;
    std::string current_patch_text();
    void free_retired_program();
};

using Engine = std::variant<daw::dsp::SynthEngine, daw::dsp::PatchEngine, daw::dsp::DrumMachine>;

struct InstrumentProcessor {
    std::unique_ptr<Engine> engine;
    std::vector<double> applied_values;
    std::vector<float> right_scratch;
    NexusProcessor nexus;  // synth only
};

class Instrument {
public:
    Instrument(InstrumentKind kind, const clap_host_t* host);

    InstrumentKind kind() const noexcept { return shared_->kind; }
    bool is_active() const noexcept { return processor_ != nullptr; }

    bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
    void deactivate();
    void reset() noexcept;
    clap_process_status process(const clap_process_t& process) noexcept;
    void on_main_thread();

    std::uint32_t param_count() const noexcept { return static_cast<std::uint32_t>(shared_->table.size()); }
    bool param_info(std::uint32_t index, clap_param_info_t& info) const noexcept;
    bool param_value(clap_id id, double& out) const noexcept;
    bool value_to_text(clap_id id, double value, char* buffer, std::uint32_t capacity) const;
    bool text_to_value(clap_id id, const char* text, double& out) const;
    void flush(const clap_input_events_t* in) noexcept;

    bool save(const clap_ostream_t& stream);
    bool load(const clap_istream_t& stream);

    // Errors reach the host's log, else the standard error stream.
    void log(clap_log_severity severity, std::string_view text) const;

private:
    const daw::dsp::ParamSpec* row(clap_id id) const noexcept;
    void push_changed_params() noexcept;
    bool apply_param_event(const clap_event_header_t& header) noexcept;
    void apply_event(const clap_event_header_t& header) noexcept;
    void take_pending_program() noexcept;
    clap_process_status play_nexus_block(const clap_process_t& process, float* left, float* right) noexcept;
    void render(float* left, float* right, std::uint32_t from, std::uint32_t to) noexcept;
    void report_from_audio(std::string_view text) noexcept;
    std::optional<std::string> load_state(std::span<const std::uint8_t> bytes);

    const clap_host_t* host_;
    const clap_host_log_t* host_log_ = nullptr;
    std::unique_ptr<InstrumentShared> shared_;
    std::unique_ptr<InstrumentProcessor> processor_;
    // The audio thread never logs: it leaves its error here and asks for a main-thread call.
    std::array<char, 512> audio_error_{};
    std::atomic<bool> audio_error_pending_{false};
};

}  // namespace orvo_instruments
