#include "shell/bar_item_texts.hpp"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language_scope.hpp"
#include "shell/bars.hpp"
#include "shell/translation.hpp"

namespace daw::shell {
namespace {

EngineReading idle_closed() { return EngineReading{}; }

EngineReading open_at(std::uint32_t rate, std::uint64_t frames, bool playing = false) {
    EngineReading r;
    r.open = true;
    r.playing = playing;
    r.sample_rate = rate;
    r.buffer_frames = frames;
    return r;
}

TEST(BarItemTexts, EngineStatusWordsInTheirOrderOfPrecedence) {
    LanguageScope english(Language::English);
    EngineReading task = open_at(48000, 256, true);
    task.task = "render mix";
    task.task_fraction = 0.999;
    EngineReading separate = task, video = task, video_export = task, empty = task;
    separate.task = "separate vocals";
    video.task = "video";
    video_export.task = "video export";
    video_export.task_fraction = -0.2;
    empty.task = "";
    EngineReading importing = open_at(48000, 256, true);
    importing.import_files = 5;
    importing.import_done = 7;
    EngineReading busy = open_at(48000, 256, true);
    busy.idle = false;
    EngineReading counting = open_at(48000, 256, true);
    counting.counting_in = true;
    const struct {
        EngineReading reading;
        const char* word;
        int slot;
        const char* cancel;
    } cases[] = {
        {task, "RENDERING 99%", kSlotAccent, "render mix · Cancel"},
        {separate, "SEPARATING 99%", kSlotAccent, "separate vocals · Cancel"},
        {video, "CONVERTING VIDEO 99%", kSlotAccent, "video · Cancel"},
        {video_export, "EXPORTING VIDEO 0%", kSlotAccent, "video export · Cancel"},
        {empty, "RENDERING 99%", kSlotAccent, " · Cancel"},
        {importing, "IMPORTING 5/5", kSlotAccent, ""},
        {busy, "PREPARING…", kSlotAccent, ""},
        {counting, "COUNT-IN", kSlotAccent, ""},
        {open_at(48000, 256, true), "PLAYING", kSlotAccent, ""},
        {open_at(48000, 256), "READY", kSlotTextSecondary, ""},
        {idle_closed(), "READY", kSlotTextSecondary, ""},
    };
    for (const auto& c : cases) {
        const EngineStatus s = engine_status(c.reading);
        EXPECT_EQ(s.word, c.word);
        EXPECT_EQ(s.slot, c.slot) << c.word;
        EXPECT_EQ(s.cancel_row, c.cancel) << c.word;
    }
    EXPECT_EQ(engine_status(open_at(44100, 512)).buffer_line, "512 frames · 11.6 ms");
    EXPECT_EQ(engine_status(open_at(0, 64)).buffer_line, "64 frames · 64000.0 ms");
    EXPECT_EQ(engine_status(idle_closed()).buffer_line, "Audio device idle");
}

TEST(BarItemTexts, StatusPillPrefersImportThenPreparing) {
    LanguageScope english(Language::English);
    EngineReading importing = open_at(48000, 256, true);
    importing.import_files = 5;
    importing.import_done = 7;
    importing.idle = false;
    EngineReading busy = open_at(48000, 256, true);
    busy.idle = false;
    EXPECT_EQ(status_pill(importing), (StatusPill{"Importing 5 / 5", kSlotWarn}));
    EXPECT_EQ(status_pill(busy), (StatusPill{"Preparing…", kSlotWarn}));
    EXPECT_EQ(status_pill(open_at(48000, 256, true)), (StatusPill{"Playing", kSlotAccent, false, true}));
    EXPECT_EQ(status_pill(open_at(48000, 256)), (StatusPill{"Ready", kSlotAccent, true}));
    EXPECT_EQ(status_pill(idle_closed()), (StatusPill{"Audio idle", kSlotTextWeak}));
}

TEST(BarItemTexts, OverloadWarningLastsFiveSecondsFromTheLastNewOverload) {
    OverloadMemory m;
    m.observe(0, 1.0);
    EXPECT_FALSE(m.recent(1.0));
    m.observe(3, 10.0);  // three in one frame start the warning once
    EXPECT_TRUE(m.recent(14.9));
    m.observe(3, 12.0);  // no new one
    EXPECT_FALSE(m.recent(15.0));
    m.observe(4, 14.0);  // a fourth extends it
    EXPECT_TRUE(m.recent(18.9));
    EXPECT_FALSE(m.recent(19.0));
    m.observe(0, 30.0);  // a new playback: the count goes down without a warning
    m.observe(0, 31.0);
    EXPECT_EQ(m.count, 0u);
    EXPECT_FALSE(m.recent(31.0));
    m.observe(1, 32.0);
    EXPECT_TRUE(m.recent(32.0));
}

TEST(BarItemTexts, PerformanceValueAndHover) {
    LanguageScope english(Language::English);
    EXPECT_EQ(performance_value(std::nullopt), "\u2014");
    const LoadReading r{0.374f, 0.916f, 512, 2, 44100};
    EXPECT_EQ(performance_value(r), "37%");
    EXPECT_EQ(performance_hover(r, 16.26f),
              "Audio: rendering takes 37% of the time its sound lasts, at most 92% lately; past 100% the sound breaks up.\n"
              "Buffer 512 frames (11.6 ms) · overloads since playback opened: 2\nWindow: 16.3 ms per frame");
    EXPECT_EQ(performance_hover(std::nullopt, 4.0f), "Audio: the load shows once playback opens.\nWindow: 4.0 ms per frame");
}

TEST(BarItemTexts, WindowRowOfTheLargeLoadBody) {
    LanguageScope english(Language::English);
    struct Case { float frame_ms; float fill; std::string text; };
    for (const Case& c : std::vector<Case>{{50.0f, 1.0f, "50 ms"},  // a slow frame fills the bar, no more
                                           {33.333332f, 1.0f, "33 ms"},
                                           {16.7f, 0.501f, "17 ms"},
                                           {0.0f, 0.0f, "0 ms"}}) {
        EXPECT_NEAR(window_load_fraction(c.frame_ms), c.fill, 1e-3) << c.frame_ms;
        EXPECT_EQ(frame_time_text(c.frame_ms), c.text);
    }
    EXPECT_EQ(window_load_fraction(std::nanf("")), 0.0f);
}

TEST(BarItemTexts, StateDependentHovers) {
    LanguageScope english(Language::English);
    EXPECT_EQ(project_title_hover("Song", true), "Song · unsaved changes (Ctrl+S)\nPlovatek Sonavel v0.1");
    EXPECT_EQ(project_title_hover("Song", false), "Song\nPlovatek Sonavel v0.1");
    EXPECT_EQ(fullscreen_hover(false), "Full screen: no window frame or taskbar · F11");
    EXPECT_EQ(fullscreen_hover(true), "Leave full screen · F11");
    EXPECT_EQ(phone_hover(2), "Phone remote is on (2 connected). Click to switch it off, right-click for the QR code");
    EXPECT_EQ(reference_hover("mix.wav", std::nullopt, 0),
              "Hear the reference «mix.wav» instead of the mix, past the master, without stopping · Alt+R\n"
              "its level is matched once the mix plays");
    EXPECT_EQ(reference_hover("mix.wav", -3.26, 12.4),
              "Hear the reference «mix.wav» instead of the mix, past the master, without stopping · Alt+R\n"
              "matched to the mix: -3.3 dB over the last 12 s heard");
    EXPECT_EQ(edit_tool_hover(2), "Scissors: click a clip to split it · 3");
    EXPECT_EQ(edit_tool_hover(4), "Color: click a clip to paint it · 8");
}

// Every text the items show is a key of the translation table, so a written Russian text applies.
TEST(BarItemTexts, EveryHoverTextIsATranslationKey) {
    LanguageScope english(Language::English);
    std::set<std::string_view> keys;
    for (const TranslationPair& pair : translation_table()) keys.insert(pair.english);
    std::vector<std::string> texts;
    for (std::uint8_t item = 0; item <= kBarLastControl; ++item) texts.push_back(bar_item_hover(item));
    for (std::uint8_t tool = 0; tool < kEditToolCount; ++tool) texts.push_back(edit_tool_hover(tool));
    texts.push_back(fullscreen_hover(false));
    texts.push_back(fullscreen_hover(true));
    texts.push_back(phone_hover(std::nullopt));
    std::size_t with_text = 0;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        ++with_text;
        EXPECT_TRUE(keys.contains(text)) << text;
    }
    EXPECT_GT(with_text, 30u);
    EXPECT_EQ(bar_item_hover(21), "");  // the track count has none
}

}  // namespace
}  // namespace daw::shell
