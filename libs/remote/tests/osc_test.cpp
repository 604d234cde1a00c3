#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "remote/osc.hpp"

namespace daw::remote {
namespace {

// Builds OSC bytes: strings padded to 4, numbers big-endian.
struct Osc {
    std::string bytes;
    Osc& str(std::string_view s) {
        bytes += s;
        bytes += '\0';
        while (bytes.size() % 4) bytes += '\0';
        return *this;
    }
    Osc& i32(std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>((v >> s) & 0xFF);
        return *this;
    }
    Osc& f32(float v) { return i32(std::bit_cast<std::uint32_t>(v)); }
    Osc& raw(std::string_view s) {
        bytes += s;
        return *this;
    }
};

std::string message(std::string_view address, std::string_view tags, const std::function<void(Osc&)>& args = {}) {
    Osc o;
    o.str(address);
    if (!tags.empty()) o.str(tags);
    if (args) args(o);
    return o.bytes;
}

std::string bundle(const std::vector<std::string>& elements) {
    Osc o;
    o.raw(std::string("#bundle\0", 8)).i32(0).i32(1);
    for (const std::string& e : elements) o.i32(static_cast<std::uint32_t>(e.size())).raw(e);
    return o.bytes;
}

std::string describe(const std::optional<RemoteAction>& a) {
    if (!a) return "-";
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, act::Midi>) {
                std::string s = "midi";
                for (auto b : v.bytes) s += " " + std::to_string(b);
                return s;
            } else if constexpr (std::is_same_v<T, act::Fader>) return "fader " + std::to_string(v.track) + " " + std::to_string(v.db);
            else if constexpr (std::is_same_v<T, act::Pan>) return "pan " + std::to_string(v.track) + " " + std::to_string(v.value);
            else if constexpr (std::is_same_v<T, act::Mute>) return "mute " + std::to_string(v.track) + (v.on ? " on" : " off");
            else if constexpr (std::is_same_v<T, act::Record>) return std::string("record") + (v.on ? " on" : " off");
            else if constexpr (std::is_same_v<T, act::Play>) return "play";
            else if constexpr (std::is_same_v<T, act::Seek>) return "seek " + std::to_string(v.seconds);
            else if constexpr (std::is_same_v<T, act::Live>) return "live " + std::to_string(v.track);
            else return "other";
        },
        *a);
}

std::string action_of(const std::string& bytes) {
    auto messages = parse_osc_packet(bytes);
    if (!messages) return "dropped";
    if (messages->size() != 1) return "count " + std::to_string(messages->size());
    return describe(osc_action(messages->front()));
}

TEST(OscAddresses, MapToActions) {
    struct Case {
        std::string bytes;
        std::string action;
    };
    const auto f = [](float v) { return [v](Osc& o) { o.f32(v); }; };
    const auto i = [](std::int32_t v) { return [v](Osc& o) { o.i32(static_cast<std::uint32_t>(v)); }; };
    for (const Case& c : std::vector<Case>{
             {message("/track/3/mute", ""), "mute 3 on"},
             {message("/track/3/mute", ",i", i(0)), "mute 3 off"},
             {message("/track/3/mute", ",T"), "mute 3 on"},
             {message("/play", ",i", i(0)), "-"},
             {message("//play/", ""), "play"},
             {message("/Play", ""), "-"},
             {message("/record", ",i", i(0)), "record off"},
             {message("/track/0/fader", ",f", f(1.0f)), "fader 0 4.150000"},
             {message("/track/2/fader", ",f", f(0.5f)), "fader 2 -7.890000"},
             {message("/master/fader", ",f", f(0.25f)), "fader 0 -19.930000"},
             {message("/master/volume", ",i", i(-6)), "fader 0 -6.000000"},
             {message("/track/+7/pan", ",f", f(0.5f)), "pan 7 0.500000"},
             {message("/track/-7/pan", ",f", f(0.5f)), "-"},
             {message("/track/x/pan", ",f", f(0.5f)), "-"},
             {message("/track/+/pan", ",f", f(0.5f)), "-"},
             {message("/track/18446744073709551616/pan", ",f", f(0.5f)), "-"},
             {message("/seek", ",f", f(-3.0f)), "seek 0.000000"},
             {message("/live", ",f", f(0.2f)), "live 1"},
             {message("/note", ",i", i(60)), "midi 144 60 100"},
             {message("/note", ",ii", [](Osc& o) { o.i32(60).i32(0); }), "midi 128 60 0"},
             {message("/note", ",ifi", [](Osc& o) { o.i32(60).f32(0.5f).i32(2); }), "midi 146 60 64"},
             {message("/cc", ",if", [](Osc& o) { o.i32(7).f32(1.0f); }), "midi 176 7 127"},
             {message("/cc", ",i", i(7)), "-"},
             {message("/pitchbend", ",f", f(0.0f)), "midi 224 0 64"},
             {message("/pitchbend", ",f", f(-1.0f)), "midi 224 0 0"},
             {message("/midi", ",ii", [](Osc& o) { o.i32(192).i32(5); }), "midi 192 5"},
             {message("/midi", ",ii", [](Osc& o) { o.i32(144).i32(60); }), "-"},
             {message("/midi", ",m", [](Osc& o) { o.raw(std::string("\x00\x90\x3c\x40", 4)); }), "midi 144 60 64"},
             {message("/midi", ",i", i(0xF8)), "-"},
             {message("/stop", "x"), "dropped"},
             {message("/stop", ",u", i(1)), "dropped"},
             {message("/seek", ",f"), "dropped"},
             {message("stop", ""), "dropped"},
             {message("/s", ",s", [](Osc& o) { o.raw("abc"); }), "dropped"},
             {message("/seek", ",b", [](Osc& o) { o.i32(0x7FFFFFFF); }), "dropped"},
         }) {
        EXPECT_EQ(action_of(c.bytes), c.action) << c.bytes;
    }
}

TEST(OscBundles, AreAllOrNothingAndNestLessThanNineDeep) {
    const std::string play = message("/play", "");
    const std::string stop = message("/stop", "");
    auto nested = [&](int depth) {
        std::string b = bundle({play});
        for (int d = 1; d < depth; ++d) b = bundle({b});
        return b;
    };
    EXPECT_EQ(parse_osc_packet(bundle({play, bundle({stop})}))->size(), 2u);
    EXPECT_EQ(parse_osc_packet(nested(9))->size(), 1u);
    EXPECT_FALSE(parse_osc_packet(nested(10)));
    EXPECT_FALSE(parse_osc_packet(bundle({play, message("/x", ",u")})));
    EXPECT_FALSE(parse_osc_packet(bundle({play}) + "ab"));
    EXPECT_EQ(parse_osc_packet(bundle({}))->size(), 0u);
    Osc lying;
    lying.raw(std::string("#bundle\0", 8)).i32(0).i32(0).i32(0x7FFFFFFF).raw(play);
    EXPECT_FALSE(parse_osc_packet(lying.bytes));
}

TEST(FaderLaw, MapsTravelToDecibels) {
    for (const auto& [position, db] : std::vector<std::pair<double, double>>{
             {100.0 / 127.0, 0.0}, {1.0, 4.15}, {0.5, -7.89}, {0.25, -19.93}, {0.0, -120.0}, {-1.0, -120.0}, {2.0, 4.15}})
        EXPECT_DOUBLE_EQ(fader_to_db(position), db) << position;
}

}  // namespace
}  // namespace daw::remote
