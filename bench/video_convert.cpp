// Proxy creation and MP4 export of a generated 1080p clip, side by side with ffmpeg doing the
// same conversions on the command line. VIDEO_BENCH_SECONDS sets the clip's length (default 60),
// VIDEO_BENCH_RUNS the number of alternating export runs (default 3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "video/export.hpp"
#include "video/import.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds (user and system) of this process, or of its ended children.
double cpu_seconds(int who) {
    // Zeroed first, so a call that fails gives zero seconds rather than stray values.
    rusage u{};
    ::getrusage(who, &u);
    // Whole seconds and microseconds are summed apart, then joined: 1 s + 600,000 µs of user time
    // and 2 s + 700,000 µs of system time give 3 + 1.3 = 4.3 s.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Elapsed and processor seconds of one piece of work. The processor time adds up over threads, so
// it can exceed the elapsed time.
struct Timed {
    double wall = 0.0, cpu = 0.0;
};

// Runs a shell command to its end and measures it. A command that fails ends the whole program, so
// callers can rely on its output files and need no check of their own.
Timed timed_command(const std::string& command) {
    const auto start = Clock::now();
    // The children's total covers each child already waited for, so the difference from this
    // earlier reading is the cost of this command alone. That holds because std::system waits and
    // nothing else runs children meanwhile.
    const double cpu = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return {seconds_since(start), cpu_seconds(RUSAGE_CHILDREN) - cpu};
}

// What a shell command prints, its last line break left off.
std::string command_output(const std::string& command) {
    std::string out;
    // The command's exit status is dropped. A pipe that can't be opened gives an empty string, as
    // does a command that prints nothing.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The run of median wall time, or the median figure.
Timed median(std::vector<Timed> runs) {
    // Sorts its own copy, so the caller's list stays in run order; the ratios in main pair the two
    // lists by run number.
    std::sort(runs.begin(), runs.end(), [](const Timed& a, const Timed& b) { return a.wall < b.wall; });
    // An even count takes the upper of the two middle runs: of 4 it is index 2, the third fastest.
    // The list must not be empty.
    return runs[runs.size() / 2];
}
double median(std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

}  // namespace

int main() {
    namespace m = daw::model;
    const char* length_env = std::getenv("VIDEO_BENCH_SECONDS");
    const double length = length_env ? std::atof(length_env) : 60.0;
    // The process id keeps the files of two benchmarks running at once apart.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("video-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    const auto source = dir / "source.mp4";
    fmt::print("making a {} s 1920x1080 30 fps clip with sound...\n", length);
    // The same length goes to picture and sound. The time this returns is ignored, as making the
    // clip is not part of the comparison.
    timed_command(fmt::format("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:"
                              "duration={0} -f lavfi -i sine=frequency=440:sample_rate=48000:duration={0} -c:v libx264 "
                              "-preset veryfast -pix_fmt yuv420p -c:a aac -shortest '{1}'",
                              length, source.string()));

    auto start = Clock::now();
    double cpu = cpu_seconds(RUSAGE_SELF);
    // Besides the proxy this names sound.wav, which both exports below take as their sound, so the
    // import has to come first.
    auto imported = daw::video::import_video_file(source, dir / "proxy.qzvideo", dir / "sound.wav", {});
    // Read before the result is checked, so that only the import itself is measured.
    const Timed ours_import{seconds_since(start), cpu_seconds(RUSAGE_SELF) - cpu};
    if (!imported) {
        fmt::print(stderr, "import failed: {}\n", imported.error().message());
        return 1;
    }
    // One command writes both outputs, the scaled pictures without sound and the sound without
    // pictures, so its time stands against the whole import.
    const Timed ffmpeg_import = timed_command(fmt::format(
        "ffmpeg -hide_banner -loglevel error -y -i '{0}' -vf scale=1280:720 -c:v mjpeg -q:v 4 -an '{1}/proxy.avi' "
        "-vn -c:a pcm_f32le '{1}/sound-ffmpeg.wav'",
        source.string(), dir.string()));

    // The smallest project that exports the clip: one video track holding one clip as long as the
    // source.
    m::Project project = m::project_new("Bench", 48000, 120.0);
    m::VideoSource video;
    video.id = m::VideoSourceId{1};
    video.path = source;
    // Size, rate and length come from the import's probe, so the project describes the file as it
    // was read.
    video.width = imported->probe.width;
    video.height = imported->probe.height;
    video.frame_rate = imported->probe.frame_rate;
    video.duration_sec = imported->probe.length_sec;
    project.video_sources.push_back(video);
    m::Track track = m::track_new(m::TrackId{1}, "Picture");
    track.video = true;
    m::VideoClip clip;
    clip.id = m::ClipId{1};
    clip.name = "clip";
    // The clip finds its file through this id, which must match an entry in the project's video
    // sources.
    clip.source_id = video.id;
    clip.duration_sec = video.duration_sec;
    track.video_clips.push_back(clip);
    project.tracks.push_back(track);
    // Worked out once, before the runs: each of our exports uses these settings, and ffmpeg is
    // given the same video bit rate.
    const auto settings = daw::video::video_export_size(project, false, 0);
    // Ours and ffmpeg's exports alternate so that a change in the machine's load falls on both;
    // the row gives the median run of each and the median of the runs' ratios.
    const char* runs_env = std::getenv("VIDEO_BENCH_RUNS");
    // Text that is no number reads as 0 and becomes 1 run; 20 becomes 15. At least one run is
    // needed for the medians below.
    const int runs = std::clamp(runs_env ? std::atoi(runs_env) : 3, 1, 15);
    std::vector<Timed> ours_exports, ffmpeg_exports;
    for (int run = 0; run < runs; ++run) {
        start = Clock::now();
        cpu = cpu_seconds(RUSAGE_SELF);
        auto exported =
            daw::video::export_video_file(project, 0.0, length, dir / "sound.wav", dir / "export.mp4", settings, {});
        ours_exports.push_back({seconds_since(start), cpu_seconds(RUSAGE_SELF) - cpu});
        if (!exported) {
            fmt::print(stderr, "export failed: {}\n", exported.error().message());
            return 1;
        }
        ffmpeg_exports.push_back(timed_command(fmt::format(
            "ffmpeg -hide_banner -loglevel error -y -i '{0}' -i '{1}/sound.wav' -map 0:v -map 1:a -c:v libx264 "
            "-profile:v high -b:v {2} -c:a aac -ac 1 -b:a 192k '{1}/export-ffmpeg.mp4'",
            source.string(), dir.string(), settings.video_bit_rate)));
        // Cores are processor time over elapsed time: 24 s of work in 6 s shows as 4.0.
        fmt::print("export run {}: ours {:.2f} s ({:.1f} cores), ffmpeg {:.2f} s ({:.1f} cores), ratio {:.2f}\n", run + 1,
                   ours_exports.back().wall, ours_exports.back().cpu / ours_exports.back().wall,
                   ffmpeg_exports.back().wall, ffmpeg_exports.back().cpu / ffmpeg_exports.back().wall,
                   ours_exports.back().wall / ffmpeg_exports.back().wall);
    }
    const Timed ours_export = median(ours_exports), ffmpeg_export = median(ffmpeg_exports);
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) ratios.push_back(ours_exports[run].wall / ffmpeg_exports[run].wall);
    // Not the quotient of the two medians. With ours at 10, 20, 12 s and ffmpeg at 10, 10, 8 s the
    // ratios are 1.0, 2.0, 1.5 and their median is 1.5, while the median times give 12 / 10 = 1.2.
    const double export_ratio = median(ratios);

    fmt::print("{:<34}{:>10}{:>12}{:>8}{:>12}{:>12}\n", "", "ours (s)", "ffmpeg (s)", "ratio", "ours CPU s",
               "ffmpeg CPU s");
    // The column widths repeat those of the heading above; change them together.
    const auto row = [](const char* name, const Timed& ours, const Timed& peer, double ratio) {
        fmt::print("{:<34}{:>10.2f}{:>12.2f}{:>8.2f}{:>12.2f}{:>12.2f}\n", name, ours.wall, peer.wall, ratio, ours.cpu,
                   peer.cpu);
    };
    row("proxy (720p JPEG frames) + sound", ours_import, ffmpeg_import, ours_import.wall / ffmpeg_import.wall);
    row("export 1080p H.264 + AAC", ours_export, ffmpeg_export, export_ratio);
    // The same bit rate should buy the same picture: the size of each file and how far its
    // pictures are from the source's (PSNR of the luma and chroma together).
    for (const auto& [who, file] : {std::pair{"ours", dir / "export.mp4"}, std::pair{"ffmpeg", dir / "export-ffmpeg.mp4"}}) {
        // ffmpeg reports the figure in its log on standard error, hence the 2>&1 before grep. The
        // null output throws the pictures away, and the export goes in first with the source as
        // its reference.
        const std::string psnr = command_output(fmt::format(
            "ffmpeg -hide_banner -nostats -i '{}' -i '{}' -map 0:v -map 1:v -lavfi psnr -f null - 2>&1 | "
            "grep -o 'average:[0-9.inf]*'",
            file.string(), source.string()));
        // Megabytes are decimal: 12,500,000 bytes print as 12.5 MB.
        fmt::print("{:<8} export: {:.1f} MB, PSNR {}\n", who, std::filesystem::file_size(file) / 1e6, psnr);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
