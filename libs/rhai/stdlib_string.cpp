// String functions. Positions and lengths count characters; a negative position counts from the
// end. Functions named make_*, trim, pad, truncate, crop, replace, remove, clear and set change
// the string they are called on.
#include <algorithm>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "rhai/stdlib.hpp"
#include "core/start_up.hpp"

namespace rhai {

using namespace stdlib;

namespace {

// Lets one function body serve both a string and a character argument. Anything that isn't a
// string is read as a character, so callers must register only these two kinds.
std::string text_of(const Value& v) {
    if (v.is_string()) return v.as_string();
    std::string s;
    daw::core::append_utf8(s, v.as_char());
    return s;
}

// An empty pattern matches at every character boundary, the ends included, as the language's
// own replace does; an empty string stays empty.
Result<Value> replace_empty(const CallContext& ctx, Value& target, const std::string& with) {
    const std::string& s = target.as_string();
    if (s.empty()) return Value();
    // Starts with the replacement for the boundary before the first character; each round then
    // adds one character and another replacement. `ab` with `-` becomes `-a-b-`.
    std::string out = with;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t from = pos;
        daw::core::next_code_point(s, pos);
        out.append(s, from, pos - from);
        out += with;
        // Checked in each round, so that a long replacement stops soon after the limit and not
        // after the whole string is built. `target` is unchanged on failure, since it is assigned
        // only at the end.
        if (auto c = check_string(ctx, out.size()); !c) return c;
    }
    target = Value(std::move(out));
    return Value();
}

// Turns a start and count in characters into a byte range, after `clamp_range` has fitted them to
// the length. The second offset is measured from `b`, not from the front: in `héllo`, start 1 and
// count 2 give b = 1 and e = 4, as `él` takes three bytes.
std::string sub(std::string_view s, std::int64_t start, std::int64_t count) {
    std::size_t len = daw::core::utf8_length(s);
    std::size_t from, n;
    clamp_range(start, count, len, from, n);
    std::size_t b = daw::core::utf8_offset(s, from);
    std::size_t e = b + daw::core::utf8_offset(s.substr(b), n);
    return std::string(s.substr(b, e - b));
}

// Nothing is found in an empty string, nor from a start at or past the end.
std::int64_t char_index_of(std::string_view s, std::string_view needle, std::int64_t start) {
    std::size_t len = daw::core::utf8_length(s);
    // A negative start further back than the string is long becomes 0, so the whole string is
    // searched.
    if (start < 0) start = std::max<std::int64_t>(0, static_cast<std::int64_t>(len) + start);
    if (len == 0 || start >= static_cast<std::int64_t>(len)) return -1;
    std::size_t from = daw::core::utf8_offset(s, static_cast<std::size_t>(start));
    // The search runs on bytes. In valid UTF-8 one character's bytes never begin inside another's,
    // so a match starts at a character.
    std::size_t at = s.find(needle, from);
    if (at == std::string_view::npos) return -1;
    // Counts the characters before the match: in `héllo` the first `l` is at byte 3 but at
    // position 2.
    return static_cast<std::int64_t>(daw::core::utf8_length(s.substr(0, at)));
}

// Registers one body for a string and for a character as second argument. The body has to read it
// through `text_of`, as `as_string` would not fit a character.
void both_needles(Registry& r, const char* name, NativeFn fn) {
    r.add(name, {Kind::String, Kind::String}, fn);
    r.add(name, {Kind::String, Kind::Char}, fn);
}

// A character in the other case where that is one character (ß stays ß, not SS).
char32_t char_case(char32_t c, bool upper) {
    std::string one;
    daw::core::append_utf8(one, c);
    const std::string mapped = upper ? daw::core::to_upper(one) : daw::core::to_lower(one);
    std::size_t at = 0;
    const char32_t first = daw::core::next_code_point(mapped, at);
    // The mapped text is accepted only if its first code point uses all of it; otherwise the
    // character comes back unchanged.
    return at == mapped.size() ? first : c;
}


// Length, case, trimming, searching and substrings.
DAW_START_UP void register_string_queries(Registry& r) {
    r.add("len", {Kind::String}, RHAI_FN { return Value(static_cast<std::int64_t>(daw::core::utf8_length(a[0].as_string()))); });
    // Counts UTF-8 bytes, where `len` counts characters: `é` is 2 here and 1 there.
    r.add("bytes", {Kind::String}, RHAI_FN { return Value(static_cast<std::int64_t>(a[0].as_string().size())); });
    r.add("is_empty", {Kind::String}, RHAI_FN { return Value(a[0].as_string().empty()); });
    for (bool upper : {true, false}) {
        r.add(upper ? "to_upper" : "to_lower", {Kind::String}, [upper](CallContext& ctx, std::span<Value> a) -> Result<Value> {
            std::string s = upper ? daw::core::to_upper(a[0].as_string()) : daw::core::to_lower(a[0].as_string());
            // The limit is tested on the result, as a change of case can change the number of
            // bytes.
            if (auto c = check_string(ctx, s.size()); !c) return c;
            return Value(std::move(s));
        });
        // Same mapping as above, but written back into the string. The check comes first, so a
        // refused result leaves the string as it was.
        r.add(upper ? "make_upper" : "make_lower", {Kind::String}, [upper](CallContext& ctx, std::span<Value> a) -> Result<Value> {
            std::string s = upper ? daw::core::to_upper(a[0].as_string()) : daw::core::to_lower(a[0].as_string());
            if (auto c = check_string(ctx, s.size()); !c) return c;
            a[0] = Value(std::move(s));
            return Value();
        });
        // A character can't grow into two, so this goes through `char_case` and may differ from
        // changing the case of a one-character string.
        r.add(upper ? "to_upper" : "to_lower", {Kind::Char}, [upper](CallContext&, std::span<Value> a) -> Result<Value> {
            return Value::character(char_case(a[0].as_char(), upper));
        });
        r.add(upper ? "make_upper" : "make_lower", {Kind::Char}, [upper](CallContext&, std::span<Value> a) -> Result<Value> {
            a[0] = Value::character(char_case(a[0].as_char(), upper));
            return Value();
        });
    }
    // `trimmed` looks into the string it is about to replace, so it is copied into a new string
    // before the assignment. Comparing sizes is enough to see a change, since trimming only takes
    // away from the ends.
    r.add("trim", {Kind::String}, RHAI_FN {
        const std::string_view trimmed = daw::core::trim_white_space(a[0].as_string());
        if (trimmed.size() != a[0].as_string().size()) a[0] = Value(std::string(trimmed));
        return Value();
    });
    // An empty needle is found in any string, even an empty one; `starts_with` and `ends_with`
    // agree. `index_of` differs, giving -1 for an empty string.
    both_needles(r, "contains", RHAI_FN { return Value(a[0].as_string().find(text_of(a[1])) != std::string::npos); });
    both_needles(r, "starts_with", RHAI_FN { return Value(a[0].as_string().starts_with(text_of(a[1]))); });
    both_needles(r, "ends_with", RHAI_FN { return Value(a[0].as_string().ends_with(text_of(a[1]))); });
    both_needles(r, "index_of", RHAI_FN { return Value(char_index_of(a[0].as_string(), text_of(a[1]), 0)); });
    for (Kind k : {Kind::String, Kind::Char})
        r.add("index_of", {Kind::String, k, Kind::Int}, RHAI_FN {
            return Value(char_index_of(a[0].as_string(), text_of(a[1]), a[2].as_int()));
        });
    r.add("sub_string", {Kind::String, Kind::Int, Kind::Int}, RHAI_FN { return Value(sub(a[0].as_string(), a[1].as_int(), a[2].as_int())); });
    // The largest integer as count stands for the rest of the string; `sub` has it cut to the
    // length.
    r.add("sub_string", {Kind::String, Kind::Int}, RHAI_FN { return Value(sub(a[0].as_string(), a[1].as_int(), INT64_MAX)); });
    // `range_bounds` turns the range into a start and a count, so inclusive and exclusive ranges
    // need no separate treatment here.
    r.add("sub_string", {Kind::String, Kind::Range}, RHAI_FN {
        std::int64_t s, n;
        range_bounds(a[1], s, n);
        return Value(sub(a[0].as_string(), s, n));
    });
}

// Changing a string in place: cropping, appending, popping, padding, replacing and removing.
DAW_START_UP void register_string_edits(Registry& r) {
    // `sub` returns a string of its own, so the old text can be replaced while it was the source.
    r.add("crop", {Kind::String, Kind::Int, Kind::Int}, RHAI_FN {
        a[0] = Value(sub(a[0].as_string(), a[1].as_int(), a[2].as_int()));
        return Value();
    });
    r.add("crop", {Kind::String, Kind::Int}, RHAI_FN {
        a[0] = Value(sub(a[0].as_string(), a[1].as_int(), INT64_MAX));
        return Value();
    });
    r.add("crop", {Kind::String, Kind::Range}, RHAI_FN {
        std::int64_t s, n;
        range_bounds(a[1], s, n);
        a[0] = Value(sub(a[0].as_string(), s, n));
        return Value();
    });
    // A negative length counts as 0, and one at or past the end changes nothing. The cut is made
    // at a byte offset found from the character count, so no character is split: `héllo` cut to 2
    // keeps three bytes.
    r.add("truncate", {Kind::String, Kind::Int}, RHAI_FN {
        std::int64_t n = std::max<std::int64_t>(0, a[1].as_int());
        std::size_t off = daw::core::utf8_offset(a[0].as_string(), static_cast<std::size_t>(n));
        if (off < a[0].as_string().size()) a[0].string_mut().resize(off);
        return Value();
    });
    // The text to add is a copy made before the string changes, so appending a string to itself
    // works. The joined size is checked first, and on failure nothing has been added.
    r.add("append", {Kind::String, Kind::Any}, RHAI_FN {
        // a BLOB joins as its UTF-8 text, as `s += blob` does
        std::string text = a[1].is_string() ? a[1].as_string()
                           : a[1].is_blob() ? blob_text(a[1].as_blob())
                                            : ctx.interpreter().display(a[1], false, ctx.position());
        if (auto c = check_string(ctx, a[0].as_string().size() + text.size()); !c) return c;
        a[0].string_mut() += text;
        return Value();
    });
    // The character has to be decoded before the string is shortened, because `s` refers to the
    // same text. An empty string gives unit.
    r.add("pop", {Kind::String}, RHAI_FN {
        const std::string& s = a[0].as_string();
        if (s.empty()) return Value();
        const std::size_t off = daw::core::utf8_offset(s, daw::core::utf8_length(s) - 1);
        std::size_t end = off;
        const char32_t c = daw::core::next_code_point(s, end);
        a[0].string_mut().resize(off);
        return Value::character(c);
    });
    // Takes the last n characters off and returns them as a string, in their order: from `héllo`
    // with 2, `keep` is 3, so `lo` is returned and `hél` stays. An n at or past the length takes
    // everything, and below 1 nothing, giving an empty string and not unit. The tail is copied
    // before the cut.
    r.add("pop", {Kind::String, Kind::Int}, RHAI_FN {
        const std::string& s = a[0].as_string();
        std::int64_t n = a[1].as_int();
        std::size_t len = daw::core::utf8_length(s);
        if (n <= 0) return Value(std::string());
        std::size_t keep = static_cast<std::size_t>(n) >= len ? 0 : len - static_cast<std::size_t>(n);
        std::size_t off = daw::core::utf8_offset(s, keep);
        std::string tail = s.substr(off);
        a[0].string_mut().resize(off);
        return Value(std::move(tail));
    });
    r.add("clear", {Kind::String}, RHAI_FN {
        a[0] = Value(std::string());
        return Value();
    });
    for (Kind k : {Kind::String, Kind::Char}) {
        // The target is a length in characters. `ab` padded to 7 with `xyz` needs 5 more: one
        // whole copy leaves 2, and the first two characters of the fill make `abxyzxy`. A string
        // already that long is left alone. An empty fill has to return early, as `fill_chars`
        // would be 0 in the division.
        r.add("pad", {Kind::String, Kind::Int, k}, RHAI_FN {
            std::int64_t target = a[1].as_int();
            std::string fill = text_of(a[2]);
            std::size_t len = daw::core::utf8_length(a[0].as_string());
            if (target <= static_cast<std::int64_t>(len)) return Value();
            // The target length is checked before the filling text is looked at.
            if (ctx.limits().max_string_size && static_cast<std::uint64_t>(target) > ctx.limits().max_string_size)
                return std::unexpected(Error::too_large("string"));
            if (fill.empty()) return Value();
            std::size_t fill_chars = daw::core::utf8_length(fill);
            std::size_t need = static_cast<std::size_t>(target) - len;
            std::size_t bytes = a[0].as_string().size() + (need / fill_chars + 1) * fill.size();
            if (auto c = check_string(ctx, bytes - fill.size()); !c) return c;
            std::string& s = a[0].string_mut();
            while (need >= fill_chars) {
                s += fill;
                need -= fill_chars;
            }
            if (need > 0) s += fill.substr(0, daw::core::utf8_offset(fill, need));
            return Value();
        });
    }
    for (Kind f : {Kind::String, Kind::Char})
        for (Kind t : {Kind::String, Kind::Char})
            r.add("replace", {Kind::String, f, t}, RHAI_FN {
                std::string find = text_of(a[1]);
                std::string with = text_of(a[2]);
                if (find.empty()) return replace_empty(ctx, a[0], with);
                const std::string& s = a[0].as_string();
                std::string out;
                std::size_t pos = 0;
                while (true) {
                    // `find` can't be empty here, as `replace_empty` has taken that case;
                    // otherwise the search would match at the same place for ever.
                    std::size_t at = s.find(find, pos);
                    if (at == std::string::npos) break;
                    out.append(s, pos, at - pos);
                    out += with;
                    // Tested after each replacement, so that many short matches with a long
                    // replacement can't grow `out` far past the limit.
                    if (auto c = check_string(ctx, out.size()); !c) return c;
                    // Continues after the match in the old text, so the replacement is never
                    // searched itself: `aaa` with `aa` to `b` gives `ba`. Each match moves `pos`
                    // above 0, which is why `pos == 0` after the loop means that nothing was
                    // found.
                    pos = at + find.size();
                }
                if (pos == 0) return Value();
                out.append(s, pos, std::string::npos);
                if (auto c = check_string(ctx, out.size()); !c) return c;
                a[0] = Value(std::move(out));
                return Value();
            });
    // Works on a copy and writes it back only when something was removed. An empty needle returns
    // at once, as erasing no bytes would repeat without end.
    both_needles(r, "remove", RHAI_FN {
        std::string find = text_of(a[1]);
        if (find.empty()) return Value();
        std::string s = a[0].as_string();
        std::size_t at;
        bool changed = false;
        while ((at = s.find(find)) != std::string::npos) {
            s.erase(at, find.size());
            changed = true;
        }
        if (changed) a[0] = Value(std::move(s));
        return Value();
    });
}

// Segments between separators, the last first, at most `max_parts` of them (the last one
// holding the rest of the string).
// Where `sep` occurs in `s`, as [begin, end) byte pairs in order, found from the start or (with
// `from_end`) from the end; an empty separator occurs before each character and at the end (so
// "ab" splits by "" into "", "a", "b", "").
std::vector<std::pair<std::size_t, std::size_t>> separators(std::string_view s, std::string_view sep, bool from_end) {
    std::vector<std::pair<std::size_t, std::size_t>> at;
    if (sep.empty()) {
        // The place is recorded before the test for the end, so the end of the string is included:
        // `ab` gives places 0, 1 and 2. The direction makes no difference to these.
        for (std::size_t i = 0;;) {
            at.emplace_back(i, i);
            if (i >= s.size()) break;
            daw::core::next_code_point(s, i);
        }
        return at;
    }
    if (from_end) {
        // The loop's condition also keeps `end - sep.size()` from wrapping below 0. A match has to
        // finish at or before `end`, so matches don't overlap: in `aaa`, `aa` is found at [1, 3)
        // from the end, but at [0, 2) from the start.
        for (std::size_t end = s.size(); end >= sep.size();) {
            const std::size_t pos = s.rfind(sep, end - sep.size());
            if (pos == std::string_view::npos) break;
            // Found from the last to the first, so each is put in front to keep the list in
            // ascending order.
            at.emplace(at.begin(), pos, pos + sep.size());
            end = pos;
        }
        return at;
    }
    for (std::size_t pos = 0; (pos = s.find(sep, pos)) != std::string_view::npos; pos += sep.size())
        at.emplace_back(pos, pos + sep.size());
    return at;
}

// The parts between the separators, at most `max_parts` of them (the last holds the rest),
// from the start or, with `from_end`, from the end. An empty string is one empty part.
Result<Value> split_parts(CallContext& ctx, std::string_view s, std::string_view sep, std::size_t max_parts, bool from_end) {
    Array out;
    if (s.empty()) return Value(Array{Value(std::string())});
    if (!from_end && !sep.empty()) {
        // counted first, so that the parts' list is made at its length and no list of the
        // separators' places is kept beside it
        std::size_t n = 1;
        // Starts at one part and adds one for each separator, stopping at `max_parts`: `a,b,c`
        // with at most 2 counts 2.
        for (std::size_t pos = 0; n < max_parts && (pos = s.find(sep, pos)) != std::string_view::npos; pos += sep.size()) ++n;
        // The number is known before a part is copied, so a list over the limit fails without
        // being built.
        if (auto c = check_array(ctx, n); !c) return c;
        out.reserve(n);
        std::size_t begin = 0;
        // Cuts all parts but the last. `find` can't fail here, because the count above met the
        // same separators in the same order.
        for (std::size_t pos; out.size() + 1 < n; begin = pos + sep.size()) {
            pos = s.find(sep, begin);
            out.push_back(Value(std::string(s.substr(begin, pos - begin))));
        }
        // The last part is whatever remains, separators included: with at most 2, `a,b,c` gives
        // `a` and `b,c`.
        out.push_back(Value(std::string(s.substr(begin))));
        return Value(std::move(out));
    }
    // Reached for an empty separator or a split from the end.
    const auto at = separators(s, sep, from_end);
    if (!from_end) {
        std::size_t begin = 0;
        // The `+ 1` keeps a place for the rest, which is added after the loop, so the list stays
        // within `max_parts`.
        for (std::size_t k = 0; k < at.size() && out.size() + 1 < max_parts; ++k) {
            out.push_back(Value(std::string(s.substr(begin, at[k].first - begin))));
            begin = at[k].second;
        }
        out.push_back(Value(std::string(s.substr(begin))));
    } else {
        std::size_t end = s.size();
        // Walks the separators backwards and takes the text after each one. `a,b,c` with at most 2
        // gives `c` first and then `a,b`, the rest from the front.
        for (std::size_t k = at.size(); k > 0 && out.size() + 1 < max_parts; --k) {
            out.push_back(Value(std::string(s.substr(at[k - 1].second, end - at[k - 1].second))));
            end = at[k - 1].first;
        }
        out.push_back(Value(std::string(s.substr(0, end))));
    }
    if (auto c = check_array(ctx, out.size()); !c) return c;
    return Value(std::move(out));
}

// The characters [start, start + count) of a string, for a `for` loop.
Result<Value> chars_between(CallContext&, const std::string& s, std::int64_t start, std::int64_t count) {
    // The iterator is given a separate string made by `sub`, so it goes over the characters as
    // they were at the call, even if the loop changes the original.
    return Value(Iter::text(sub(s, start, count)));
}

// Characters of a string, and splitting it.
DAW_START_UP void register_string_parts(Registry& r) {
    r.add("chars", {Kind::String}, RHAI_FN { return chars_between(ctx, a[0].as_string(), 0, INT64_MAX); });
    r.add("chars", {Kind::String, Kind::Int}, RHAI_FN { return chars_between(ctx, a[0].as_string(), a[1].as_int(), INT64_MAX); });
    r.add("chars", {Kind::String, Kind::Int, Kind::Int}, RHAI_FN {
        return chars_between(ctx, a[0].as_string(), a[1].as_int(), a[2].as_int());
    });
    // The bounds come from `chars_bounds`, where `sub_string` and `crop` use `range_bounds`;
    // compare the two before putting one in place of the other.
    r.add("chars", {Kind::String, Kind::Range}, RHAI_FN {
        std::int64_t s, n;
        chars_bounds(a[1], s, n);
        return chars_between(ctx, a[0].as_string(), s, n);
    });
    // Builds the whole array, where `chars` gives an iterator. `next_code_point` moves `i` on by
    // the bytes of each character, so the loop has no step of its own.
    r.add("to_chars", {Kind::String}, RHAI_FN {
        Array out;
        const std::string& s = a[0].as_string();
        for (std::size_t i = 0; i < s.size();) out.push_back(Value::character(daw::core::next_code_point(s, i)));
        if (auto c = check_array(ctx, out.size()); !c) return c;
        return Value(std::move(out));
    });
    // -1 is the last character. A position outside the string gives unit and not an error.
    r.add("get", {Kind::String, Kind::Int}, RHAI_FN {
        const std::string& s = a[0].as_string();
        std::int64_t i = a[1].as_int();
        std::size_t len = daw::core::utf8_length(s);
        if (i < 0) i += static_cast<std::int64_t>(len);
        if (i < 0 || i >= static_cast<std::int64_t>(len)) return Value();
        std::size_t off = daw::core::utf8_offset(s, static_cast<std::size_t>(i));
        return Value::character(daw::core::next_code_point(s, off));
    });
    // Replaces the character's byte span and does not overwrite it in place, since the new one may
    // have another length: `é` for `e` makes the string a byte longer. A position outside the
    // string changes nothing.
    r.add("set", {Kind::String, Kind::Int, Kind::Char}, RHAI_FN {
        const std::string& s = a[0].as_string();
        std::int64_t i = a[1].as_int();
        std::size_t len = daw::core::utf8_length(s);
        if (i < 0) i += static_cast<std::int64_t>(len);
        if (i < 0 || i >= static_cast<std::int64_t>(len)) return Value();
        const std::size_t off = daw::core::utf8_offset(s, static_cast<std::size_t>(i));
        std::size_t end = off;
        daw::core::next_code_point(s, end);
        std::string c;
        daw::core::append_utf8(c, a[2].as_char());
        a[0].string_mut().replace(off, end - off, c);
        return Value();
    });
    for (Kind k : {Kind::String, Kind::Char}) {
        for (bool rev : {false, true}) {
            const char* name = rev ? "split_rev" : "split";
            // `SIZE_MAX` parts stands for no limit on the splitting itself; the array limit still
            // applies.
            r.add(name, {Kind::String, k}, [rev](CallContext& ctx, std::span<Value> a) {
                return split_parts(ctx, a[0].as_string(), text_of(a[1]), SIZE_MAX, rev);
            });
            r.add(name, {Kind::String, k, Kind::Int}, [rev](CallContext& ctx, std::span<Value> a) {
                const std::int64_t n = a[2].as_int();
                // Fewer than one part is taken as one, which gives the whole string in a
                // one-element array. The test on the signed number also keeps a negative count
                // from turning into a huge unsigned one.
                return split_parts(ctx, a[0].as_string(), text_of(a[1]), n < 1 ? 1 : static_cast<std::size_t>(n), rev);
            });
        }
    }
    // Cuts at a character position. For `hello`, -2 becomes 3 and gives `hel` and `lo`. A negative
    // position before the front becomes 0 after the special case has been passed, so -10 gives an
    // empty string and then `hello`, the reverse of what 0 gives.
    r.add("split", {Kind::String, Kind::Int}, RHAI_FN {
        const std::string& s = a[0].as_string();
        std::int64_t i = a[1].as_int();
        std::size_t len = daw::core::utf8_length(s);
        if (i == 0) return Value(Array{Value(s), Value(std::string())});  // as the language splits at 0
        if (i < 0) i = std::max<std::int64_t>(0, static_cast<std::int64_t>(len) + i);
        std::size_t off = daw::core::utf8_offset(s, static_cast<std::size_t>(i));
        return Value(Array{Value(s.substr(0, off)), Value(s.substr(off))});
    });
    // Words between white space; an empty string is one empty word.
    r.add("split", {Kind::String}, RHAI_FN {
        const std::string& s = a[0].as_string();
        if (s.empty()) return Value(Array{Value(std::string())});
        Array out;
        std::size_t i = 0, word = std::string::npos;
        while (i < s.size()) {
            // `next_code_point` moves `i` past the character, so its first byte has to be kept for
            // a word's start or end.
            const std::size_t at = i;
            const bool space = daw::core::is_unicode_white_space(daw::core::next_code_point(s, i));
            // A word is added only on the first white space after it, so runs of white space make
            // no empty words: ` a  b ` gives `a` and `b`. A string of nothing but white space
            // gives an empty array.
            if (space && word != std::string::npos) {
                out.push_back(Value(s.substr(word, at - word)));
                word = std::string::npos;
            } else if (!space && word == std::string::npos) {
                word = at;
            }
        }
        if (word != std::string::npos) out.push_back(Value(s.substr(word)));
        if (auto c = check_array(ctx, out.size()); !c) return c;
        return Value(std::move(out));
    });
}

}  // namespace

// The entry point for strings. The three groups are visible only in this source, so a new group of
// string functions has to be called from here to reach scripts.
DAW_START_UP void register_strings(Registry& r) {
    register_string_queries(r);
    register_string_edits(r);
    register_string_parts(r);
}

}  // namespace rhai
