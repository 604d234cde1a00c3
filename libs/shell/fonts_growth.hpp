#pragma once
// The characters the windows show that the font atlas lacks (a track named in Korean, Thai or
// Hindi, a rare ideograph in a file name, an emoji), gathered from each frame's texts: an atlas that also
// holds them is baked on a thread of its own and taken in between two frames, so that the start
// bakes only the interface's own characters and a project's names draw as letters a moment after
// they first show.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "shell/fonts.hpp"

namespace daw::shell {

class AtlasGrowth {
public:
    // `wake` is called from the baking thread when its atlas is ready, to have a frame drawn.
    // Given a cache file, each grown atlas is kept there for the next start (Fonts::build).
    explicit AtlasGrowth(std::function<void()> wake, std::filesystem::path cache = {});
    ~AtlasGrowth();  // waits for a bake under way
    AtlasGrowth(const AtlasGrowth&) = delete;
    AtlasGrowth& operator=(const AtlasGrowth&) = delete;

    // Notes the characters of a text the window shows. A character the atlas does not draw is
    // wanted once: when it is there after the next bake as well (no font holds it), it stays the
    // toolkit's replacement sign without another bake.
    void note(std::string_view text, const Fonts& fonts);
    // Notes the characters past U+FFFF the toolkit met while drawing since the last call, in
    // texts the accessibility tree may not hold (stand_ins.hpp).
    void note_drawn(const Fonts& fonts);
    // Notes that `fonts` holds the interface's characters only (the start's atlas): the next bake
    // is of every fixed range, with the characters wanted so far, even when none is wanted.
    void note_ranges(const Fonts& fonts);
    // Starts a bake of every character wanted so far, with those the atlas holds already, when
    // some are new and none is under way.
    void bake_if_wanted(const Fonts& fonts);
    // Takes a finished bake's atlas into `fonts` (between frames): true when it did, and every
    // window then makes its default font anew and uploads the texture again.
    bool take_into(Fonts& fonts);
    // Whether a bake is under way or waits to be taken in.
    bool baking() const { return baker_.joinable(); }
    // Every character wanted so far, in the order they were met.
    const std::vector<char32_t>& wanted() const { return wanted_; }

private:
    void note(char32_t c, const Fonts& fonts);
    std::function<void()> wake_;
    std::filesystem::path cache_;
    std::vector<bool> seen_;
    std::unordered_set<char32_t> seen_far_;  // past U+FFFF
    std::vector<char32_t> wanted_;
    bool fresh_ = false;  // characters wanted since the last bake started
    bool ranges_wanted_ = false;
    std::jthread baker_;
    std::atomic<bool> done_{false};
    std::expected<std::unique_ptr<Fonts>, std::string> baked_;
};

}  // namespace daw::shell
