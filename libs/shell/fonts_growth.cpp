#include "shell/fonts_growth.hpp"

#include <system_error>
#include <utility>

#include "core/utf8.hpp"
#include "shell/stand_ins.hpp"

namespace daw::shell {

AtlasGrowth::AtlasGrowth(std::function<void()> wake, std::filesystem::path cache)
    : wake_(std::move(wake)), cache_(std::move(cache)), seen_(0x10000), baked_(nullptr) {}

AtlasGrowth::~AtlasGrowth() {
    if (baker_.joinable()) baker_.join();
}

void AtlasGrowth::note(std::string_view text, const Fonts& fonts) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {  // every ASCII character is baked
            ++pos;
            continue;
        }
        note(core::next_code_point(text, pos), fonts);
    }
}

void AtlasGrowth::note_drawn(const Fonts& fonts) {
    for (char32_t c : StandIns::shared().take_new()) note(c, fonts);
}

void AtlasGrowth::note(char32_t c, const Fonts& fonts) {
    // A private-use character draws as the replacement sign: its points are the stand-ins'.
    if (is_stand_in_point(c) || draws_as_nothing(c)) return;
    if (c > 0xFFFF) {
        if (!seen_far_.insert(c).second) return;
        // The point is given here, so that the texts that hold it draw its glyph once baked.
        if (!is_stand_in_point(StandIns::shared().point_for(c))) return;
    } else {
        if (seen_[c]) return;
        seen_[c] = true;
    }
    if (fonts.draws(c)) return;
    wanted_.push_back(c);
    fresh_ = true;
}

void AtlasGrowth::note_ranges(const Fonts& fonts) {
    if (!fonts.interface_only() || ranges_wanted_) return;
    ranges_wanted_ = true;
    fresh_ = true;
}

void AtlasGrowth::bake_if_wanted(const Fonts& fonts) {
    if (!fresh_ || baker_.joinable()) return;
    fresh_ = false;
    done_.store(false);
    try {
        // An atlas read from the cache holds the characters an earlier start grew it by.
        std::vector<char32_t> characters = fonts.characters();
        characters.insert(characters.end(), wanted_.begin(), wanted_.end());
        baker_ = std::jthread([this, scale = fonts.pixel_scale(), characters = std::move(characters)] {
            baked_ = Fonts::with_characters(scale, characters, cache_);
            // A cache that cannot be written only costs the next start its letters for a moment.
            if (baked_ && *baked_) (void)(*baked_)->keep_in_cache();
            done_.store(true);
            if (wake_) wake_();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the names keep the replacement sign until a later frame finds one.
        fresh_ = true;
    }
}

bool AtlasGrowth::take_into(Fonts& fonts) {
    if (!baker_.joinable() || !done_.load()) return false;
    baker_.join();
    std::expected<std::unique_ptr<Fonts>, std::string> baked = std::exchange(baked_, nullptr);
    // An atlas that could not be baked leaves the one in use; the characters stay wanted.
    if (!baked || !*baked) return false;
    fonts.take_atlas_of(**baked);
    return true;
}

}  // namespace daw::shell
