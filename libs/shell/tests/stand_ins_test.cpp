#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "shell/stand_ins.hpp"

namespace daw::shell {
namespace {

// A text field's text as the toolkit converts it (the link routes its conversions through the
// stand-ins): the 16-bit characters it edits, and the text it writes back.
std::vector<ImWchar> edited(std::string_view text) {
    std::vector<ImWchar> characters(text.size() + 1);
    const int count = ImTextStrFromUtf8(characters.data(), static_cast<int>(characters.size()), text.data(),
                                        text.data() + text.size());
    characters.resize(static_cast<std::size_t>(count));
    return characters;
}

std::string written(const std::vector<ImWchar>& characters) {
    std::string text(4 * characters.size() + 1, '\0');
    const int size = ImTextStrToUtf8(text.data(), static_cast<int>(text.size()), characters.data(),
                                     characters.data() + characters.size());
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// A name edited in a field is written back with the characters it had: an emoji, a joined family,
// a flag and a clef through their stand-ins, a private-use character as itself. One whose point
// stands for an emoji already is the replacement sign there, never that emoji.
TEST(StandIns, AFieldKeepsTheCharactersOfTheTextItEdits) {
    const char32_t taken = StandIns::shared().point_for(0x1F3B7);  // the saxophone, drawn before
    std::string taken_text;
    taken_text += static_cast<char>(0xE0 | (taken >> 12));
    taken_text += static_cast<char>(0x80 | ((taken >> 6) & 0x3F));
    taken_text += static_cast<char>(0x80 | (taken & 0x3F));
    struct Case {
        const char* what;
        std::string text;
        std::string back;
    };
    const Case cases[] = {
        {"Latin, Greek and Korean", "Bass Αθήνα 서울", "Bass Αθήνα 서울"},
        {"an emoji", "\U0001F3B8 Bass", "\U0001F3B8 Bass"},
        {"a family joined by the joiner", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"a flag and a clef", "\U0001F1E9\U0001F1EA \U0001D11E", "\U0001F1E9\U0001F1EA \U0001D11E"},
        // Drawn as nothing, yet the name's own: a skin tone, and the tags of a region's flag.
        {"a skin tone", "\U0001F44D\U0001F3FD ok", "\U0001F44D\U0001F3FD ok"},
        {"a region's flag", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
         "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
        {"a private-use character", "\uF8FE x", "\uF8FE x"},
        {"a private-use character on an emoji's stand-in", taken_text + " x", "\uFFFD x"},
    };
    for (const Case& c : cases) {
        const std::vector<ImWchar> characters = edited(c.text);
        EXPECT_EQ(written(characters), c.back) << c.what;
        EXPECT_EQ(ImTextCountUtf8BytesFromStr(characters.data(), characters.data() + characters.size()),
                  static_cast<int>(c.back.size()))
            << c.what;
    }
    // The kept private-use point is no emoji's: the next emoji met is given another.
    EXPECT_NE(StandIns::shared().point_for(0x1F3BC), 0xF8FEu);
    // The guitar is edited as its stand-in, the point it draws as.
    EXPECT_EQ(edited("\U0001F3B8").front(), StandIns::shared().point_for(0x1F3B8));
}

// Written back into a buffer too short for it, a character past U+FFFF is left out whole, as the
// toolkit leaves out any character that does not fit, and the text ends with its 0.
TEST(StandIns, AShortBufferTakesNoPartOfACharacter) {
    const std::vector<ImWchar> characters = edited("ab\U0001F3B8");
    char out[6];
    EXPECT_EQ(ImTextStrToUtf8(out, 6, characters.data(), characters.data() + characters.size()), 2);
    EXPECT_STREQ(out, "ab");
    char fits[7];
    EXPECT_EQ(ImTextStrToUtf8(fits, 7, characters.data(), characters.data() + characters.size()), 6);
    EXPECT_EQ(std::string(fits), "ab\U0001F3B8");
}

// A paste into a field, as the toolkit's field takes it (its own context, its own font): the emoji
// of the pasted text is kept, a private-use character becomes the replacement sign, and an emoji
// typed arrives as the toolkit's input queue holds it, the replacement sign.
TEST(StandIns, AFieldKeepsAPastedEmoji) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    io.GetClipboardTextFn = [](void*) -> const char* { return "\U0001F3B8 Bass \uE005!"; };
    io.KeyMap[ImGuiKey_V] = 'V';
    std::string text;
    for (int frame = 0; frame < 6; ++frame) {
        io.KeyCtrl = io.KeysDown['V'] = frame == 3;
        if (frame == 4) io.AddInputCharacter(0x1F3B9);
        ImGui::NewFrame();
        ImGui::Begin("field");
        if (frame == 0) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##name", &text);
        ImGui::End();
        ImGui::Render();
    }
    ImGui::DestroyContext(context);
    EXPECT_EQ(text, "\U0001F3B8 Bass \uFFFD!\uFFFD");
}

}  // namespace
}  // namespace daw::shell
