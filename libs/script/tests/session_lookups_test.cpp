#include <gtest/gtest.h>

#include "script/session_lookups.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

namespace m = daw::model;

m::MidiMapping mapping(std::uint8_t controller, std::optional<std::uint8_t> channel) {
    return m::MidiMapping{controller, channel, m::MidiTarget::gain(m::TrackId{1})};
}

std::size_t bits_set(const MidiMappingMask& mask) {
    std::size_t n = 0;
    for (std::uint64_t w : mask.words) n += static_cast<std::size_t>(__builtin_popcountll(w));
    return n;
}

TEST(MidiMappingMask, SetsOneBitPerChannelAndSlot) {
    const std::vector<m::MidiMapping> mappings = {mapping(200, std::nullopt), mapping(7, 3), mapping(7, 3),
                                                  mapping(1, 19)};
    const MidiMappingMask mask = midi_mapping_mask(mappings);
    for (std::uint8_t channel = 0; channel < 16; ++channel) EXPECT_TRUE(mask.test(channel, 129));
    EXPECT_TRUE(mask.test(3, 7));
    EXPECT_FALSE(mask.test(4, 7));
    EXPECT_TRUE(mask.test(3, 1));  // channel 19 is channel 3
    EXPECT_EQ(bits_set(mask), 16u + 1u + 1u);
    // Bit channel x 130 + slot: channel 15, slot 129 is the last bit, 2079.
    EXPECT_EQ(mask.words[32], std::uint64_t{1} << (2079 % 64));
    EXPECT_EQ(midi_mapping_mask({}), MidiMappingMask{});
}

TEST(VocalTrack, NamedLikeAVocalInAnyCase) {
    for (const char* name : {"Lead Vox", "VOCALS", "Бэк-вокал", "Голос 2", "BackVoc"})
        EXPECT_TRUE(is_vocal_name(name)) << name;
    for (const char* name : {"Voice", "Drums", "V o c", ""}) EXPECT_FALSE(is_vocal_name(name)) << name;
}

TEST(VocalTrack, FoundByNameInListOrder) {
    m::Project p = m::project_new("Song", 48000, 120.0);
    const char* names[] = {"Voice", "Drums", "Бэк-вокал", "Lead Vox", "VOCALS", "Голос 2"};
    for (std::uint64_t i = 0; i < 6; ++i) p.tracks.push_back(m::track_new(m::TrackId{i + 1}, names[i]));
    const auto first = [&](std::vector<std::uint64_t> ids) {
        std::vector<m::TrackId> list;
        for (auto id : ids) list.push_back(m::TrackId{id});
        auto found = first_vocal_track(list, p);
        return found ? found->value : 0;
    };
    EXPECT_EQ(first({1, 2, 9, 4, 3}), 4u);
    for (std::uint64_t id : {3, 4, 5, 6}) EXPECT_EQ(first({id}), id);
    EXPECT_EQ(first({1, 2, 9}), 0u);
}

}  // namespace
}  // namespace daw::script
