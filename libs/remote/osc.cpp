#include "remote/osc.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/utf8.hpp"

namespace daw::remote {

namespace {

struct Cursor {
    std::string_view bytes;
    std::size_t at = 0;

    bool take(std::size_t n, std::string_view& out) {
        if (n > bytes.size() - at) return false;
        out = bytes.substr(at, n);
        at += n;
        return true;
    }
    // A big-endian unsigned number of the value's width.
    template <class Unsigned>
    bool big_endian(Unsigned& v) {
        std::string_view b;
        if (!take(sizeof v, b)) return false;
        v = 0;
        for (char c : b) v = static_cast<Unsigned>((v << 8) | static_cast<unsigned char>(c));
        return true;
    }
    bool u32(std::uint32_t& v) { return big_endian(v); }
    bool u64(std::uint64_t& v) { return big_endian(v); }
    // A zero-terminated UTF-8 string padded to a multiple of 4 counted from the packet's start.
    bool string(std::string& out) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos) return false;
        const std::string_view text = bytes.substr(at, end - at);
        if (!core::is_valid_utf8(text)) return false;
        out.assign(text);
        at = std::min(bytes.size(), (end + 4) & ~std::size_t{3});
        return true;
    }
};

bool parse_message(std::string_view bytes, std::vector<OscMessage>& out) {
    Cursor c{bytes};
    OscMessage message;
    if (!c.string(message.address) || message.address.empty() || message.address.front() != '/') return false;
    if (c.at >= bytes.size()) {
        out.push_back(std::move(message));
        return true;
    }
    std::string tags;
    if (!c.string(tags) || tags.empty() || tags.front() != ',') return false;
    for (std::size_t i = 1; i < tags.size(); ++i) {
        switch (tags[i]) {
        case 'i': {
            std::uint32_t v = 0;
            if (!c.u32(v)) return false;
            message.args.emplace_back(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
            break;
        }
        case 'h':
        case 't': {
            std::uint64_t v = 0;
            if (!c.u64(v)) return false;
            message.args.emplace_back(static_cast<std::int64_t>(v));
            break;
        }
        case 'c':
        case 'r': {
            std::uint32_t v = 0;
            if (!c.u32(v)) return false;
            message.args.emplace_back(static_cast<std::int64_t>(v));
            break;
        }
        case 'f': {
            std::uint32_t v = 0;
            if (!c.u32(v)) return false;
            message.args.emplace_back(static_cast<double>(std::bit_cast<float>(v)));
            break;
        }
        case 'd': {
            std::uint64_t v = 0;
            if (!c.u64(v)) return false;
            message.args.emplace_back(std::bit_cast<double>(v));
            break;
        }
        case 's':
        case 'S': {
            std::string s;
            if (!c.string(s)) return false;
            message.args.emplace_back(std::move(s));
            break;
        }
        case 'b': {
            std::uint32_t n = 0;
            std::string_view b;
            if (!c.u32(n) || n >= 0x80000000u || !c.take(n, b)) return false;
            c.at = std::min(bytes.size(), (c.at + 3) & ~std::size_t{3});
            message.args.emplace_back(OscBlob{std::string(b)});
            break;
        }
        case 'm': {
            std::string_view b;
            if (!c.take(4, b)) return false;
            OscMidi m;
            for (int k = 0; k < 4; ++k) m.bytes[k] = static_cast<std::uint8_t>(b[k]);
            message.args.emplace_back(m);
            break;
        }
        case 'T': message.args.emplace_back(true); break;
        case 'F': message.args.emplace_back(false); break;
        case 'I':
        case 'N':
        case '[':
        case ']': break;
        default: return false;
        }
    }
    out.push_back(std::move(message));
    return true;
}

bool parse_packet(std::string_view bytes, int depth, std::vector<OscMessage>& out) {
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("#bundle\0", 8)) {
        if (depth >= kMaxOscDepth || bytes.size() < 16) return false;
        Cursor c{bytes, 16};
        while (c.at < bytes.size()) {
            std::uint32_t size = 0;
            std::string_view element;
            if (!c.u32(size) || size >= 0x80000000u || !c.take(size, element)) return false;
            if (!parse_packet(element, depth + 1, out)) return false;
        }
        return true;
    }
    return parse_message(bytes, out);
}

