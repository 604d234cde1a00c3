/*
 * Checks a RON reader and writer by sending small sample types through text and back. Each sample
 * type has a pair of free functions, `read_value` and `write_value`, which the library finds
 * through the type's namespace when a test calls `from_text` or `to_text`. Key and name tables tie
 * the two directions together: the reader reports an index into a table, and the sample code maps
 * that index to a member. The tests compare exact output, read it back and compare values, then
 * cover the wider input forms, the opt-in extensions, error positions and the depth limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ron/reader.hpp"
#include "ron/writer.hpp"

namespace demo {

namespace ron = daw::ron;

// The default layout writes this as `(3)`, and a layout with record names as `TrackId(3)`. The
// reader takes either form, but the bare `3` needs an extension that unwraps newtypes.
struct TrackId {
    std::uint64_t value = 0;
    // Defaulting `<=>` also gives the type a defaulted `==`, which the defaulted comparison of
    // `Send` relies on.
    auto operator<=>(const TrackId&) const = default;
};
// Has the same shape as `TrackId` but its own name, so text such as `ClipId(3)` is refused where a
// `TrackId` is expected. Its ordering is what lets it serve as a `std::map` key in `Song`.
struct ClipId {
    std::uint64_t value = 0;
    auto operator<=>(const ClipId&) const = default;
};
bool read_value(ron::Reader& r, TrackId& id) { return r.newtype("TrackId", id.value); }
void write_value(ron::Writer& w, const TrackId& id) { w.newtype("TrackId", id.value); }
bool read_value(ron::Reader& r, ClipId& id) { return r.newtype("ClipId", id.value); }
void write_value(ron::Writer& w, const ClipId& id) { w.newtype("ClipId", id.value); }

using Color = std::array<std::uint8_t, 3>;

enum class Kind { LeadVocal, Drums };
// Indexed by the numeric value of `Kind`, so the order here must follow the enumerators: `Drums`
// is 1 and `kKindNames[1]` is "Drums". Reordering one without the other would swap the names in
// the text.
constexpr std::string_view kKindNames[] = {"LeadVocal", "Drums"};
bool read_value(ron::Reader& r, Kind& k) {
    std::size_t i = 0;
    // An unknown name returns before the cast, so `k` keeps its earlier value on failure.
    if (!r.variant(kKindNames, i)) return false;
    k = static_cast<Kind>(i);
    return true;
}
// The cast value indexes the table directly, so `k` has to be one of the declared enumerators.
void write_value(ron::Writer& w, const Kind& k) { w.write_unit_variant(kKindNames[static_cast<int>(k)]); }

struct Send {
    TrackId target;
    float gain_db = 0.0f;
    bool operator==(const Send&) const = default;
};
// The position of a key is the index given to the callback in `read_value`. A missing `target` is
// an error, while a missing `gain_db` is accepted.
constexpr ron::Key kSendKeys[] = {{"target", ron::kRequired}, {"gain_db"}};
bool read_value(ron::Reader& r, Send& s) {
    // The callback runs for keys present in the text, so an absent `gain_db` leaves the member as
    // it was, which is 0.0 in a fresh `Send`.
    return r.record("Send", kSendKeys, [&](std::size_t k) { return k == 0 ? r.read(s.target) : r.read(s.gain_db); });
}
void write_value(ron::Writer& w, const Send& s) {
    // No call closes the record; that happens when `rec` goes out of scope, so the writer must
    // outlive it.
    auto rec = w.record("Send");
    rec.field("target", s.target);
    // Leaving out the default is lossless for `==`, because reading starts from 0.0. A gain of
    // -0.0 also compares equal to 0.0 and is left out.
    if (s.gain_db != 0.0f) rec.field("gain_db", s.gain_db);
}

// A role: a variant without data, one with a text, one with named fields, one with a record.
struct Role {
    int kind = 0;  // 0 Lead, 1 Other(text), 2 Split { low, high }, 3 Routed(Send)
    std::string text;
    double low = 0, high = 0;
    Send send;
    // Compares all members, including those the current kind does not use. Unused members are not
    // written, so a role survives a round trip as equal only if they hold their defaults: kind 1
    // with `low` at 5 would come back with `low` at 0.
    bool operator==(const Role&) const = default;
};
// The position of a name is the value stored in `Role::kind`, and the branches in both functions
// below test those numbers.
constexpr std::string_view kRoleNames[] = {"Lead", "Other", "Split", "Routed"};
constexpr ron::Key kSplitKeys[] = {{"low", ron::kRequired}, {"high", ron::kRequired}};
bool read_value(ron::Reader& r, Role& role) {
    std::size_t i = 0;
    if (!r.variant(kRoleNames, i)) return false;
    // Set before the payload is read, so a payload that fails leaves `role` partly changed and the
    // function returns false.
    role.kind = static_cast<int>(i);
    // The `&&` chain keeps the order of parenthesis, text, parenthesis, and stops at the first
    // step that fails.
    if (i == 1) return r.open_payload() && r.read(role.text) && r.close_payload();
    if (i == 2) return r.struct_variant("Split", kSplitKeys, [&](std::size_t k) { return r.read(k == 0 ? role.low : role.high); });
    if (i == 3) {
        // Reuses the keys of `Send`, so index 0 must stay `target` here as well. This call takes
        // the normal `Routed((target: (3)))` and, with the matching extension, the shorter
        // `Routed(target: 3)`.
        return r.variant_record("Send", kSendKeys, [&](std::size_t k) {
            return k == 0 ? r.read(role.send.target) : r.read(role.send.gain_db);
        });
    }
    return true;
}
void write_value(ron::Writer& w, const Role& role) {
    if (role.kind == 0) return w.write_unit_variant("Lead");
    if (role.kind == 1) return w.newtype_variant("Other", role.text);
    // The record keeps its own parentheses inside those of the variant, hence the doubled
    // `Routed((` in the expected text.
    if (role.kind == 3) return w.newtype_variant("Routed", role.send);
    // Reached for a kind other than 0, 1 and 3, so `Split` is the fallthrough case for 2.
    auto rec = w.struct_variant("Split");
    rec.field("low", role.low).field("high", role.high);
}

// Only `name` is required when reading. The initializers supply the rest, so `(name: "x")` gives a
// tempo of 120.0, empty containers, no options and a transpose of 0.
struct Song {
    std::string name;
    double tempo = 120.0;
    std::vector<Send> sends;
    // The map sorts by `ClipId`, which makes the order of the written entries independent of the
    // order of insertion.
    std::map<ClipId, Color> colors;
    std::optional<std::pair<double, double>> locators;
    std::optional<Send> main_send;
    std::vector<Kind> kinds;
    std::vector<Role> roles;
    std::int8_t transpose = 0;
    bool operator==(const Song&) const = default;
};
// The order must match the case numbers in the reader below, from `name` at 0 to `transpose` at 8.
// A key inserted in the middle shifts every case after it.
constexpr ron::Key kSongKeys[] = {{"name", ron::kRequired}, {"tempo"},     {"sends"}, {"colors"}, {"locators"},
                                  {"main_send"},            {"kinds"},     {"roles"}, {"transpose"}};
bool read_value(ron::Reader& r, Song& s) {
    return r.record("Song", kSongKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(s.name);
            case 1: return r.read(s.tempo);
            case 2: return r.read(s.sends);
            case 3: return r.read(s.colors);
            case 4: return r.read(s.locators);
            case 5: return r.read(s.main_send);
            case 6: return r.read(s.kinds);
            case 7: return r.read(s.roles);
            // Takes index 8, `transpose`. A key appended to the table would land here too unless
            // it gets its own case and `transpose` becomes case 8.
            default: return r.read(s.transpose);
        }
    });
}
// The order of the `field` calls is the order in the text. Unlike `Send`, defaults are written out
// as well, so an empty song still shows all nine keys.
void write_value(ron::Writer& w, const Song& s) {
    auto rec = w.record("Song");
    rec.field("name", s.name).field("tempo", s.tempo).field("sends", s.sends).field("colors", s.colors);
    rec.field("locators", s.locators).field("main_send", s.main_send).field("kinds", s.kinds);
    rec.field("roles", s.roles).field("transpose", s.transpose);
}

}  // namespace demo

namespace {

namespace ron = daw::ron;
using demo::Song;

template <class T>
std::string text_of(const T& v) {
    auto t = ron::to_text(v);
    // `EXPECT_TRUE` rather than `ASSERT_TRUE`, because the asserting form returns without a value
    // and cannot be used in a function that returns a string.
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().to_string());
    return t ? *t : std::string();
}

template <class T>
std::expected<T, ron::Error> parse(std::string_view text) {
    return ron::from_text<T>(text);
}

// Picks values that reach the special paths: quotes and non-ASCII text in the name, a send whose
// gain is left out, colors inserted out of order (12 before 3), one role of each kind and a
// negative transpose.
Song full_song() {
    Song s;
    s.name = "Песня \"one\"";
    s.tempo = 96.5;
    s.sends = {{{3}, -6.0f}, {{4}, 0.0f}};
    s.colors = {{{12}, {1, 2, 3}}, {{3}, {255, 0, 0}}};
    s.locators = std::pair{1.5, 2.0};
    s.main_send = demo::Send{{9}, 0.25f};
    s.kinds = {demo::Kind::Drums};
    s.roles = {{0, "", 0, 0, {}}, {1, "Choir", 0, 0, {}}, {2, "", 100, 2000, {}}, {3, "", 0, 0, {{7}, 1.0f}}};
    s.transpose = -12;
    return s;
}

// Shows the default layout: CRLF line ends, four-space indents and a comma after the last entry.
// Tuples stay on one line, while non-empty lists, maps and records spread out. No line end follows
// the final parenthesis.
constexpr std::string_view kFullSongText =
    "(\r\n"
    "    name: \"Песня \\\"one\\\"\",\r\n"
    "    tempo: 96.5,\r\n"
    "    sends: [\r\n"
    "        (\r\n"
    "            target: (3),\r\n"
    "            gain_db: -6.0,\r\n"
    "        ),\r\n"
    "        (\r\n"
    "            target: (4),\r\n"
    "        ),\r\n"
    "    ],\r\n"
    "    colors: {\r\n"
    "        (3): (255, 0, 0),\r\n"
    "        (12): (1, 2, 3),\r\n"
    "    },\r\n"
    "    locators: Some((1.5, 2.0)),\r\n"
    "    main_send: Some((\r\n"
    "        target: (9),\r\n"
    "        gain_db: 0.25,\r\n"
    "    )),\r\n"
    "    kinds: [\r\n"
    "        Drums,\r\n"
    "    ],\r\n"
    "    roles: [\r\n"
    "        Lead,\r\n"
    "        Other(\"Choir\"),\r\n"
    "        Split(\r\n"
    "            low: 100.0,\r\n"
    "            high: 2000.0,\r\n"
    "        ),\r\n"
    "        Routed((\r\n"
    "            target: (7),\r\n"
    "            gain_db: 1.0,\r\n"
    "        )),\r\n"
    "    ],\r\n"
    "    transpose: -12,\r\n"
    ")";

TEST(RonWriter, LaysOutEveryValueKindAndReadsItBack) {
    const Song s = full_song();
    const std::string text = text_of(s);
    EXPECT_EQ(text, kFullSongText);
    auto back = parse<Song>(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, s);
    // Writing the parsed value again must give the same bytes, which would expose a loss that `==`
    // does not see, such as a changed sign of zero.
    EXPECT_EQ(text_of(*back), text);
}

TEST(RonWriter, EmptyContainersAndAbsentOptions) {
    Song s;
    s.name = "";
    EXPECT_EQ(text_of(s),
              "(\r\n    name: \"\",\r\n    tempo: 120.0,\r\n    sends: [],\r\n    colors: {},\r\n"
              "    locators: None,\r\n    main_send: None,\r\n    kinds: [],\r\n    roles: [],\r\n"
              "    transpose: 0,\r\n)");
    // A record with every key left out.
    EXPECT_EQ(text_of(std::vector<demo::Send>{{{1}, 0.0f}}), "[\r\n    (\r\n        target: (1),\r\n    ),\r\n]");
    // Drives the writer directly, as no sample type has a record without fields. The inner braces
    // end `rec`, and with it the record, before `finish` takes the text.
    ron::Writer w;
    { auto rec = w.record("Empty"); }
    EXPECT_EQ(*std::move(w).finish(), "()");
}

TEST(RonWriter, CompactLayoutHasNoBlanks) {
    auto text = ron::to_text(full_song(), ron::Layout::compact());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "(name:\"Песня \\\"one\\\"\",tempo:96.5,sends:[(target:(3),gain_db:-6.0),(target:(4))],"
              "colors:{(3):(255,0,0),(12):(1,2,3)},locators:Some((1.5,2.0)),main_send:Some((target:(9),"
              "gain_db:0.25)),kinds:[Drums],roles:[Lead,Other(\"Choir\"),Split(low:100.0,high:2000.0),Routed((target:(7),gain_db:1.0))],"
              "transpose:-12)");
    // The compact text must carry the same data, even without the blanks and trailing commas.
    EXPECT_EQ(*parse<Song>(*text), full_song());
}

TEST(RonWriter, LayoutIsASetting) {
    ron::Layout layout;
    layout.line_end = "\n";
    layout.indent = "  ";
    // Names appear on newtypes as well as records, so the nested id becomes `TrackId(3)`.
    layout.record_names = true;
    demo::Send send{{3}, 1.5f};
    auto text = ron::to_text(std::vector<demo::Send>{send}, layout);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "[\n  Send(\n    target: TrackId(3),\n    gain_db: 1.5,\n  ),\n]");
    ron::ReadOptions named;
    // Needed because the reader otherwise refuses a name on the outermost record. Names on nested
    // records need no option.
    named.top_level_name = true;
    auto back = ron::from_text<demo::Send>("Send(target: (3), gain_db: 1.5)", named);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, send);
}

TEST(RonWriter, FloatForms) {
    struct Case {
        double value;
        std::string_view text;
    };
    // Whole numbers keep a `.0` and no value uses an exponent, so 1e21 is spelled out as a 1 with
    // 21 zeros.
    for (const Case& c : std::vector<Case>{{120.0, "120.0"},
                                           {0.5, "0.5"},
                                           {0.0000001, "0.0000001"},
                                           {-0.0, "-0.0"},
                                           {1e21, "1000000000000000000000.0"},
                                           {INFINITY, "inf"},
                                           {-INFINITY, "-inf"},
                                           {NAN, "NaN"}}) {
        EXPECT_EQ(text_of(c.value), c.text);
        auto back = parse<double>(c.text);
        ASSERT_TRUE(back);
        // NaN compares unequal to itself, so it needs a test of its own.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(*back));
        else {
            // -0.0 equals 0.0, so the equality check below would miss a lost sign.
            EXPECT_EQ(std::signbit(*back), std::signbit(c.value));
            EXPECT_EQ(*back, c.value);
        }
    }
    // Fails if the writer widens a float to double before formatting, since 0.1f as a double
    // prints as 0.10000000149011612.
    EXPECT_EQ(text_of(0.1f), "0.1");
    EXPECT_EQ(*parse<float>("0.1"), 0.1f);
}

TEST(RonText, EscapesAndReadsBack) {
    struct Case {
        std::string text;
        std::string_view written;
    };
    // Control characters, the no-break space, a combining accent, invisible separators and
    // private-use characters must come out as escapes, while Cyrillic, Japanese and emoji stay
    // readable. The second entry passes a length of 4, since the plain constructor would stop at
    // the leading NUL.
    for (const Case& c : std::vector<Case>{
             {"a\nb\"c\\d", R"("a\nb\"c\\d")"},
             {std::string("\0\t\r'", 4), R"("\0\t\r\'")"},
             {"Привет", "\"Привет\""},
             {"a\u00a0b", R"("a\u{a0}b")"},
             {"e\u0301", R"("e\u{301}")"},
             {"\x7f\x01", R"("\u{7f}\u{1}")"},
             {"\u2028\u200b\ue000", R"("\u{2028}\u{200b}\u{e000}")"},
             {"日本 ok", "\"日本 ok\""},
             {"\U0001F600", "\"\U0001F600\""},
         }) {
        EXPECT_EQ(text_of(c.text), c.written);
        auto back = parse<std::string>(c.written);
        ASSERT_TRUE(back) << c.written << ": " << back.error().to_string();
        EXPECT_EQ(*back, c.text);
    }
    EXPECT_FALSE(ron::to_text(std::string("\xff")));
    // 0xc3 opens a two-byte character, but `(` is no continuation byte, so the path is not valid
    // UTF-8. Paths report this with their own message.
    auto path = ron::to_text(std::filesystem::path("/tmp/\xc3(x"));
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "path contains invalid UTF-8 characters");
}

TEST(RonReader, AcceptsTheWiderForms) {
    EXPECT_EQ(*parse<double>("120"), 120.0);
    EXPECT_EQ(*parse<double>("1.2e2"), 120.0);
    EXPECT_EQ(*parse<double>("+120.0"), 120.0);
    // Beyond the range of a double the result is infinity, whereas integers that do not fit are
    // refused.
    EXPECT_EQ(*parse<double>("1e400"), INFINITY);
    EXPECT_EQ(*parse<std::string>(R"("\x41\u{1F600}\u{a}")"), "A\U0001F600\n");
    // A raw string keeps its backslashes, so `\n` stays two characters.
    EXPECT_EQ(*parse<std::string>(R"##(r#"a "quoted" \n"#)##"), "a \"quoted\" \\n");
    EXPECT_EQ(*parse<std::string>("r\"x\""), "x");
    EXPECT_EQ(*parse<std::uint32_t>("0xff"), 255u);
    EXPECT_EQ(*parse<std::uint32_t>("0o17"), 15u);
    EXPECT_EQ(*parse<std::uint32_t>("0b1010"), 10u);
    EXPECT_EQ(*parse<std::uint32_t>("1_000_"), 1000u);
    EXPECT_EQ(*parse<std::int32_t>("+7"), 7);
    EXPECT_EQ(*parse<std::int32_t>("-0x10"), -16);
    // The digits alone are one more than INT64_MAX, so the range check has to take the sign into
    // account.
    EXPECT_EQ(*parse<std::int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(*parse<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(*parse<std::optional<double>>("Some (0.5)"), 0.5);
    EXPECT_EQ(*parse<std::optional<double>>("Some(0.5,)"), 0.5);
    EXPECT_EQ(*parse<std::optional<double>>("None"), std::nullopt);
    EXPECT_EQ((*parse<demo::Color>("(1, 2, 3,)")), (demo::Color{1, 2, 3}));
    EXPECT_EQ((*parse<std::vector<int>>("[1, 2,]")), (std::vector<int>{1, 2}));
    EXPECT_EQ((*parse<std::vector<int>>(" /* a /* nested */ comment */ [1, // two\n 2]\n// end")),
              (std::vector<int>{1, 2}));
    EXPECT_EQ((*parse<demo::TrackId>("TrackId(3,)")).value, 3u);
    // A repeated map key is allowed and the later entry wins, so key 1 ends as 0.25. A repeated
    // record field is an error instead.
    auto later = parse<std::map<std::uint32_t, double>>("{1: 0.5, 2: 1.0, 1: 0.25,}");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->at(1), 0.25);
    // Fields in any order, names on nested records, LF line ends, an unknown key of any shape.
    auto song = parse<Song>(
        "(tempo: 90, extra: [(a: 1, b: [Some(x), {\"k\": r\"v\"}]), Foo(1), 'c', -inf], name: \"x\",\n"
        " sends: [Send(target: TrackId(2))], main_send: Some(Send(target: (1), gain_db: 1.5)))");
    ASSERT_TRUE(song) << song.error().to_string();
    EXPECT_EQ(song->tempo, 90.0);
    EXPECT_EQ(song->sends.at(0).target.value, 2u);
    EXPECT_EQ(song->main_send->gain_db, 1.5f);
}

