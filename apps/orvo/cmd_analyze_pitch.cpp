// analyze-pitch: offline monophonic pitch tracking and candidate notes of a mono recording, left
// as four files in a folder that did not exist before.
#include "orvo/commands.hpp"

#include "analysis/note_segments.hpp"
#include "analysis/pitch_track.hpp"
#include "core/atomic_file.hpp"
#include "core/float_cast.hpp"
#include "core/number_parse.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <utility>
#include <span>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {
namespace {

namespace analysis = daw::analysis;
using daw::core::shortest_text;

constexpr std::uint32_t kRate = 48000;

struct PitchCommandOptions {
    std::optional<double> start, duration, min_hz, max_hz;
};

std::expected<PitchCommandOptions, std::string> read_options(const Args& args) {
    PitchCommandOptions o;
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        std::optional<double>* slot = nullptr;
        if (daw::core::is_valid_utf8(name)) {
            if (name == "--start") slot = &o.start;
            else if (name == "--duration") slot = &o.duration;
            else if (name == "--min-hz") slot = &o.min_hz;
            else if (name == "--max-hz") slot = &o.max_hz;
        }
        if (slot == nullptr) return std::unexpected(unknown_option_error("analyze-pitch", name, "unknown analyze-pitch option"));
        if (slot->has_value()) return std::unexpected(repeated_option_error(name, "duplicate analyze-pitch option"));
        if (!daw::core::is_valid_utf8(value)) return std::unexpected(std::string("expected numeric text"));
        auto v = daw::core::parse_f64(value);
        if (!v) return std::unexpected(number_argument_error(name, value, v.error()));
        if (!std::isfinite(*v)) return std::unexpected(std::string("pitch options must be finite"));
        *slot = *v;
    }
    return o;
}

// Nearest integer, halves away from zero, saturating.
std::int64_t nearest(double value) { return daw::core::saturating_cast<std::int64_t>(std::round(value)); }