std::vector<double> numbers_of(const OscMessage& m) {
    std::vector<double> out;
    for (const OscArg& a : m.args) {
        if (auto* b = std::get_if<bool>(&a)) out.push_back(*b ? 1.0 : 0.0);
        else if (auto* i = std::get_if<std::int64_t>(&a)) out.push_back(static_cast<double>(*i));
        else if (auto* d = std::get_if<double>(&a)) out.push_back(*d);
    }
    return out;
}

std::uint8_t clamp_byte(double v, double hi) {
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, hi));
}

// A velocity or controller value: a Bool, an Int as given, a Float in 0..1 scaled to 127.
std::optional<std::uint8_t> seven_bit_value(const OscArg& a) {
    if (auto* b = std::get_if<bool>(&a)) return static_cast<std::uint8_t>(*b ? 1 : 0);
    if (auto* i = std::get_if<std::int64_t>(&a)) return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*i, 0, 127));
    if (auto* d = std::get_if<double>(&a)) {
        double v = *d;
        if (v >= 0.0 && v <= 1.0) v *= 127.0;
        return clamp_byte(v, 127.0);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> track_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char ch : text)
        if (ch < '0' || ch > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<RemoteAction> midi_action(std::string_view name, const OscMessage& m, const std::vector<double>& nums) {
    const auto channel_at = [&](std::size_t index) -> std::uint8_t {
        return nums.size() > index ? clamp_byte(nums[index], 15.0) : 0;
    };
    if (name == "note") {
        if (nums.empty()) return std::nullopt;
        const std::uint8_t key = clamp_byte(nums[0], 127.0);
        std::uint8_t velocity = 100;
        if (m.args.size() >= 2)
            if (auto v = seven_bit_value(m.args[1])) velocity = *v;
        const std::uint8_t c = channel_at(2);
        if (velocity > 0) return act::Midi{{static_cast<std::uint8_t>(0x90 | c), key, velocity}};
        return act::Midi{{static_cast<std::uint8_t>(0x80 | c), key, 0}};
    }
    if (name == "cc") {
        if (nums.empty() || m.args.size() < 2) return std::nullopt;
        const auto value = seven_bit_value(m.args[1]);
        if (!value) return std::nullopt;
        return act::Midi{{static_cast<std::uint8_t>(0xB0 | channel_at(2)), clamp_byte(nums[0], 127.0), *value}};
    }
    if (name == "pitchbend") {
        if (m.args.empty()) return std::nullopt;
        std::uint32_t v = 0;
        const OscArg& a = m.args[0];
        if (auto* d = std::get_if<double>(&a)) {
            const double x = std::isnan(*d) ? 0.0 : std::clamp(*d, -1.0, 1.0);
            v = static_cast<std::uint32_t>(std::round((x + 1.0) / 2.0 * 16383.0));
        } else if (auto* i = std::get_if<std::int64_t>(&a)) {
            v = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*i, 0, 16383));
        } else if (auto* b = std::get_if<bool>(&a)) {
            v = *b ? 1 : 0;
        } else {
            return std::nullopt;
        }
        return act::Midi{{static_cast<std::uint8_t>(0xE0 | channel_at(1)), static_cast<std::uint8_t>(v % 128),
                          static_cast<std::uint8_t>(v / 128)}};
    }
    // "midi": raw bytes
    std::vector<std::uint8_t> bytes;
    if (!m.args.empty() && std::holds_alternative<OscBlob>(m.args[0])) {
        for (char ch : std::get<OscBlob>(m.args[0]).bytes) bytes.push_back(static_cast<std::uint8_t>(ch));
    } else if (!m.args.empty() && std::holds_alternative<OscMidi>(m.args[0])) {
        const auto& mm = std::get<OscMidi>(m.args[0]).bytes;
        bytes = {mm[1], mm[2], mm[3]};
    } else {
        for (double v : nums)
            bytes.push_back(std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::trunc(std::clamp(v, 0.0, 255.0))));
    }
    if (bytes.empty() || bytes[0] < 0x80 || bytes[0] > 0xEF) return std::nullopt;
    const std::size_t need = (bytes[0] >= 0xC0 && bytes[0] <= 0xDF) ? 2 : 3;
    if (bytes.size() < need) return std::nullopt;
    bytes.resize(need);
    return act::Midi{std::move(bytes)};
}

}  // namespace

