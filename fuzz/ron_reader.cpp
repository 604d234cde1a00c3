// Any text must read or fail cleanly: no crash, hang or stack exhaustion. A text that reads as a
// record must write back and read again to the same value.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ron/reader.hpp"
#include "ron/writer.hpp"

namespace fuzzed {

namespace ron = daw::ron;

struct Id {
    std::uint64_t value = 0;
    auto operator<=>(const Id&) const = default;
};
bool read_value(ron::Reader& r, Id& id) { return r.newtype("Id", id.value); }
void write_value(ron::Writer& w, const Id& id) { w.newtype("Id", id.value); }

struct Item {
    Id id;
    std::string name;
    std::optional<float> gain;
    std::vector<std::pair<double, double>> points;
    int kind = 0;  // Plain, Named(text), Range(low, high)
    std::string kind_text;
    std::int64_t low = 0;
    std::uint8_t high = 0;
    std::vector<Item> children;
    bool operator==(const Item& o) const {
        auto same = [](double a, double b) { return a == b || (a != a && b != b); };
        if (gain.has_value() != o.gain.has_value() || (gain && !same(*gain, *o.gain))) return false;
        if (points.size() != o.points.size()) return false;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (!same(points[i].first, o.points[i].first) || !same(points[i].second, o.points[i].second)) return false;
        return id == o.id && name == o.name && kind == o.kind && kind_text == o.kind_text && low == o.low &&
               high == o.high && children == o.children;
    }
};

constexpr std::string_view kKinds[] = {"Plain", "Named", "Range"};
constexpr ron::Key kRangeKeys[] = {{"low", ron::kRequired}, {"high"}};
constexpr ron::Key kItemKeys[] = {{"id", ron::kRequired}, {"name"}, {"gain"}, {"points"}, {"kind"}, {"children"}};

bool read_value(ron::Reader& r, Item& item) {
    return r.record("Item", kItemKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(item.id);
            case 1: return r.read(item.name);
            case 2: return r.read(item.gain);
            case 3: return r.read(item.points);
            case 4: {
                std::size_t v = 0;
                if (!r.variant(kKinds, v)) return false;
                item.kind = static_cast<int>(v);
                if (v == 1) return r.open_payload() && r.read(item.kind_text) && r.close_payload();
                if (v == 2)
                    return r.struct_variant("Range", kRangeKeys, [&](std::size_t f) { return f == 0 ? r.read(item.low) : r.read(item.high); });
                return true;
            }
            default: return r.read(item.children);
        }
    });
}

void write_value(ron::Writer& w, const Item& item) {
    auto rec = w.record("Item");
    rec.field("id", item.id).field("name", item.name).field("gain", item.gain).field("points", item.points);
    rec.field("kind");
    if (item.kind == 0) w.write_unit_variant("Plain");
    if (item.kind == 1) w.newtype_variant("Named", item.kind_text);
    if (item.kind == 2) {
        auto range = w.struct_variant("Range");
        range.field("low", item.low).field("high", item.high);
    }
    rec.field("children", item.children);
}

}  // namespace fuzzed

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ron = daw::ron;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Any shape at all.
    {
        ron::Reader r(text);
        if (r.begin() && r.skip_value()) r.end();
        (void)r.error();
    }

    auto item = ron::from_text<fuzzed::Item>(text);
    if (!item) return 0;
    for (ron::Layout layout : {ron::Layout::pretty(), ron::Layout::compact()}) {
        auto written = ron::to_text(*item, layout);
        if (!written) continue;  // deeper than the writer allows
        auto again = ron::from_text<fuzzed::Item>(*written);
        if (!again || !(*again == *item)) std::abort();
        auto rewritten = ron::to_text(*again, layout);
        if (!rewritten || *rewritten != *written) std::abort();
    }
    return 0;
}
