/*
 * Checks the export dialog's logic without the dialog: size estimates, summary texts, ranges, file
 * names, the save dialog's setup and the command that starts the export. ExportSettings keeps each
 * choice as the user made it, and the functions work out what applies to the current format. That
 * is why the tests switch format and mono on one settings object and expect earlier choices to
 * survive.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "editors/export_settings.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::editors {
namespace {

TEST(ExportSettings, SizeEstimatesAndTheirTexts) {
    ExportSettings s;  // WAV, 24-bit, stereo
    const video::VideoExportSettings picture;
    const double wav24 = export_size_estimate(s, 60, 48000, picture);
    // 60 s × 48000 frames × 2 channels × 3 bytes = 17,280,000, plus 68 bytes of header.
    EXPECT_EQ(wav24, 68 + 17280000);  // the writer's header and every frame
    EXPECT_EQ(format_size_text(wav24), "17.3 MB");
    s.wav_sample_format = WavSampleFormat::Float32;
    s.sample_rate = 192000;
    // The chosen rate replaces the project's 48000: 60 × 192000 × 2 × 4 bytes is about 92.2
    // million.
    EXPECT_EQ(format_size_text(export_size_estimate(s, 60, 48000, picture)), "92.2 MB");
    EXPECT_EQ(wav_file_bytes(WavSampleFormat::Pcm16, 1, 10), 44 + 20u);
    s.format = ExportFormat::Mp3;
    s.mono = true;  // mono MP3 stops at 128 kbit/s, though 320 stays chosen
    // One kbit is 125 bytes, so 8 s at 128 kbit/s make 128,000 bytes.
    EXPECT_EQ(export_size_estimate(s, 8, 48000, picture), 8 * 128 * 125);
    EXPECT_EQ(s.mp3_kbps, 320u);
    s.format = ExportFormat::Flac;
    s.mono = false;
    s.sample_rate.reset();
    // With no rate chosen the project's applies again. FLAC is estimated at 60 percent of the
    // 24-bit PCM size, here 172,800 bytes.
    EXPECT_DOUBLE_EQ(export_size_estimate(s, 1, 48000, picture), 48000 * 2 * 3 * 0.6);
    EXPECT_EQ(format_size_text(1e9), "1.00 GB");
    // Just below the value that would round up to 1000.0 MB.
    EXPECT_EQ(format_size_text(999'949'999), "999.9 MB");
}

TEST(ExportSettings, SummaryAndRateTexts) {
    ExportSettings s;
    const video::VideoExportSettings picture;
    struct Case { ExportFormat format; std::uint32_t project_rate; bool mono; const char* text; };
    // No rate is chosen here, so each text shows what the format makes of the project's rate: WAV
    // keeps 22050, FLAC raises it to 44.1 kHz and MP3 lowers 96000 to 48 kHz.
    for (const Case& c : std::vector<Case>{
             {ExportFormat::Wav, 96000, false, "96 kHz · 24 bit · stereo"},
             {ExportFormat::Flac, 22050, false, "44.1 kHz · 24 bit · stereo"},
             {ExportFormat::Wav, 22050, true, "22.1 kHz · 24 bit · mono"},
             {ExportFormat::Mp3, 96000, true, "48 kHz · 128 kbit/s · mono"},
             {ExportFormat::M4a, 44100, false, "44.1 kHz · 192 kbit/s · stereo"},
             {ExportFormat::Mp4, 48000, false, "1920×1080 · 30 fps · AAC 192 kbit/s"},
         }) {
        s.format = c.format;
        s.mono = c.mono;
        EXPECT_EQ(export_summary_text(s, c.project_rate, picture), c.text);
    }
    s.picture_short_side = 720;
    s.frame_rate = 29.97;
    EXPECT_EQ(export_summary_text(s, 48000, picture), "1280×720 · 29.97 fps · AAC 192 kbit/s");
    for (auto [fps, text] : std::vector<std::pair<double, const char*>>{{29.97, "29.97"}, {30, "30"}, {23.976, "23.976"}})
        EXPECT_EQ(format_frame_rate(fps), text);
    // 30.005 is close enough to 30 for 30 to be left out as a separate choice.
    EXPECT_EQ(frame_rate_choices(30.005), (std::vector<double>{24, 25, 50, 60}));
    EXPECT_EQ(picture_size_choices(1920, 1080), (std::vector<std::uint32_t>{720, 480}));
}

TEST(ExportSettings, DitherAppliesToSixteenBitOutputsOnly) {
    ExportSettings s;
    EXPECT_FALSE(dither_applies(s));
    s.wav_sample_format = WavSampleFormat::Pcm16;
    EXPECT_TRUE(dither_applies(s));
    s.format = ExportFormat::Flac;
    // The WAV sample format is still 16-bit here, but it has no say in a FLAC export.
    EXPECT_FALSE(dither_applies(s));
    s.format = ExportFormat::M4a;
    EXPECT_TRUE(dither_applies(s));
    EXPECT_TRUE(s.dither);  // never cleared by a change of format
}

TEST(ExportSettings, RangesLengthsAndFileNames) {
    // The song lasts 90 s, there is no video, and the locators stand at 5 and 70 s.
    ExportSpans spans{90, 0, std::make_pair(5.0, 70.0)};
    ExportSettings s;
    s.tail = 2;
    EXPECT_EQ(render_length(s, spans), 92);
    s.format = ExportFormat::Mp4;
    EXPECT_EQ(render_length(s, spans), 90);  // no tail for a video
    s.range = ExportRange::Video;
    // A video of zero length gives no range at all, not an empty one.
    EXPECT_EQ(export_range(s, spans), std::nullopt);
    s.range = ExportRange::Locators;
    EXPECT_EQ(render_length(s, spans), 65);
    // The slash would split the name into a folder and a file, so it becomes a dash. The locators
    // are added as minutes and seconds: 70 s reads 1.10.
    EXPECT_EQ(suggested_export_name("Demo/Take", s, export_range(s, spans)), "Demo-Take 0.05-1.10");
    s.range = ExportRange::Song;
    EXPECT_EQ(suggested_export_name("Demo", s, export_range(s, spans)), "Demo");

    struct Case { const char* chosen; const char* written; };
    // The extension is compared without regard to case. Any other ending is kept and the right one
    // added after it, so a dot in a name loses nothing.
    for (const Case& c : std::vector<Case>{
             {"/x/song.WAV", "/x/song.WAV"}, {"/x/song.wave", "/x/song.wave.wav"}, {"mix", "mix.wav"}, {"mix.txt", "mix.txt.wav"}})
        EXPECT_EQ(with_export_extension(c.chosen, ExportFormat::Wav), std::filesystem::path(c.written));
    EXPECT_EQ(format_time_position(3723.25, 0.1), "1:02:03.3");
    EXPECT_EQ(format_time_position(-3, 0.1), "0:00.0");
    // Rounding comes before the split into minutes, so 59.96 carries over to 1:00.0 and never
    // reads 0:60.0.
    EXPECT_EQ(format_time_position(59.96, 0.1), "1:00.0");
}

TEST(ExportSettings, SaveDialogOffersTheSuggestedNameAndAsksBeforeReplacing) {
    testsupport::TempFolder dir;
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // dialog looks for it.
    std::ofstream(dir.path / "mix.wav") << "old";
    const shell::FileDialogSpec wav = export_file_dialog_spec("Demo 0.05-1.10", ExportFormat::Wav, dir.path);
    EXPECT_EQ(wav.kind, shell::FileDialogKind::Save);
    EXPECT_EQ(wav.title, "Export");
    EXPECT_EQ(wav.filters, (std::vector<shell::FileFilter>{{"WAV", {"wav"}, false}}));
    EXPECT_EQ(wav.default_name, "Demo 0.05-1.10.wav");
    EXPECT_EQ(wav.start_folder, dir.path);
    const shell::FileDialogSpec mp4 = export_file_dialog_spec("Demo", ExportFormat::Mp4, std::nullopt);
    EXPECT_EQ(mp4.filters, (std::vector<shell::FileFilter>{{"MP4 (video)", {"mp4"}, true}}));
    EXPECT_EQ(mp4.default_name, "Demo.mp4");
    EXPECT_FALSE(mp4.start_folder);

    using K = shell::DialogChoice::Kind;
    const shell::FileDialogState state = shell::open_file_dialog(wav, "/");
    struct Case { const char* chosen; K kind; const char* file; };
    for (const Case& c : std::vector<Case>{{"mix", K::AskReplace, "mix.wav"}, {"MIX.wav", K::Accept, "MIX.wav"},
                                           {"mix.wav", K::AskReplace, "mix.wav"}, {"mix.txt", K::Accept, "mix.txt.wav"}}) {
        // The extension is added before the check for an existing file: "mix" becomes mix.wav,
        // which exists, so the dialog asks. Checking the typed name would miss that.
        const shell::DialogChoice choice = shell::choose_in_dialog(state, dir.path / c.chosen);
        EXPECT_EQ(choice.kind, c.kind) << c.chosen;
        EXPECT_EQ(choice.path, dir.path / c.file) << c.chosen;
    }
}

TEST(ExportSettings, ExportCommandCarriesTheRangeAndTheChosenQuality) {
    ExportSettings s;
    s.tail = 1.5;
    s.normalize = true;
    s.normalize_peak_db = -3;
    const model::Project project = model::project_new("Demo", 48000, 120.0);
    const auto wav = export_command(s, {2, 10}, project, "/x/mix.wav");
    ASSERT_TRUE(std::holds_alternative<gui::cmd::ExportMix>(wav.value));
    const auto& mix = std::get<gui::cmd::ExportMix>(wav.value);
    EXPECT_EQ(mix.options.start_sec, 2);
    EXPECT_EQ(mix.options.end_sec, 10);
    EXPECT_EQ(mix.options.tail_sec, 1.5);
    EXPECT_EQ(mix.options.wav_format, gui::cmd::MixExportOptions::WavFormat::Pcm24);
    EXPECT_EQ(mix.options.normalize_peak_db, -3);
    // The dither setting itself is still on; the command carries whether it applies to the format.
    EXPECT_FALSE(mix.options.dither);  // a 24-bit file is not dithered
    s.format = ExportFormat::Mp3;
    s.mono = true;
    const auto mp3 = std::get<gui::cmd::ExportMix>(export_command(s, {0, 1}, project, "/x/mix.mp3").value);
    // The mono limit of 128 kbit/s reaches the command too, not just the size estimate.
    EXPECT_EQ(mp3.options.kbps, 128u);
    EXPECT_TRUE(mp3.options.dither);
    s.format = ExportFormat::Mp4;
    const auto video = export_command(s, {0, 4}, project, "/x/film.mp4");
    ASSERT_TRUE(std::holds_alternative<gui::cmd::ExportVideo>(video.value));
    EXPECT_EQ(std::get<gui::cmd::ExportVideo>(video.value).range.end_sec, 4);
    // The picture's bitrate, the sound's and the normalizing go with the video.
    s.picture_bitrate_mbps = 2.5;
    s.aac_kbps = 128;
    const auto command = export_command(s, {0, 4}, project, "/x/film.mp4");
    const auto& chosen = std::get<gui::cmd::ExportVideo>(command.value).settings;
    EXPECT_EQ(chosen.video_bps, 2'500'000u);
    EXPECT_EQ(chosen.aac_kbps, 128u);
    EXPECT_EQ(chosen.normalize_peak_db, -3);
    // The first video command was built before a picture bitrate was chosen, so it carries the one
    // derived from size and frame rate. Neither changed between the two commands, so the second
    // one's values serve for the comparison.
    EXPECT_EQ(std::get<gui::cmd::ExportVideo>(video.value).settings.video_bps,
              video::video_bitrate(chosen.width, chosen.height, chosen.frame_rate));
}

}  // namespace
}  // namespace daw::editors