TEST(RonReader, Extensions) {
    // `implicit_some` lets `locators` and `main_send` drop `Some`, `unwrap_newtypes` lets a track
    // be a bare `4`, and `unwrap_variant_newtypes` lets `Routed` drop its inner parentheses.
    auto song = parse<Song>(
        "#![enable(implicit_some)] #![enable(unwrap_newtypes, unwrap_variant_newtypes,)]\n"
        "(name: \"x\", locators: (1.0, 2.0), main_send: (target: 4), roles: [Split(low: 1.0, high: 2.0), Routed(target: 3)],"
        " sends: [(target: TrackId(5))])");
    ASSERT_TRUE(song) << song.error().to_string();
    EXPECT_EQ(song->locators->second, 2.0);
    EXPECT_EQ(song->main_send->target.value, 4u);
    EXPECT_EQ(song->roles.at(0).high, 2.0);
    EXPECT_EQ(song->roles.at(1).send.target.value, 3u);
    // The wrapped form is still accepted while the extension is on.
    EXPECT_EQ(song->sends.at(0).target.value, 5u);
    // Without the attributes the same shortcuts fail.
    EXPECT_FALSE(parse<Song>("(name: \"x\", locators: (1.0, 2.0))"));
    // Keeps `Some` so that the bare `4` is the sole shortcut; the next check likewise writes `(3)`
    // to isolate the missing inner parentheses.
    EXPECT_FALSE(parse<Song>("(name: \"x\", main_send: Some((target: 4)))"));
    EXPECT_FALSE(parse<Song>("(name: \"x\", roles: [Routed(target: (3))])"));
}