std::optional<std::vector<OscMessage>> parse_osc_packet(std::string_view bytes) {
    std::vector<OscMessage> out;
    if (!parse_packet(bytes, 0, out)) return std::nullopt;
    return out;
}

double fader_to_db(double position) {
    const float p = std::isnan(position) ? 0.0f : static_cast<float>(std::clamp(position, 0.0, 1.0));
    const double a = static_cast<double>(p) * 127.0 / 100.0;
    if (a <= 0.0) return -120.0;
    const double db = std::clamp(40.0 * std::log10(a), -120.0, 24.0);
    return std::round(db * 100.0) / 100.0;
}

std::optional<RemoteAction> osc_action(const OscMessage& m) {
    std::vector<std::string_view> parts;
    std::string_view address = m.address;
    while (!address.empty()) {
        const auto slash = address.find('/');
        const std::string_view piece = address.substr(0, slash);
        if (!piece.empty()) parts.push_back(piece);
        if (slash == std::string_view::npos) break;
        address.remove_prefix(slash + 1);
    }
    const std::vector<double> nums = numbers_of(m);
    const bool on_off = nums.empty() || nums[0] != 0.0;
    const bool has_number = !nums.empty();
    const double first = has_number ? nums[0] : 0.0;

    if (parts.size() == 1) {
        const std::string_view p = parts[0];
        const auto when_on = [&](RemoteAction a) -> std::optional<RemoteAction> {
            if (!on_off) return std::nullopt;
            return a;
        };
        if (p == "play") return when_on(act::Play{});
        if (p == "pause") return when_on(act::Pause{});
        if (p == "stop") return when_on(act::Stop{});
        if (p == "undo") return when_on(act::Undo{});
        if (p == "redo") return when_on(act::Redo{});
        if (p == "record") return act::Record{on_off};
        if (p == "seek") {
            if (!has_number) return std::nullopt;
            return act::Seek{std::isnan(first) ? 0.0 : std::max(first, 0.0)};
        }
        if (p == "live") {
            if (!has_number) return std::nullopt;
            const double r = std::isnan(first) ? 1.0 : std::max(std::round(first), 1.0);
            return act::Live{r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(r)};
        }
        if (p == "note" || p == "cc" || p == "pitchbend" || p == "midi") return midi_action(p, m, nums);
        return std::nullopt;
    }
    if (parts.size() == 2 && parts[0] == "master") {
        if (!has_number) return std::nullopt;
        if (parts[1] == "fader") return act::Fader{0, fader_to_db(first)};
        if (parts[1] == "volume") return act::Fader{0, first};
        return std::nullopt;
    }
    if (parts.size() == 3 && parts[0] == "track") {
        const auto track = track_number(parts[1]);
        if (!track) return std::nullopt;
        const std::string_view what = parts[2];
        if (what == "mute") return act::Mute{*track, on_off};
        if (what == "solo") return act::Solo{*track, on_off};
        if (!has_number) return std::nullopt;
        if (what == "fader") return act::Fader{*track, fader_to_db(first)};
        if (what == "volume") return act::Fader{*track, first};
        if (what == "pan") return act::Pan{*track, first};
    }
    return std::nullopt;
}

}  // namespace daw::remote
