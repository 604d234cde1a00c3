#include "shell/display_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <imgui.h>

#include "shell/translation.hpp"
#include "language_scope.hpp"

namespace daw::shell {
namespace {

TEST(DisplayNames, TheProgramsOwnDevicesShowInWords) {
    struct Case {
        Language language;
        std::string_view device, shown;
    };
    for (const Case& c : {
             Case{Language::English, "PC sound (without Sonavel)", "PC sound (without Sonavel)"},
             Case{Language::Russian, "PC sound (without Sonavel)", "Звук ПК (без Sonavel)"},
             Case{Language::English, "Loopback: Speakers", "All that plays on Speakers"},
             Case{Language::Russian, "Loopback: Speakers", "Всё, что играет: Speakers"},
             Case{Language::Russian, "Loopback:", "Loopback:"},
             Case{Language::Russian, "Loopback: ", "Всё, что играет: "},
             Case{Language::Russian, "USB Mic", "USB Mic"},
             // the null sound system's device, also as what a loopback records
             Case{Language::English, "Null audio device", "Null audio device"},
             Case{Language::Russian, "Null audio device", "Аудиоустройство без звука"},
             Case{Language::Russian, "Loopback: Null audio device", "Всё, что играет: Аудиоустройство без звука"},
             Case{Language::Russian, "Null audio device 2", "Null audio device 2"},
         }) {
        LanguageScope scope(c.language);
        EXPECT_EQ(device_display_name(c.device), c.shown) << c.device;
    }
}

TEST(DisplayNames, ControllersCountChannelsFromOne) {
    struct Case {
        Language language;
        std::uint8_t controller;
        std::optional<std::uint8_t> channel;
        std::string_view shown;
    };
    for (const Case& c : {
             Case{Language::English, 7, 0, "CC 7 · ch 1"},
             Case{Language::Russian, 7, 0, "CC 7 · кан. 1"},
             Case{Language::English, 0, std::nullopt, "CC 0"},
             Case{Language::Russian, 129, std::nullopt, "Питч-бенд"},
             Case{Language::Russian, 128, 15, "Афтертач · кан. 16"},
             Case{Language::English, 128, 15, "Aftertouch · ch 16"},
         }) {
        LanguageScope scope(c.language);
        EXPECT_EQ(midi_controller_name(c.controller, c.channel), c.shown);
    }
}

TEST(DisplayNames, ShortensByCharactersNotBytes) {
    struct Case {
        std::string_view text;
        std::size_t limit;
        std::string_view shown;
    };
    for (const Case& c : {
             Case{"Line input 3-4", 8, "Line in…"},
             Case{"abc", 3, "abc"},
             Case{"abcd", 3, "ab…"},
             Case{"Микрофон", 8, "Микрофон"},
             Case{"Микрофон", 5, "Микр…"},
             Case{"", 0, ""},
             Case{"a", 0, "…"},
         }) {
        EXPECT_EQ(shorten_label(c.text, c.limit), c.shown) << c.text << " " << c.limit;
    }
}

TEST(DisplayNames, RolesTranslateButDiAndOwnNames) {
    LanguageScope scope(Language::Russian);
    EXPECT_EQ(vocal_role_name(model::Role::fixed(model::RoleKind::LeadVocal)), "Основной вокал");
    EXPECT_EQ(vocal_role_name(model::Role::fixed(model::RoleKind::Di)), "DI");
    EXPECT_EQ(vocal_role_name(model::Role::other("Choir")), "Choir");
    set_language(Language::English);
    EXPECT_EQ(vocal_role_name(model::Role::fixed(model::RoleKind::BackingVocal)), "Backing vocal");
    EXPECT_EQ(vocal_role_name(model::Role::fixed(model::RoleKind::Di)), "DI");
}

TEST(TrackKindMark, KindAndAnchorFollowTheTrack) {
    using Kind = TrackKindMark::Kind;
    struct Case {
        std::function<void(model::Track&)> make;
        Kind kind;
    };
    for (const Case& c : std::vector<Case>{
             {[](model::Track&) {}, Kind::Audio},
             {[](model::Track& t) { t.folder = true; t.video = true; }, Kind::None},
             {[](model::Track& t) { t.bus = model::BusKind{}; }, Kind::None},
             {[](model::Track& t) { t.video = true; t.midi_clips.push_back({}); }, Kind::Video},
             {[](model::Track& t) { t.midi_clips.push_back({}); }, Kind::Notes},
             {[](model::Track& t) { t.instrument = model::PluginInsert{}; }, Kind::Notes},
         }) {
        model::Track track = model::track_new(model::TrackId{1}, "T");
        c.make(track);
        EXPECT_EQ(track_kind_mark(track, 0, 100, 300, 160).kind, c.kind);
    }
    const model::Track audio = model::track_new(model::TrackId{1}, "T");
    EXPECT_EQ(track_kind_mark(audio, 0, 100, 300, 160), (TrackKindMark{Kind::Audio, 276, 115}));
    EXPECT_EQ(track_kind_mark(audio, 0, 100, 300, 120), (TrackKindMark{Kind::Audio, 276, 110}));
    EXPECT_EQ(track_kind_mark(audio, 0, 100, 300, NAN).y, 115);
}

TEST(TrackKindMark, EachKindDraws) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no layout file in the working folder
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 200);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));  // the text is clipped to the window
    ImGui::Begin("marks");
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    model::Track track = model::track_new(model::TrackId{1}, "T");
    const auto drawn = [&] {
        const int before = painter.VtxBuffer.Size;
        draw_track_kind_mark(painter, track, 0, 0, 300, 40, Colour{200, 100, 50, 255});
        return painter.VtxBuffer.Size - before;
    };
    EXPECT_GT(drawn(), 0);
    track.video = true;
    EXPECT_GT(drawn(), 0);
    track.video = false;
    track.midi_clips.push_back({});
    EXPECT_GT(drawn(), 0);
    track.folder = true;
    EXPECT_EQ(drawn(), 0);
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace daw::shell
