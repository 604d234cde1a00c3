#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <imgui.h>

#include "shell/fonts_growth.hpp"
#include "shell/stand_ins.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::shell {
namespace {

// Counts the growth's wakes, which it gives once a bake is done, so a test waits for that rather
// than looking again and again.
class Wakes {
public:
    std::function<void()> callback() {
        return [this] {
            {
                std::lock_guard lock(mutex_);
                ++count_;
            }
            changed_.notify_all();
        };
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Waits, within a generous time, for the wake of the bake under way (one past those taken in).
    bool wait_past(int taken) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return count_ > taken; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Takes the bake under way into `fonts` once it has woken: false when none finished in time.
bool taken_in(AtlasGrowth& growth, Fonts& fonts, Wakes& wakes, int& taken) {
    if (!wakes.wait_past(taken)) return false;
    ++taken;
    return growth.take_into(fonts);
}

// The window's texts bring characters the atlas lacks: each is wanted once, baked on a thread of
// its own, and drawn once that atlas is taken in; texts of baked characters start no bake, and a
// character no font holds is not baked again and again.
TEST(AtlasGrowth, CharactersTheAtlasLacksAreBakedOnceAndTakenIn) {
    auto built = Fonts::build();
    ASSERT_TRUE(built) << built.error();
    Fonts& fonts = **built;
    Wakes wakes;
    int taken = 0;
    AtlasGrowth growth(wakes.callback());
    growth.note("Vocals take 2 — «Песня», Αθήνα, café ✓", fonts);
    growth.bake_if_wanted(fonts);
    EXPECT_FALSE(growth.baking());
    EXPECT_TRUE(growth.wanted().empty());

    growth.note("서울의 밤", fonts);
    growth.note("서울", fonts);
    EXPECT_EQ(growth.wanted(), (std::vector<char32_t>{U'서', U'울', U'의', U'밤'}));
    growth.bake_if_wanted(fonts);
    // Characters met while it bakes wait for the next bake.
    growth.note("เพลง \u0378", fonts);
    growth.bake_if_wanted(fonts);
    ASSERT_TRUE(taken_in(growth, fonts, wakes, taken));
    EXPECT_GE(wakes.count(), 1);
    EXPECT_TRUE(fonts.draws(U'서') && fonts.draws(U'밤'));
    EXPECT_FALSE(fonts.draws(U'เ'));
    growth.bake_if_wanted(fonts);
    ASSERT_TRUE(taken_in(growth, fonts, wakes, taken));
    EXPECT_TRUE(fonts.draws(U'เ') && fonts.draws(U'서'));
    EXPECT_FALSE(fonts.draws(U'\u0378'));  // unassigned: no font holds it

    growth.note("\u0378 서울 เพลง", fonts);
    growth.bake_if_wanted(fonts);
    EXPECT_FALSE(growth.baking());
}

// An emoji the accessibility tree holds, and one only drawn (the toolkit's reading of its text
// gave it its stand-in), are baked under their stand-ins; a character no font holds, or that
// takes no room, starts no second bake.
TEST(AtlasGrowth, EmojiShownOrDrawnAreBakedUnderTheirStandIns) {
    auto built = Fonts::build();
    ASSERT_TRUE(built) << built.error();
    Fonts& fonts = **built;
    Wakes wakes;
    int taken = 0;
    AtlasGrowth growth(wakes.callback());
    growth.note("\U0001F3B8 Bass", fonts);
    const ImFont& body = *fonts.font(FontFamily::Proportional, 14);
    (void)body.CalcTextSizeA(body.FontSize, 1e9f, 0, "\U0001F3BB");
    growth.note_drawn(fonts);
    for (char32_t c : {U'\U0001F3B8', U'\U0001F3BB'}) {
        EXPECT_NE(std::find(growth.wanted().begin(), growth.wanted().end(), c), growth.wanted().end())
            << std::hex << unsigned(c);
        EXPECT_FALSE(fonts.draws(c));
    }
    growth.bake_if_wanted(fonts);
    ASSERT_TRUE(taken_in(growth, fonts, wakes, taken));
    EXPECT_TRUE(fonts.draws(U'\U0001F3B8') && fonts.draws(U'\U0001F3BB'));
    const ImFontGlyph* violin = fonts.font(FontFamily::Proportional, 14)
                                    ->FindGlyphNoFallback(ImWchar(*StandIns::shared().known_point(U'\U0001F3BB')));
    ASSERT_NE(violin, nullptr);
    EXPECT_TRUE(violin->Visible);

    growth.note("\U0001FAE0 \U0001F3FD \uE000", fonts);
    growth.bake_if_wanted(fonts);
    ASSERT_TRUE(taken_in(growth, fonts, wakes, taken));  // the melting face: no font holds it
    EXPECT_FALSE(fonts.draws(U'\U0001FAE0'));
    growth.note("\U0001FAE0 \U0001F3FD \uE000", fonts);
    growth.bake_if_wanted(fonts);
    EXPECT_FALSE(growth.baking());
}

// The start's atlas holds the interface's characters alone: the first bake after it is of every
// range, wanted or not, once; a name in Greek shown before then is drawn once it is taken in.
TEST(AtlasGrowth, TheStartsAtlasIsFollowedByOneOfEveryRange) {
    auto built = Fonts::build(1.0f, {}, nullptr, AtlasRanges::Interface);
    ASSERT_TRUE(built) << built.error();
    Fonts& fonts = **built;
    Wakes wakes;
    int taken = 0;
    AtlasGrowth growth(wakes.callback());
    growth.note("Голос — «Тест» ✓", fonts);
    EXPECT_TRUE(growth.wanted().empty());
    EXPECT_FALSE(fonts.draws(U'☀'));
    growth.note("Αθήνα", fonts);
    growth.note_ranges(fonts);
    growth.bake_if_wanted(fonts);
    ASSERT_TRUE(growth.baking());
    ASSERT_TRUE(taken_in(growth, fonts, wakes, taken));
    EXPECT_FALSE(fonts.interface_only());
    EXPECT_TRUE(fonts.draws(U'Θ') && fonts.draws(U'☀') && fonts.draws(U'ש'));
    growth.note_ranges(fonts);
    growth.bake_if_wanted(fonts);
    EXPECT_FALSE(growth.baking());
}

// Each grown atlas is kept in the cache file: the next start reads it in place of the interface's
// atlas, so the names it first shows (Greek, an emoji) draw as letters from its first frame, and
// its growth keeps those characters when it adds others.
TEST(AtlasGrowth, AGrownAtlasIsKeptForTheNextStartWhichGrowsItFurther) {
    daw::testsupport::TempFolder temp;
    const auto cache = temp.path / "cache" / "font-atlas";
    {
        auto start = Fonts::build(1.0f, cache, nullptr, AtlasRanges::Interface);
        ASSERT_TRUE(start) << start.error();
        Wakes wakes;
        int taken = 0;
        AtlasGrowth growth(wakes.callback(), cache);
        growth.note("Αθήνα \U0001F3BA", **start);
        growth.note_ranges(**start);
        growth.bake_if_wanted(**start);
        ASSERT_TRUE(taken_in(growth, **start, wakes, taken));
    }
    auto next = Fonts::build(1.0f, cache, nullptr, AtlasRanges::Interface);
    ASSERT_TRUE(next) << next.error();
    Fonts& fonts = **next;
    EXPECT_TRUE(fonts.read_from_cache());
    EXPECT_FALSE(fonts.interface_only());
    EXPECT_TRUE(fonts.draws(U'Θ') && fonts.draws(U'ש') && fonts.draws(U'\U0001F3BA'));
    // As the window takes it from its helper process.
    const std::string bytes = fonts.file_bytes();
    ASSERT_GT(bytes.size(), 1000u);
    const HandedAtlas handed{bytes, false, nullptr};
    auto taken_over = Fonts::build(1.0f, cache, &handed, AtlasRanges::Interface);
    ASSERT_TRUE(taken_over) << taken_over.error();
    EXPECT_TRUE((*taken_over)->handed_over());
    EXPECT_TRUE((*taken_over)->draws(U'\U0001F3BA'));

    Wakes wakes;
    int taken = 0;
    AtlasGrowth growth(wakes.callback(), cache);
    growth.note_ranges(fonts);
    growth.note("Αθήνα \U0001F3BA", fonts);
    growth.bake_if_wanted(fonts);
    EXPECT_FALSE(growth.baking());
    growth.note("서울", fonts);
    growth.bake_if_wanted(fonts);
    ASSERT_TRUE(taken_in(growth, fonts, wakes, taken));
    EXPECT_TRUE(fonts.draws(U'서') && fonts.draws(U'\U0001F3BA'));
    auto third = Fonts::build(1.0f, cache, nullptr, AtlasRanges::Interface);
    ASSERT_TRUE(third) << third.error();
    EXPECT_TRUE((*third)->read_from_cache());
    EXPECT_TRUE((*third)->draws(U'서') && (*third)->draws(U'Θ'));
    // One of another scale is not this start's: the interface's atlas is baked.
    auto other = Fonts::build(2.0f, cache, nullptr, AtlasRanges::Interface);
    ASSERT_TRUE(other) << other.error();
    EXPECT_FALSE((*other)->read_from_cache());
    EXPECT_TRUE((*other)->interface_only());
}

}  // namespace
}  // namespace daw::shell
