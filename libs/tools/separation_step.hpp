#pragma once
// The one step behind every stem separation: the audio goes as a WAV file at the model's rate
// into a private work folder (mkdtemp, mode 0700), is separated by the outside separator program
// beside this one when present, else by the in-process separator, and the stem files are copied
// into the destination under "{label} - {stem}.wav". Only files inside the separator's output
// folder are taken as stems. The session's progress record shows the work and carries the cancel.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/ids.hpp"
#include "script/progress.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;
using script::ScriptSession;

// An installed separation model as the step needs it.
struct SeparationModel {
    std::string id;
    std::string name;
    std::filesystem::path weights;
    std::filesystem::path settings;
    std::uint32_t sample_rate = 44100;
};

struct StemEntry {
    std::string stem;
    std::filesystem::path path;
    std::optional<model::TrackId> track;
    std::optional<model::ClipId> clip;
};

struct SeparationResult {
    std::string model;
    std::string device;
    std::vector<StemEntry> stems;
    double seconds = 0.0;
};

using StemFiles = std::vector<std::pair<std::string, std::filesystem::path>>;
// (done, total) → go on.
using SeparationProgress = std::function<bool(std::uint64_t, std::uint64_t)>;
// The in-process separator: model, input file, output folder, progress; the stems it wrote.
using InProcessSeparator = std::function<AppResult<StemFiles>(const SeparationModel&, const std::filesystem::path&,
                                                              const std::filesystem::path&, const SeparationProgress&)>;

// The network of this build, run on the processor.
InProcessSeparator built_in_separator();

struct SeparationTools {
    // The outside program; none: look for "orvo-separate" beside this program.
    std::optional<std::filesystem::path> outside_program;
    // Empty: none, for a caller that runs only the outside program.
    InProcessSeparator in_process = built_in_separator();
};

// A new private folder under the system's temporary folder.
AppResult<std::filesystem::path> make_separation_work_folder();
// "orvo-separate" (or "orvo-separate.exe") beside `program`, by default the running program.
std::optional<std::filesystem::path> find_outside_separator(const std::filesystem::path& program = {});

struct OutsideOutcome {
    std::string device;
    StemFiles stems;
};
// None when the program cannot start or names no device (the in-process separator runs then).
AppResult<std::optional<OutsideOutcome>> run_outside_separator(const std::filesystem::path& program,
                                                               const SeparationModel& model,
                                                               const std::filesystem::path& input,
                                                               const std::filesystem::path& output,
                                                               script::TaskProgress& progress);

AppResult<SeparationResult> separate_to_folder(ScriptSession& session, std::span<const float> left,
                                               std::span<const float> right, std::uint32_t rate,
                                               const SeparationModel& model, const std::filesystem::path& destination,
                                               std::string_view label, const SeparationTools& tools = {});

}  // namespace daw::tools