double midi_of(double hz) { return 12.0 * std::log2(hz / 440.0) + 69.0; }
double hz_of(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

std::string note_name(double midi) {
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const std::int64_t k = nearest(midi);
    const std::int64_t pitch_class = ((k % 12) + 12) % 12;
    const std::int64_t octave = (k >= 0 ? k / 12 : -((-k + 11) / 12)) - 1;
    return fmt::format("{}{}", kNames[pitch_class], octave);
}

std::string optional_fixed6(const std::optional<double>& value) {
    return value ? fmt::format("{:.6f}", *value) : std::string();
}

struct Report {
    const analysis::PitchAnalysis& track;
    const std::vector<analysis::NoteCandidate>& notes;
    double offset_s;
    double min_hz;
    double max_hz;
    const analysis::PitchOptions& options;

    double seconds(std::uint64_t frame) const {
        return static_cast<double>(frame) / static_cast<double>(track.sample_rate) + offset_s;
    }
    double x(std::uint64_t frame) const {
        return 60.0 + 1110.0 * static_cast<double>(frame) / static_cast<double>(track.input_frames);
    }
    double y(double hz) const { return 340.0 - 280.0 * std::log2(hz / min_hz) / std::log2(max_hz / min_hz); }
};

std::string pitch_csv(const Report& r) {
    std::string out = "time_sec,center_frame,hz,raw_hz,midi,periodicity,rms_db,voiced,octave_ambiguous\n";
    for (const analysis::PitchFrame& f : r.track.frames) {
        const std::optional<double> midi = f.hz ? std::optional<double>(midi_of(*f.hz)) : std::nullopt;
        out += fmt::format("{:.6f},{},{},{},{},{:.6f},{:.6f},{},{}\n", r.seconds(f.center_frame), f.center_frame,
                           optional_fixed6(f.hz), optional_fixed6(f.raw_hz), optional_fixed6(midi), f.periodicity,
                           f.rms_db, f.hz ? 1 : 0, f.octave_ambiguous ? 1 : 0);
    }
    return out;
}

std::string notes_csv(const Report& r) {
    std::string out =
        "index,start_sec,end_sec,start_frame,end_frame,pitch_midi,nearest_note,hz,voiced_frames,ambiguous_frames,"
        "spread_cents,mean_periodicity\n";
    for (std::size_t i = 0; i < r.notes.size(); ++i) {
        const analysis::NoteCandidate& n = r.notes[i];
        out += fmt::format("{},{:.6f},{:.6f},{},{},{:.4f},{},{:.3f},{},{},{:.2f},{:.4f}\n", i, r.seconds(n.start_frame),
                           r.seconds(n.end_frame), n.start_frame, n.end_frame, n.pitch_midi, note_name(n.pitch_midi),
                           hz_of(n.pitch_midi), n.voiced_frames, n.ambiguous_frames, n.spread_cents,
                           n.mean_periodicity);
    }
    return out;
}

std::string pitch_svg(const Report& r) {
    std::string out =
        "<svg xmlns='http://www.w3.org/2000/svg' width='1200' height='420' viewBox='0 0 1200 420'>"
        "<rect width='1200' height='420' fill='#0c1419'/><g fill='#e9f0f4' font-family='sans-serif' "
        "font-size='13'><text x='60' y='25'>Monophonic F0 \xC2\xB7 periodicity is not ground truth</text>";
    for (int hz : {65, 110, 220, 440, 880, 1760}) {
        if (hz < r.min_hz || hz > r.max_hz) continue;
        const double y = r.y(hz);
        out += fmt::format("<path d='M60 {}H1170' stroke='#263944'/><text x='4' y='{}'>{} Hz</text>", shortest_text(y),
                           shortest_text(y + 4.0), hz);
    }
    const double span_s = static_cast<double>(r.track.input_frames) / static_cast<double>(r.track.sample_rate);
    for (int j = 0; j <= 10; ++j)
        out += fmt::format("<text x='{}' y='375'>{:.2f}s</text>", 60 + 111 * j, r.offset_s + span_s * j / 10.0);
    out +=
        "<text x='60' y='405'>Blank spans: unvoiced, uncertain, silence, short runs or incomplete edge windows. "
        "Frequency axis is logarithmic.</text></g><g fill='none' stroke='#67e8d0' stroke-width='1.2'>";
    const auto& frames = r.track.frames;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const analysis::PitchFrame& a = frames[i - 1];
        const analysis::PitchFrame& b = frames[i];
        if (!a.hz || !b.hz) continue;
        out += fmt::format("<path d='M{:.2f} {:.2f}L{:.2f} {:.2f}'/>", r.x(a.center_frame), r.y(*a.hz),
                           r.x(b.center_frame), r.y(*b.hz));
    }
    out += "</g><g fill='#9fb7ff' fill-opacity='0.28' stroke='#9fb7ff' stroke-width='0.8'>";
    for (const analysis::NoteCandidate& n : r.notes) {
        const double x0 = r.x(n.start_frame);
        const double width = std::max(r.x(n.end_frame) - x0, 0.5);
        out += fmt::format("<rect x='{:.2f}' y='{:.2f}' width='{:.2f}' height='6'/>", x0, r.y(hz_of(n.pitch_midi)) - 3.0,
                           width);
    }
    out += "</g><g fill='#e6a6c8'>";
    for (const analysis::PitchFrame& f : frames) {
        if (!f.octave_ambiguous || !f.raw_hz) continue;
        out += fmt::format("<circle cx='{:.2f}' cy='{:.2f}' r='1.5'/>", r.x(f.center_frame), r.y(*f.raw_hz));
    }
    out +=
        "</g><text x='60' y='45' fill='#e6a6c8' font-family='sans-serif' font-size='12'>Pink: unresolved raw octave "
        "candidates (excluded from accepted F0). Blue bars: heuristic candidate notes (median pitch).</text></svg>";
    return out;
}