TEST(RonReader, RefusesWithPosition) {
    struct Case {
        std::string_view text;
        // Hides the target type, so that one table can hold cases for many types.
        std::function<std::expected<void, ron::Error>(std::string_view)> read;
        std::string_view error;  // "line:column: message"
    };
    // The pointer argument serves just to deduce `T` and is not dereferenced, so a null pointer is
    // enough. The returned reader drops the parsed value and passes on the error.
    auto as = []<class T>(T*) {
        return [](std::string_view t) -> std::expected<void, ron::Error> {
            auto r = ron::from_text<T>(t);
            if (!r) return std::unexpected(r.error());
            return {};
        };
    };
    auto song = as(static_cast<Song*>(nullptr));
    auto dbl = as(static_cast<double*>(nullptr));
    auto u8 = as(static_cast<std::uint8_t*>(nullptr));
    auto u32 = as(static_cast<std::uint32_t*>(nullptr));
    auto i32 = as(static_cast<std::int32_t*>(nullptr));
    auto color = as(static_cast<demo::Color*>(nullptr));
    auto text = as(static_cast<std::string*>(nullptr));
    auto ints = as(static_cast<std::vector<int>*>(nullptr));
    auto opt = as(static_cast<std::optional<double>*>(nullptr));
    auto track = as(static_cast<demo::TrackId*>(nullptr));
    auto kinds = as(static_cast<std::vector<demo::Kind>*>(nullptr));
    auto sends = as(static_cast<std::vector<demo::Send>*>(nullptr));
    // Columns start at 1 and count characters, not bytes: in the `Ж` case the bad value is at
    // column 20, though it is the 21st byte. CRLF counts as one line end. Unterminated text is
    // reported at its opening quote and a missing field at the closing parenthesis. Values under
    // unknown keys are still checked, as the `extra` cases show.
    for (const Case& c : std::vector<Case>{
             {"1_0.0", dbl, "1:1: floats may not contain underscores"},
             {"\"\\q\"", text, "1:2: invalid escape"},
             {"\"abc", text, "1:1: unterminated text"},
             {"\"\\u{d800}\"", text, "1:2: invalid Unicode escape"},
             {"(1, 2)", color, "1:6: expected a tuple of 3 members, found 2"},
             {"(1, 2, 3, 4)", color, "1:11: expected a tuple of 3 members, found more"},
             {"[1, 2, 3]", color, "1:1: expected `(`"},
             {"(1, 2, 256)", color, "1:8: integer out of range"},
             {"-1", u32, "1:1: expected an unsigned integer"},
             {"4294967296", u32, "1:1: integer out of range"},
             {"2147483648", i32, "1:1: integer out of range"},
             {"1.5", u8, "1:1: expected an integer"},
             {"0x", u8, "1:1: expected an integer"},
             {"\"1\"", u8, "1:1: expected an integer"},
             {"[1 2]", ints, "1:4: expected `,` or `]`"},
             {"[1, 2", ints, "1:6: unexpected end of text, expected `]`"},
             {"[1] 2", ints, "1:5: unexpected text after the value"},
             {"[1] /* open", ints, "1:5: unclosed block comment"},
             {"Some 0.5", opt, "1:1: expected an option (None or Some(...))"},
             {"0.5", opt, "1:1: expected an option (None or Some(...))"},
             {"ClipId(3)", track, "1:1: expected TrackId, found `ClipId`"},
             {"3", track, "1:1: expected TrackId in parentheses"},
             {"[Drums, Bass]", kinds, "1:9: unknown variant `Bass`, expected one of `LeadVocal`, `Drums`"},
             {"[(gain_db: 1.0)]", sends, "1:15: missing field `target` in Send"},
             {"[(target: (1), target: (2))]", sends, "1:16: duplicate field `target` in Send"},
             {"[(target: (1), gain_db: \"x\")]", sends, "1:25: expected a float"},
             {"[Track(target: (1))]", sends, "1:2: expected a Send record, found `Track`"},
             {"[((1))]", sends, "1:3: expected a key"},
             {"Song(name: \"x\")", song, "1:1: the top-level record must not carry a name"},
             {"(name: \"x\", extra: [1, 2)", song, "1:25: expected `,` or `]`"},
             {"(name: \"x\", extra: 1_0.5)", song, "1:20: floats may not contain underscores"},
             {"(name: \"x\",\r\n  tempo: \"fast\")", song, "2:10: expected a float"},
             {"(name: \"Ж\", tempo: x)", song, "1:20: expected a float"},
             {"#![enable(implicit_some, fast)] 1.0", dbl, "1:26: unknown extension `fast`"},
             {"#![disable(implicit_some)] 1.0", dbl, "1:1: malformed extension attribute"},
             {"#![enable(implicit_some) 1.0", dbl, "1:26: expected `]`"},
             {"", dbl, "1:1: expected a float"},
             {"[1, \xff]", ints, "1:5: invalid UTF-8"},
         }) {
        auto result = c.read(c.text);
        // Must come before the next line, because `error()` may not be called on a successful
        // result. It also ends the test at the first case that is wrongly accepted.
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().to_string(), c.error) << c.text;
    }
}

