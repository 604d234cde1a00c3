#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/plugin_identity.hpp"
#include "tools/vst3_preset.hpp"
#include "catalog_fixture.hpp"

namespace {

using namespace daw;
using tools::PluginDescriptor;
namespace m = daw::model;
using Bytes = std::vector<std::uint8_t>;

void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

struct Chunk {
    std::string id;
    std::uint64_t offset;
    std::uint64_t size;
};

// A preset file of `data` after the 48-byte header, with the chunk list after it.
Bytes preset_file(const Bytes& data, const std::vector<Chunk>& chunks) {
    Bytes out;
    put_text(out, "VST3");
    put_u32(out, 1);
    put_text(out, std::string(32, 'A'));
    put_u64(out, 48 + data.size());
    out.insert(out.end(), data.begin(), data.end());
    put_text(out, "List");
    put_u32(out, static_cast<std::uint32_t>(chunks.size()));
    for (const Chunk& c : chunks) {
        put_text(out, c.id);
        put_u64(out, c.offset);
        put_u64(out, c.size);
    }
    return out;
}

Bytes blob(const Bytes& component, const Bytes& controller) {
    Bytes out;
    put_text(out, "PV3S");
    put_u32(out, static_cast<std::uint32_t>(component.size()));
    out.insert(out.end(), component.begin(), component.end());
    put_u32(out, static_cast<std::uint32_t>(controller.size()));
    out.insert(out.end(), controller.begin(), controller.end());
    return out;
}

TEST(PluginIdentity, ClassIdsSwapBothWaysAndFindTheirCatalogEntry) {
    EXPECT_EQ(tools::vst3_class_id_swapped("0123456789ABCDEF0011223344556677"), "67452301AB89EFCD0011223344556677");
    EXPECT_EQ(tools::vst3_class_id_swapped("67452301AB89EFCD0011223344556677"), "0123456789ABCDEF0011223344556677");
    for (std::string bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(30, 'a') + "\xc3\xa9"})
        EXPECT_FALSE(tools::vst3_class_id_swapped(bad).has_value());

    const std::vector<PluginDescriptor> catalog{
        daw::interchange::testing::installed(m::PluginFormat::Clap, "/c/a.clap", "com.x.bright", "Bright Filter"),
        daw::interchange::testing::installed(m::PluginFormat::Vst3, "/v/b.vst3", "67452301ab89efcd0011223344556677", "Wide"),
        daw::interchange::testing::installed(m::PluginFormat::Vst3, "/v/c.vst3", "FFFF", "Bright Filter"),
    };
    struct Case { m::PluginFormat format; std::string id; std::string name; const PluginDescriptor* found; };
    for (const Case& c : std::vector<Case>{
             {m::PluginFormat::Vst3, "0123456789ABCDEF0011223344556677", "", &catalog[1]},
             {m::PluginFormat::Clap, "0123456789ABCDEF0011223344556677", "", nullptr},
             // An ID that matches nothing is not matched by name: another plug-in of that name
             // would be given a state it cannot read.
             {m::PluginFormat::Vst3, "nothing", "bright FILTER", nullptr},
             {m::PluginFormat::Vst3, "", "bright FILTER", &catalog[2]},
             {m::PluginFormat::Clap, "", "BRIGHT filter", &catalog[0]},
             {m::PluginFormat::Clap, "", "Wide", nullptr},
         })
        EXPECT_EQ(tools::find_catalog_plugin(catalog, c.format, c.id, c.name), c.found) << c.id << c.name;
    EXPECT_EQ(tools::find_catalog_plugin({}, m::PluginFormat::Clap, "", ""), nullptr);
}

TEST(Vst3Preset, FilesBecomeStateBlobsOnlyWhenWhole) {
    const Bytes comp(10, 7), cont{1, 2, 3};
    Bytes data = comp;
    data.insert(data.end(), cont.begin(), cont.end());
    EXPECT_EQ(tools::vst3_preset_to_state(preset_file(data, {{"Comp", 48, 10}, {"Cont", 58, 3}})), blob(comp, cont));
    EXPECT_EQ(tools::vst3_preset_to_state(preset_file(comp, {{"Comp", 48, 10}})), blob(comp, {}));
    EXPECT_EQ(tools::vst3_preset_to_state(preset_file(comp, {{"Comp", 48, 10}}))->size(), 22u);

    // Only the first 64 entries count: a component entry at 65 is never seen.
    std::vector<Chunk> many(64, Chunk{"Info", 48, 1});
    many.push_back({"Comp", 48, 10});
    struct Case { const char* what; Bytes file; };
    for (const Case& c : std::vector<Case>{
             {"component past the end before a good controller", preset_file(data, {{"Cont", 58, 3}, {"Comp", 48, 1000}})},
             {"controller only", preset_file(data, {{"Cont", 58, 3}})},
             {"empty component", preset_file(data, {{"Comp", 48, 0}})},
             {"entry 65", preset_file(comp, many)},
             {"no entries", preset_file(comp, {})},
             {"short", Bytes(47, 0)},
         })
        EXPECT_FALSE(tools::vst3_preset_to_state(c.file).has_value()) << c.what;
}

TEST(Vst3Preset, BlobsBecomeFilesThatReadBack) {
    const std::string id = "0123456789ABCDEF0011223344556677";
    auto file = tools::write_vst3_preset(id, blob(Bytes(10, 1), Bytes(6, 2)));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size(), 112u);
    EXPECT_EQ((*file)[40], 64);
    EXPECT_EQ(std::string(file->begin() + 8, file->begin() + 40), id);
    EXPECT_EQ(tools::vst3_preset_to_state(*file), blob(Bytes(10, 1), Bytes(6, 2)));

    // A controller length beyond the blob leaves the controller out.
    Bytes damaged = blob(Bytes(5, 1), {});
    damaged.resize(damaged.size() - 4);
    put_u32(damaged, 100);
    auto only_comp = tools::write_vst3_preset(id, damaged);
    ASSERT_TRUE(only_comp.has_value());
    EXPECT_EQ(only_comp->size(), 76u + 5u);
    EXPECT_EQ((*only_comp)[52 + 5], 1);

    // An empty component is written, but reads back as nothing.
    auto empty = tools::write_vst3_preset(id, blob({}, {}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(tools::vst3_preset_to_state(*empty).has_value());

    Bytes overrun = blob(Bytes(3, 1), {});
    overrun[4] = 50;
    for (const Bytes& bad : {Bytes{'P', 'V', '3'}, Bytes(12, 0), overrun})
        EXPECT_FALSE(tools::write_vst3_preset(id, bad).has_value());
    EXPECT_FALSE(tools::write_vst3_preset(std::string(31, 'a'), blob(Bytes(3, 1), {})).has_value());
    EXPECT_FALSE(tools::write_vst3_preset(std::string(31, 'a') + "\x80", blob(Bytes(3, 1), {})).has_value());
}

}  // namespace