std::string readme_txt(const Report& r) {
    return fmt::format(
        "Offline monophonic YIN-style analysis with isolated-jump repair and minimum 3-frame voiced runs. Not pYIN or "
        "a verified transcription. notes.csv lists heuristic candidate notes split on pauses, sustained pitch changes "
        "and energy dips (default NoteOptions); pitch_midi is the median of accepted frames, nearest_note is display "
        "only, spread_cents is the median absolute deviation. Candidate notes are not checked against a manual "
        "reference. Source offset {:.6f} s; input {} frames at {} Hz; hop {} frames; analysis window {} source "
        "frames. F0 search {}..{} Hz; CMND threshold {}; AC filtered RMS gate {} dBFS. CSV time includes source "
        "offset, center_frame is range-local. Blank Hz/MIDI means unvoiced/uncertain; raw_hz is before "
        "postprocessing. octave_ambiguous=1 marks an unresolved candidate excluded from Hz/MIDI (pink points in "
        "SVG). periodicity=1-CMND, not a calibrated probability. SVG is an overview; CSV retains every frame. No "
        "project edits, no audio playback.\n",
        r.offset_s, r.track.input_frames, r.track.sample_rate, r.track.hop_frames, r.track.window_frames,
        shortest_text(r.options.min_hz), shortest_text(r.options.max_hz), shortest_text(r.options.threshold),
        shortest_text(r.options.gate_dbfs));
}

std::string system_text(int error_number) { return std::generic_category().message(error_number); }

// A folder of finished files that is removed with its files unless it was moved into place.
class StagingFolder {
public:
    // Creates "<parent>/<prefix>" followed by six random letters or digits and the program's own
    // tag, trying another name while one exists, and holds the lock that keeps another command's sweep off it; what
    // killed commands left there goes first.
    static std::expected<StagingFolder, std::string> create(const std::filesystem::path& parent,
                                                            std::string_view prefix) {
        auto made = daw::core::create_own_folder(parent, prefix);
        if (!made) return std::unexpected(system_text(made.error().error_number));
        return StagingFolder(parent / made->name, made->fd);
    }
    StagingFolder(StagingFolder&& other) noexcept
        : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1)), files_(std::move(other.files_)) {
        other.path_.clear();
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder() {
        if (lock_ >= 0) ::close(lock_);
        if (path_.empty()) return;
        for (const std::string& name : files_) ::unlink((path_ / name).c_str());
        ::rmdir(path_.c_str());
    }

    // Creates the file new, writes all of it and flushes it to the disk.
    std::expected<void, std::string> write(const std::string& name, std::string_view bytes) {
        const std::filesystem::path path = path_ / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return std::unexpected(system_text(errno));
        files_.push_back(name);
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int e = errno;
                ::close(fd);
                return std::unexpected(system_text(e));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fsync(fd) != 0) {
            const int e = errno;
            ::close(fd);
            return std::unexpected(system_text(e));
        }
        if (::close(fd) != 0) return std::unexpected(system_text(errno));
        return {};
    }

    // Moves the whole folder to `destination`, which must not exist, and flushes both folders.
    std::expected<void, std::string> move_to(const std::filesystem::path& destination) {
        if (auto s = sync_folder(path_); !s) return s;
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
            return std::unexpected(system_text(errno));
        path_.clear();
        // The rename already happened: a failing flush of the parent cannot undo it.
        std::filesystem::path parent = destination.parent_path();
        (void)sync_folder(parent.empty() ? std::filesystem::path(".") : parent);
        return {};
    }

private:
    StagingFolder(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}

    static std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(system_text(errno));
        const int rc = ::fsync(fd);
        const int e = errno;
        ::close(fd);
        if (rc != 0) return std::unexpected(system_text(e));
        return {};
    }

    std::filesystem::path path_;
    int lock_ = -1;  // open on the folder, with its writer's lock
    std::vector<std::string> files_;
};

}  // namespace