TEST(RonDepth, LimitOf128ForReadingAndWriting) {
    auto nested = [](std::size_t levels, std::string_view leaf) {
        return std::string(levels, '[') + std::string(leaf) + std::string(levels, ']');
    };
    // Skipped values (any shape) count too.
    auto skipped = [&](std::size_t levels) {
        // The record itself is one level, so `levels - 1` brackets make up the rest: 128 means the
        // record plus 127 lists. `levels` must be at least 1, or the unsigned subtraction wraps
        // around.
        return parse<Song>("(name: \"x\", deep: " + nested(levels - 1, "1") + ")");
    };
    EXPECT_TRUE(skipped(128));
    EXPECT_EQ(skipped(129).error().message, "exceeded recursion limit");
    // Far beyond the limit stays a plain error, not a stack overflow.
    EXPECT_FALSE(parse<Song>("(name: \"x\", deep: " + nested(1'000'000, "") + ")"));

    using V = std::vector<std::vector<int>>;
    // The last argument sets the depth limit for writing. A list inside a list takes two levels,
    // so 2 is just enough and 1 is refused below.
    EXPECT_EQ(ron::to_text(V{{1}}, ron::Layout::compact(), 2).value(), "[[1]]");
    auto deep = ron::to_text(V{{1}}, ron::Layout::compact(), 1);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "exceeded recursion limit");
}

}  // namespace
