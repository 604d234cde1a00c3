#include "tools/separation_step.hpp"

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "measure/diag_files.hpp"
#include "tools/sound_probes.hpp"
#include "measure/work_folder.hpp"
#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/real_folder.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "dsp/resample.hpp"
#include "graph/audio_signature.hpp"
#include "platform/spawn.hpp"
#include "script/errors.hpp"
#include "script/versions.hpp"
#include "separate/separate.hpp"

namespace daw::tools {

namespace fs = std::filesystem;
using script::AppError;
using script::invalid;

namespace {

AppError separation_error(std::string_view text) { return AppError::invalid(fmt::format("separation: {}", text)); }

std::uint64_t read_count(std::string_view word, std::uint64_t otherwise) {
    if (word.empty()) return otherwise;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return otherwise;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Removes the work folder on every way out and marks the progress record inactive.
struct WorkScope {
    script::TaskProgress& progress;
    std::optional<fs::path> folder;
    ~WorkScope() {
        if (folder) {
            std::error_code ec;
            fs::remove_all(*folder, ec);
        }
        progress.active.store(false);
    }
};

// A stem the separator names must be a regular file inside its output folder: anything else
// (a path elsewhere, a link out of the folder, a device) is not copied into the project.
AppResult<fs::path> checked_stem(const fs::path& output, const std::string& stem, const fs::path& path) {
    std::error_code ec;
    const fs::path folder = fs::canonical(output, ec);
    const fs::path file = ec ? fs::path() : fs::canonical(path.is_absolute() ? path : output / path, ec);
    if (ec || !script::path_below(file, folder) || !fs::is_regular_file(file, ec) || file == folder)
        return std::unexpected(separation_error(fmt::format("the separator gave {} for the stem {}, which is not a file "
                                                            "in its output folder",
                                                            core::display_path(path), stem)));
    return file;
}

// The folder the stems go to, made a real folder all the way down from the session's folder
// when it lies below it (else from its parent), so that no link planted on the way takes them
// elsewhere.
AppResult<core::RealFolder> stem_folder(const fs::path& base_folder, const fs::path& destination) {
    fs::path base = destination.parent_path(), relative = destination.filename();
    if (auto below = script::path_below(destination.lexically_normal(), base_folder.lexically_normal())) {
        base = base_folder;
        relative = *below;
    } else {
        std::error_code ec;
        fs::create_directories(base, ec);
        if (ec) return std::unexpected(script::io_error(base, ec));
    }
    auto folder = core::open_real_folder(base, relative);
    if (!folder) return std::unexpected(AppError::io(folder.error().text, folder.error().error_number));
    return std::move(*folder);
}

}  // namespace

InProcessSeparator built_in_separator() {
    return [](const SeparationModel& model, const fs::path& input, const fs::path& output,
              const SeparationProgress& progress) -> AppResult<StemFiles> {
        auto stems = separate::separate_stems_in_process(
            model.weights, model.settings, input, output,
            [&progress](std::size_t done, std::size_t total) { return !progress || progress(done, total); });
        if (!stems) return std::unexpected(AppError::invalid(stems.error().message()));
        return std::move(*stems);
    };
}

AppResult<fs::path> make_separation_work_folder() { return measure::make_work_folder("plovatek-separate"); }

std::optional<fs::path> find_outside_separator(const fs::path& program) {
    fs::path self = program;
    if (self.empty()) {
        auto running = platform::current_executable();
        if (!running) return std::nullopt;
        self = *running;
    }
    for (const char* name : {"orvo-separate", "orvo-separate.exe"}) {
        std::error_code ec;
        const fs::path candidate = self.parent_path() / name;
        if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    return std::nullopt;
}

AppResult<std::optional<OutsideOutcome>> run_outside_separator(const fs::path& program, const SeparationModel& model,
                                                               const fs::path& input, const fs::path& output,
                                                               script::TaskProgress& progress) {
    auto child = platform::ChildProcess::spawn(
        program,
        {program.string(), "--weights", model.weights.string(), "--config", model.settings.string(), "--input",
         input.string(), "--out", output.string()},
        platform::StdinMode::Null);
    if (!child) return std::optional<OutsideOutcome>{};

    // The error output is collected beside the standard output so that a chatty program is
    // never held up on a full pipe.
    std::string errors;
    std::thread error_reader([&] {
        char buffer[4096];
        while (true) {
            auto n = child->read_stderr(buffer);
            if (!n || *n == 0) break;
            errors.append(buffer, *n);
        }
    });

    std::optional<std::string> device;
    StemFiles stems;
    bool cancelled = false;
    std::string pending;
    char buffer[4096];
    bool reading = true;
    while (reading) {
        auto n = child->read_stdout(buffer);
        if (!n || *n == 0) break;
        pending.append(buffer, *n);
        std::size_t end;
        while (reading && (end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!core::is_valid_utf8(line)) {
                reading = false;
                break;
            }
            const std::size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            const std::string key = line.substr(0, space);
            const std::size_t second_end = line.find(' ', space + 1);
            const std::string word = line.substr(space + 1, second_end == std::string::npos ? std::string::npos
                                                                                           : second_end - space - 1);
            const std::optional<std::string> rest =
                second_end == std::string::npos ? std::nullopt : std::optional<std::string>(line.substr(second_end + 1));
            if (key == "device") {
                device = word;
            } else if (key == "progress" && rest) {
                const std::uint64_t done = read_count(word, 0);
                const std::uint64_t total = std::max<std::uint64_t>(read_count(*rest, 1), 1);
                progress.step_fraction.store(static_cast<double>(done) / static_cast<double>(total));
                if (script::stop_requested(progress)) {
                    child->stop(std::chrono::milliseconds(0));
                    cancelled = true;
                    reading = false;
                }
            } else if (key == "stem" && rest) {
                stems.emplace_back(word, fs::path(*rest));
            }
        }
    }
    child->stop(cancelled ? std::chrono::milliseconds(0) : std::chrono::milliseconds(60 * 60 * 1000));
    // The error output of a program that ended runs to its end; only a cancelled run cuts it off.
    if (cancelled) child->cancel_reads();
    error_reader.join();
    const std::optional<int> status = child->try_wait();
    if (cancelled) return invalid("separation cancelled");
    if (!device) return std::optional<OutsideOutcome>{};
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::unexpected(separation_error(core::trim_white_space(errors)));
    return std::optional<OutsideOutcome>{OutsideOutcome{*device, std::move(stems)}};
}

AppResult<SeparationResult> separate_to_folder(ScriptSession& session, std::span<const float> left,
                                               std::span<const float> right, std::uint32_t rate,
                                               const SeparationModel& model, const fs::path& destination,
                                               std::string_view label, const SeparationTools& tools) {
    const auto started = std::chrono::steady_clock::now();
    script::TaskProgress& progress = *session.progress;
    script::start_progress(progress, 1, fmt::format("separate ({})", model.name));
    WorkScope scope{progress, std::nullopt};
    auto work = make_separation_work_folder();
    if (!work) return std::unexpected(work.error());
    scope.folder = *work;

    const fs::path input = *work / "input.wav";
    const std::size_t frames = std::min(left.size(), right.size());
    if (rate == model.sample_rate) {
        if (auto ok = render_sound_probe(input, left.first(frames), right.first(frames), rate); !ok)
            return std::unexpected(separation_error(ok.error().message()));
    } else {
        const std::vector<std::vector<float>> channels{std::vector<float>(left.begin(), left.begin() + frames),
                                                       std::vector<float>(right.begin(), right.begin() + frames)};
        auto converted = dsp::resample_audio(channels, rate, model.sample_rate, UINT64_MAX);
        if (!converted) return std::unexpected(separation_error(dsp::resample_error_text(converted.error())));
        if (auto ok = render_sound_probe(input, (*converted)[0], (*converted)[1], model.sample_rate); !ok)
            return std::unexpected(separation_error(ok.error().message()));
    }
    const fs::path output = *work / "stems";

    std::optional<OutsideOutcome> outcome;
    if (auto program = tools.outside_program ? tools.outside_program : find_outside_separator()) {
        auto ran = run_outside_separator(*program, model, input, output, progress);
        if (!ran) return std::unexpected(ran.error());
        outcome = std::move(*ran);
    }
    if (!outcome) {
        if (!tools.in_process) return std::unexpected(separation_error("the outside separator named no device and no separator runs in this process"));
        auto stems = tools.in_process(model, input, output, [&progress](std::uint64_t done, std::uint64_t total) {
            progress.step_fraction.store(static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(total, 1)));
            return !script::stop_requested(progress);
        });
        if (!stems) return std::unexpected(separation_error(stems.error().message()));
        outcome = OutsideOutcome{"cpu", std::move(*stems)};
    }

    std::vector<fs::path> sources;
    for (const auto& [stem, path] : outcome->stems) {
        auto checked = checked_stem(output, stem, path);
        if (!checked) return std::unexpected(checked.error());
        sources.push_back(std::move(*checked));
    }
    auto folder = stem_folder(session.base_folder, destination);
    if (!folder) return std::unexpected(folder.error());
    SeparationResult result;
    result.model = model.id;
    result.device = outcome->device;
    // A run that fails half-way takes back the stems it wrote, and the folders it made for them.
    struct Written {
        const core::RealFolder& folder;
        std::vector<fs::path> files;
        bool kept = false;
        ~Written() {
            if (kept) return;
            std::error_code ignored;
            for (const fs::path& file : files) fs::remove(file, ignored);
            folder.remove_made_if_empty();
        }
    } written{*folder, {}};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string& stem = outcome->stems[i].first;
        auto bytes = core::read_file(sources[i]);
        if (!bytes) return std::unexpected(AppError::io(bytes.error().message(), 0));
        if (!graph::looks_like_audio(std::string_view(*bytes).substr(0, graph::kAudioSignatureBytes)))
            return std::unexpected(separation_error(fmt::format("the separator gave {} for the stem {}, which is not audio",
                                                                core::display_path(outcome->stems[i].second), stem)));
        // The name is claimed by creating it, so a stem written meanwhile by another keeps its
        // file; the stem then replaces the empty claim through a temporary file beside it, so no
        // half-written stem is left.
        auto claimed = measure::free_numbered_name(folder->path, script::safe_file_name(fmt::format("{} - {}", label, stem)), ".wav");
        if (!claimed) return std::unexpected(claimed.error());
        written.files.push_back(*claimed);
        const fs::path& target = written.files.back();
        if (auto stored = core::write_file_atomic(target, *bytes, core::Replace::Allow); !stored)
            return std::unexpected(AppError::io(stored.error().text, stored.error().error_number));
        result.stems.push_back(StemEntry{stem, target, std::nullopt, std::nullopt});
    }
    written.kept = true;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace daw::tools