CommandResult cmd_analyze_pitch(const Args& args) {
    if (auto misplaced = misplaced_option("analyze-pitch", args, 2)) return std::unexpected(*misplaced);
    if (args.size() < 2) return std::unexpected(missing_arguments("analyze-pitch", args.size()));
    if (args.size() % 2 != 0)
        return std::unexpected(usage_error("analyze-pitch", fmt::format("option '{}' needs a value", args.back())));
    const std::string& folder_text = args[1];
    if (auto taken = existing_destination(folder_text, "analysis destination already exists; choose a new folder")) return std::unexpected(*taken);

    auto options = read_options(args);
    if (!options) return std::unexpected(options.error());
    const double start = options->start.value_or(0.0);
    if (start < 0.0 || (options->duration && *options->duration <= 0.0))
        return std::unexpected(std::string("start must be nonnegative and duration positive"));

    daw::graph::AudioCache cache = daw::graph::open_audio_cache();
    auto imported = daw::graph::import_one_file(cache, 1, args[0], kRate);
    if (!imported) return std::unexpected(imported.error().message());
    const daw::graph::DecodedAudio& audio = *imported->audio;
    if (audio.channels.size() > 1) return std::unexpected(mono_only_error(args[0], audio.channels.size(), "pitch analysis accepts mono audio only"));

    const std::string range_error = "analysis range is outside the source or below one frame";
    if (audio.channels.empty()) return std::unexpected(range_error);
    const std::span<const float> source = audio.channels.front();
    const std::int64_t total = static_cast<std::int64_t>(source.size());
    const std::int64_t first = nearest(start * kRate);
    if (first < 0 || first >= total) return std::unexpected(range_error);
    const std::int64_t length = options->duration ? nearest(*options->duration * kRate) : total - first;
    if (length < 1 || length > total - first) return std::unexpected(range_error);

    analysis::PitchOptions pitch_options;
    pitch_options.min_hz = options->min_hz.value_or(65.0);
    pitch_options.max_hz = options->max_hz.value_or(1000.0);
    pitch_options.threshold = 0.15;
    pitch_options.gate_dbfs = -60.0;
    pitch_options.max_samples = 16777216;
    pitch_options.max_frames = 100000;
    pitch_options.hop_ms = 10;
    auto track = analysis::track_pitch(
        source.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(length)), kRate, pitch_options);
    // The other settings are this command's own, so a refusal can only be of the search range.
    if (!track && track.error() == analysis::PitchAnalysisError{analysis::PitchAnalysisError::Kind::Parameters})
        return std::unexpected(fmt::format("--min-hz {} with --max-hz {} does not fit: --min-hz takes 40 to 1000 Hz, and "
                                           "--max-hz 80 to 2000 Hz above it",
                                           shortest_text(pitch_options.min_hz), shortest_text(pitch_options.max_hz)));
    if (!track) return std::unexpected(std::string(track.error().message()));
    const analysis::NoteOptions note_options{50.0, 70.0, 60.0, 200.0, 50.0, 9.0, 4096};
    auto notes = analysis::segment_notes(*track, note_options);
    if (!notes) return std::unexpected(std::string(notes.error().message()));

    const double offset_s = static_cast<double>(first) / kRate;
    const Report report{*track, *notes, offset_s, pitch_options.min_hz, pitch_options.max_hz, pitch_options};

    // Trailing separators name the same folder but would make its parent the folder itself.
    std::string destination_text = folder_text;
    while (destination_text.size() > 1 && destination_text.back() == '/') destination_text.pop_back();
    const std::filesystem::path destination(destination_text);
    std::filesystem::path parent = destination.parent_path();
    if (parent.empty()) parent = ".";

    const auto not_written = [&](const std::string& why) {
        return std::unexpected(fmt::format("cannot write {}: {}", daw::core::display_path(destination), why));
    };
    auto staging = StagingFolder::create(parent, ".orvo-pitch-");
    if (!staging) return not_written(staging.error());
    if (auto w = staging->write("pitch.csv", pitch_csv(report)); !w) return not_written(w.error());
    if (auto w = staging->write("notes.csv", notes_csv(report)); !w) return not_written(w.error());
    if (auto w = staging->write("pitch.svg", pitch_svg(report)); !w) return not_written(w.error());
    if (auto w = staging->write("README.txt", readme_txt(report)); !w) return not_written(w.error());
    if (auto m = staging->move_to(destination); !m) return not_written(m.error());

    std::size_t periodic = 0, ambiguous = 0, above = 0;
    for (const analysis::PitchFrame& f : track->frames) {
        if (f.hz) ++periodic;
        if (f.octave_ambiguous) ++ambiguous;
        if (f.above_range) ++above;
    }
    std::string line = fmt::format(
        "Pitch analysis {}: {} frames, {} periodic, {} octave-ambiguous, {} candidate notes; source offset {:.6f} s, "
        "hop {} samples at {} Hz\n",
        folder_text, track->frames.size(), periodic, ambiguous, notes->size(), offset_s, track->hop_frames, kRate);
    // A tone above the search range would otherwise leave its frames blank with no word why.
    if (above > 0)
        line += fmt::format("{} frames repeat faster than {} Hz, above the search range; they are left unvoiced\n", above,
                            shortest_text(pitch_options.max_hz));
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

}  // namespace orvo
