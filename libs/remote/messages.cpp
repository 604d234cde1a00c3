#include "remote/messages.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace daw::remote {

namespace {

using nlohmann::json;

// Reads the keys of one message; the first missing or mistyped required key spoils it.
struct Keys {
    const json& object;
    bool ok = true;

    const json* find(const char* key) const {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }
    std::uint64_t unsigned_(const char* key, std::uint64_t below = 0) {
        const json* v = find(key);
        if (!v || !v->is_number_unsigned()) {
            ok = false;
            return 0;
        }
        const auto n = v->get<std::uint64_t>();
        if (below && n >= below) ok = false;
        return n;
    }
    double number(const char* key) {
        const json* v = find(key);
        if (!v || !v->is_number() || !std::isfinite(v->get<double>())) {
            ok = false;
            return 0.0;
        }
        return v->get<double>();
    }
    bool boolean(const char* key) {
        const json* v = find(key);
        if (!v || !v->is_boolean()) {
            ok = false;
            return false;
        }
        return v->get<bool>();
    }
    std::string text(const char* key) {
        const json* v = find(key);
        if (!v || !v->is_string()) {
            ok = false;
            return {};
        }
        return v->get<std::string>();
    }
    std::optional<std::uint64_t> optional_unsigned(const char* key) const {
        const json* v = find(key);
        if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
        return std::nullopt;
    }
};

std::optional<RemoteAction> table_action(const std::string& t, Keys& k) {
    RemoteAction a;
    if (t == "play") a = act::Play{};
    else if (t == "pause") a = act::Pause{};
    else if (t == "stop") a = act::Stop{};
    else if (t == "record") a = act::Record{k.boolean("on")};
    else if (t == "undo") a = act::Undo{};
    else if (t == "redo") a = act::Redo{};
    else if (t == "seek") a = act::Seek{std::max(0.0, k.number("s"))};
    else if (t == "fader") {
        const auto track = k.unsigned_("track");
        a = act::Fader{track, k.number("db")};
    } else if (t == "pan") {
        const auto track = k.unsigned_("track");
        a = act::Pan{track, k.number("v")};
    } else if (t == "mute") {
        const auto track = k.unsigned_("track");
        a = act::Mute{track, k.boolean("on")};
    } else if (t == "solo") {
        const auto track = k.unsigned_("track");
        a = act::Solo{track, k.boolean("on")};
    } else if (t == "live") a = act::Live{k.unsigned_("track")};
    else if (t == "send") {
        act::SendLevel s;
        s.track = k.unsigned_("track");
        s.target = k.unsigned_("target");
        s.db = k.number("db");
        const json* pre = k.find("pre");
        s.pre = pre && pre->is_boolean() && pre->get<bool>();
        a = s;
    } else if (t == "sendMute") {
        act::SendMute s;
        s.track = k.unsigned_("track");
        s.target = k.unsigned_("target");
        s.on = k.boolean("on");
        a = s;
    } else if (t == "sendRemove") {
        act::SendRemove s;
        s.track = k.unsigned_("track");
        s.target = k.unsigned_("target");
        a = s;
    } else if (t == "bypass") {
        const auto insert = k.unsigned_("insert");
        a = act::Bypass{insert, k.boolean("on")};
    } else if (t == "open") a = act::OpenEditor{k.unsigned_("insert")};
    else if (t == "watch") {
        if (!k.find("insert")) return std::nullopt;
        a = act::Watch{k.optional_unsigned("insert")};
    } else if (t == "param") {
        act::Param p;
        p.insert = k.unsigned_("insert");
        p.id = static_cast<std::uint32_t>(k.unsigned_("id", 1ull << 32));
        p.value = k.number("v");
        a = p;
    } else if (t == "addPlugin") {
        act::AddPlugin p;
        p.track = k.unsigned_("track");
        p.path = k.text("path");
        p.id = k.text("id");
        a = std::move(p);
    } else if (t == "removePlugin") a = act::RemovePlugin{k.unsigned_("insert")};
    else if (t == "catalog") a = act::Catalog{};
    else if (t == "inputs") a = act::Inputs{};
    else if (t == "input") {
        act::Input in;
        const json* name = k.find("name");
        if (name && name->is_string()) {
            in.name = name->get<std::string>();
            in.first = static_cast<std::uint16_t>(k.unsigned_("first", 65536));
            in.channels = static_cast<std::uint16_t>(k.unsigned_("channels", 65536));
        }
        in.track = k.optional_unsigned("track");
        a = std::move(in);
    } else if (t == "monitoring") a = act::Monitoring{k.boolean("on")};
    else if (t == "midi") {
        const json* d = k.find("d");
        if (!d || !d->is_array() || d->empty() || d->size() > 3) return std::nullopt;
        act::Midi m;
        for (const json& b : *d) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
            m.bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
        }
        if (m.bytes[0] < 128) return std::nullopt;
        a = std::move(m);
    } else {
        return std::nullopt;
    }
    if (!k.ok) return std::nullopt;
    return a;
}

std::uint32_t limited_width(const json* w, std::uint32_t lo, std::uint32_t hi, std::uint32_t otherwise) {
    if (!w || !w->is_number_unsigned()) return otherwise;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(w->get<std::uint64_t>(), lo, hi));
}

}  // namespace

std::optional<PhoneMessage> parse_phone_message(std::string_view text) {
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto t_it = value.find("t");
    if (t_it == value.end() || !t_it->is_string()) return std::nullopt;
    const std::string t = t_it->get<std::string>();
    Keys k{value};
    if (t == "view") {
        ViewRequest v;
        v.insert = k.optional_unsigned("insert");
        v.width = limited_width(k.find("w"), 160, 2560, 1280);
        return v;
    }
    if (t == "video") {
        VideoRequest v;
        const json* w = k.find("w");
        if (w && w->is_number_unsigned()) v.size = limited_width(w, 160, 1920, 1920);
        return v;
    }
    if (t == "touch") {
        TouchRequest touch;
        touch.insert = k.unsigned_("insert");
        touch.x = k.number("x");
        touch.y = k.number("y");
        const std::string kind = k.text("k");
        if (!k.ok) return std::nullopt;
        if (kind == "down") touch.kind = TouchRequest::Kind::Down;
        else if (kind == "move") touch.kind = TouchRequest::Kind::Move;
        else if (kind == "up") touch.kind = TouchRequest::Kind::Up;
        else if (kind == "wheel") touch.kind = TouchRequest::Kind::Wheel;
        else return std::nullopt;
        if (const json* d = k.find("d"); d && d->is_number_unsigned())
            touch.wheel_steps = static_cast<int>(std::min<std::uint64_t>(d->get<std::uint64_t>(), 10));
        else if (d && d->is_number_integer())
            touch.wheel_steps = static_cast<int>(std::clamp<std::int64_t>(d->get<std::int64_t>(), -10, 10));
        if (const json* real = k.find("real"); real && real->is_boolean()) touch.real_mouse = real->get<bool>();
        return touch;
    }
    auto action = table_action(t, k);
    if (!action) return std::nullopt;
    return PhoneMessage{std::move(*action)};
}

}  // namespace daw::remote
