/*
 * Settles which separated stem of a reference recording each instrument group of the project is
 * compared with, and keeps separations on disk for reuse. The parsed options feed
 * ensure_reference_stems, which picks a model and a shift, finds or makes the reference stems,
 * runs the masking analysis and then sorts the groups by stem. That order matters, because a
 * guessed stem is checked against the stems the reference really has. Stored stems are looked up
 * through a manifest tied to the audio's content, and the manifest is written only after a
 * separation has succeeded.
 */
#include "reference/reference_stems.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "measure/diag_names.hpp"
#include "measure/number_option.hpp"
#include "tools/preset_library.hpp"
#include "measure/reference_align.hpp"
#include "measure/report_frame.hpp"
#include "tools/separation_ops.hpp"
#include "core/siphash.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "separate/store.hpp"

namespace daw::reference {

namespace fs = std::filesystem;
using script::AppError;
using script::AppResult;

namespace {

// Entries are beginnings of words, so "bass" also covers "bassline". Short entries reach further
// than long ones, which matters when adding to these lists.
constexpr std::string_view kBassWords[] = {"bass", "sub", "808", "бас", "саб"};
constexpr std::string_view kGuitarWords[] = {"gtr", "guit", "гит", "акуст"};
constexpr std::string_view kPianoWords[] = {"pian", "keys", "key", "rhodes", "wurl", "пиан", "клав", "фортеп"};

// Compares the start of each word, not any place inside it: "sub" matches "subkick" but not
// "dubsub". The comparison is exact, so the words must arrive in the same letter case as the
// lists.
template <std::size_t N>
bool has_keyword(std::string_view name, const std::string_view (&words)[N]) {
    for (const std::string& w : measure::name_words(name))
        for (std::string_view k : words)
            if (w.starts_with(k)) return true;
    return false;
}

// The instrument's own name has one, or more than half of all the names do.
template <std::size_t N>
bool names_say(std::span<const std::string> names, const std::string_view (&words)[N]) {
    // names[0] is read next, so an empty list has to leave here.
    if (names.empty()) return false;
    if (has_keyword(names[0], words)) return true;
    const auto count = std::count_if(names.begin(), names.end(), [&](const std::string& n) { return has_keyword(n, words); });
    // Doubling the count avoids rounding in a halved size: 2 hits in 4 names give 4 > 4, which
    // fails, and 3 give 6 > 4, which passes. The first name has already missed but still counts in
    // the total.
    return 2 * static_cast<std::size_t>(count) > names.size();
}

AppError invalid(std::string text) { return AppError::invalid(std::move(text)); }

// The folder made private to this user, with whatever folders lead to it.
AppResult<void> private_folder_in(const fs::path& folder) {
    // Only the parents are created here; the last folder is left to ensure_private_folder. With
    // the error_code form a file system failure comes back as an AppError instead of an exception.
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return std::unexpected(AppError::io(fmt::format("{}: {}", folder.parent_path().string(), ec.message()), ec.value()));
    return tools::ensure_private_folder(folder);
}

}  // namespace

// An absent key leaves the default in place, while a value of the wrong type is an error, never a
// silent default. The caller's extra_keys are accepted beside the five keys known here.
AppResult<StemComparisonOptions> read_stem_comparison_options(const rhai::Map& options,
                                                              std::span<const std::string> extra_keys) {
    std::vector<std::string> keys{"model", "shift", "map", "merge", "mix"};
    keys.insert(keys.end(), extra_keys.begin(), extra_keys.end());
    DAW_TRY_ASSIGN(range, measure::parse_render_options(options, keys));
    StemComparisonOptions o;
    o.range = range;
    // This refers into the local range, which was copied into o and not moved, so the pointers
    // handed out by given stay valid until the return.
    const rhai::Map& extra = range.extra;
    const auto given = [&](const char* key) -> const rhai::Value* {
        auto it = extra.find(key);
        return it == extra.end() ? nullptr : &it->second.flat();
    };
    // listen_db and apply are read only for callers that listed them in extra_keys.
    const auto wanted = [&](std::string_view key) {
        return std::find(extra_keys.begin(), extra_keys.end(), key) != extra_keys.end();
    };
    if (const rhai::Value* v = given("model")) {
        if (!v->is_string()) return std::unexpected(invalid("model is text"));
        o.model = v->as_string();
    }
    if (const rhai::Value* v = given("shift")) {
        DAW_TRY_ASSIGN(shift, measure::read_number_option(*v, "shift"));
        o.shift = shift;
    }
    if (const rhai::Value* v = given("map")) {
        if (!v->is_map()) return std::unexpected(invalid("map is #{instrument: stem}"));
        // The keys are matched exactly against group names later, in assign_instrument_stems; the
        // stem names pass through stem_alias there, so "Drum" works as well as "drums".
        for (const auto& [instrument, stem] : v->as_map()) {
            if (!stem.flat().is_string()) return std::unexpected(invalid("map is #{instrument: stem}"));
            o.map.insert_or_assign(std::string(instrument), stem.flat().as_string());
        }
    }
    if (const rhai::Value* v = given("merge")) {
        if (!v->is_bool()) return std::unexpected(invalid("merge is true or false"));
        o.merge = v->as_bool();
    }
    if (const rhai::Value* v = given("listen_db"); v && wanted("listen_db")) {
        DAW_TRY_ASSIGN(listen, measure::read_number_option(*v, "listen_db"));
        o.listen_db = listen;
    }
    if (const rhai::Value* v = given("apply"); v && wanted("apply")) {
        // Yes or no is folded into the same number as a graded value: true becomes 1.0 and false
        // 0.0.
        if (v->is_bool()) {
            o.apply = v->as_bool() ? 1.0 : 0.0;
        } else {
            DAW_TRY_ASSIGN(apply, measure::read_number_option(*v, "apply"));
            o.apply = apply;
        }
    }
    if (const rhai::Value* v = given("mix")) {
        // The type is tested first, so as_string is reached only for text.
        if (!v->is_string() || (v->as_string() != "tracks" && v->as_string() != "separated"))
            return std::unexpected(invalid("mix is \"separated\" or \"tracks\""));
        o.by_tracks = v->as_string() == "tracks";
    }
    return o;
}

// ---- instruments to stems

std::string guess_stem(measure::TrackClass cls, std::span<const std::string> names) {
    // The order of these tests decides the result. A vocal class wins over any name, and bass
    // words come before the rhythm class, so a group named "808" that is classed as rhythm goes to
    // "bass" and not to "drums".
    if (cls == measure::TrackClass::LeadVocal || cls == measure::TrackClass::BackingVocal) return "vocals";
    if (names_say(names, kBassWords)) return "bass";
    if (cls == measure::TrackClass::Rhythm) return "drums";
    // One rhythm name among the members is enough here, while bass, guitar and piano need the
    // group's own name or a majority.
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return measure::is_rhythm_name(n); })) return "drums";
    if (names_say(names, kGuitarWords)) return "guitar";
    if (names_say(names, kPianoWords)) return "piano";
    return "other";
}

// Synonyms are folded first and merge is applied last: "Voice" gives "vocals", and "Piano" gives
// "other" when merging. A name not known here comes back lower-cased but otherwise unchanged.
std::string stem_alias(std::string_view name, bool merge) {
    std::string lower = core::to_lower(name);
    if (lower == "rest" || lower == "music" || lower == "instrumental" || lower == "accompaniment") lower = "other";
    else if (lower == "drum") lower = "drums";
    else if (lower == "vocal" || lower == "voice") lower = "vocals";
    if (merge && lower == "piano") lower = "other";
    return lower;
}

// Returns one stem per group, in the order of a.groups; ensure_reference_stems relies on the
// shared index. The user's map comes first, then the guess from class and names, and returns that
// are not mapped are settled in a second pass.
std::vector<std::string> assign_instrument_stems(const model::Project& project, const measure::MaskingAnalysis& a,
                                                 const StemComparisonOptions& options,
                                                 std::span<const std::string> available) {
    std::vector<std::string> stems;
    for (const measure::AudibilityGroup& g : a.groups) {
        if (auto it = options.map.find(g.name); it != options.map.end()) {
            stems.push_back(stem_alias(it->second, options.merge));
            continue;
        }
        // The group's own name must stay first, because names_say lets that one decide alone.
        std::vector<std::string> names{g.name};
        for (std::size_t m : g.members)
            if (m < a.names.size()) names.push_back(a.names[m]);
        std::string stem = stem_alias(guess_stem(g.cls, names), options.merge);
        // A guess the separation did not produce falls back: "guitar" becomes "other" when the
        // reference has no guitar stem. Mapped stems skip this step.
        if (std::find(available.begin(), available.end(), stem) == available.end()) stem = "other";
        stems.push_back(std::move(stem));
    }
    // The stem of the group a sending track belongs to.
    const auto sending_stem = [&](model::TrackId track) -> std::optional<std::string> {
        // The track may be a group itself or a member of one, so both are tried. This reads stems
        // and may only be called once the first loop has filled it.
        for (std::size_t g = 0; g < a.groups.size(); ++g)
            if (a.groups[g].id == track) return stems[g];
        for (std::size_t k = 0; k < a.track_ids.size(); ++k)
            if (a.track_ids[k] == track && k < a.group_of_track.size() && a.group_of_track[k] < stems.size())
                return stems[a.group_of_track[k]];
        return std::nullopt;
    };
    // A return carries what is sent to it, so its stem follows its senders and replaces the guess
    // made from its name. Senders that belong to no group are left out.
    for (std::size_t g = 0; g < a.groups.size(); ++g) {
        const measure::AudibilityGroup& group = a.groups[g];
        if (group.kind != measure::GroupKind::Return || options.map.contains(group.name)) continue;
        std::vector<std::string> senders;
        for (const model::Track& t : project.tracks)
            if (std::any_of(t.sends.begin(), t.sends.end(), [&](const model::TrackSend& s) { return s.target == group.id; }))
                if (auto stem = sending_stem(t.id)) senders.push_back(*stem);
        // all_of is true for an empty list, so the empty test is needed before front() is used.
        // Senders on "drums" and "drums" give "drums"; "drums" and "vocals" give "other".
        const bool agree = !senders.empty() && std::all_of(senders.begin(), senders.end(),
                                                           [&](const std::string& s) { return s == senders.front(); });
        stems[g] = agree ? senders.front() : "other";
    }
    return stems;
}

// The shift is printed with its sign and three decimals, 1.5 as "+1.500 s", and is ignored when
// the reference is not placed.
std::string stem_comparison_heading(const std::string& model, bool by_tracks, bool placed, double shift,
                                    const std::vector<StemInstruments>& stems) {
    std::string text = fmt::format("{}, mix {} (reference {})\n", model, by_tracks ? "by tracks" : "separated",
                                   placed ? fmt::format("{:+.3f} s", shift)
                                          : std::string("not placed: whole song against whole reference"));
    for (const StemInstruments& s : stems) {
        std::string names;
        for (const std::string& n : s.instruments) names += (names.empty() ? "" : ", ") + n;
        text += fmt::format("  {}: {}\n", s.stem, names);
    }
    return text;
}

// Without warnings the text is empty, so no bare heading appears in the report.
std::string warnings_text(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return {};
    std::string text = "warnings:\n";
    for (const std::string& w : warnings) text += "  " + w + "\n";
    return text;
}

// The order follows compared, not setup.members, and a stem without instruments is left out.
std::vector<StemInstruments> stems_summary(const StemComparisonSetup& setup, const std::vector<std::string>& compared) {
    std::vector<StemInstruments> out;
    for (const std::string& stem : compared)
        for (const StemInstruments& m : setup.members)
            if (m.stem == stem) out.push_back(m);
    return out;
}

// ---- the stores

fs::path reference_store_folder(const fs::path& reference, std::string_view digest, std::string_view model) {
    // The readable name is for people; the first 12 characters of the digest keep two different
    // recordings with the same file name apart. Each model gets its own folder below that.
    const std::string stem = reference.stem().string();
    const std::string name = stem.empty() ? std::string("reference") : tools::safe_file_name(stem);
    return separate::reference_stems_folder() / fmt::format("{} {}", name, digest.substr(0, 12)) / std::string(model);
}

// An environment variable that is set but empty counts as unset, so the next choice is tried.
fs::path mix_stems_cache_folder() {
    // Private to this user: a shared temporary folder would let another user plant a manifest.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return fs::path(cache) / "plovatek-mix-stems";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / "plovatek-mix-stems";
    return separate::reference_stems_folder().parent_path() / "plovatek-mix-stems";
}

// Rate, length, model and every sample go into the key, so a changed mix or another model leads to
// a new separation. Changing what is hashed, or its order, makes stems already cached unfindable.
std::uint64_t mix_cache_key(std::span<const float> left, std::span<const float> right, std::uint32_t rate,
                            std::string_view model) {
    core::SipHasher h;
    h.u32(rate);
    h.u64(left.size());
    h.text(model);
    h.u8(0xFF);
    for (float v : left) h.f32(v);
    for (float v : right) h.f32(v);
    return h.finish();
}

AppResult<std::vector<tools::StemFile>> separate_mix_cached(script::ScriptSession& session, std::span<const float> left,
                                                     std::span<const float> right, std::uint32_t rate,
                                                     const tools::SeparationModel& model, const tools::SeparationTools& tools) {
    // Zero-padded to 16 hex digits, so 255 becomes "00000000000000ff". The same text names the
    // folder and is checked against the manifest.
    const std::string key = fmt::format("{:016x}", mix_cache_key(left, right, rate, model.id));
    const fs::path folder = mix_stems_cache_folder() / fmt::format("{}-{}", key, model.id);
    // A hit returns before any folder is made or the separator is run.
    if (auto found = tools::read_stems_manifest(key, folder)) return *found;
    if (auto made = private_folder_in(mix_stems_cache_folder()); !made) return std::unexpected(made.error());
    if (auto made = tools::ensure_private_folder(folder); !made) return std::unexpected(made.error());
    (void)tools::clear_stems_folder(folder);
    DAW_TRY_ASSIGN(separated, tools::separate_to_folder(session, left, right, rate, model, folder, "mix", tools));
    std::vector<tools::StemFile> stems;
    for (const tools::StemEntry& e : separated.stems) stems.push_back({e.stem, e.path});
    // Written last, since the manifest is what makes the folder count as a hit: a separation that
    // fails returns before this point.
    if (auto written = tools::write_stems_manifest(folder, key, stems, nlohmann::json::object()); !written)
        return std::unexpected(written.error());
    return stems;
}

// The model and the shift are settled before any audio is hashed or separated, so a bad model name
// fails early.
AppResult<StemComparisonSetup> ensure_reference_stems(script::ScriptSession& session, std::string_view path,
                                                      const StemComparisonOptions& options,
                                                      const tools::SeparationTools& tools) {
    StemComparisonSetup setup;
    // A model asked for by name must be installed; no other one is put in its place.
    if (options.model) {
        const auto installed = separate::installed_models();
        auto it = std::find_if(installed.begin(), installed.end(),
                               [&](const separate::InstalledModel& m) { return m.id == *options.model; });
        if (it == installed.end())
            return std::unexpected(invalid(fmt::format("no separation model {} on this machine", *options.model)));
        setup.model = it->id;
    } else {
        auto best = separate::stems_model();
        if (!best) return std::unexpected(invalid("no separation model on this machine: download_model(\"sw-6stem\")"));
        setup.model = best->id;
    }
    // A shift given in the options wins over the one confirmed in the session. With neither,
    // placed is not set here and the heading's "not placed" wording depends on it.
    if (options.shift) {
        setup.placed = true;
        setup.shift = *options.shift;
    } else if (auto known = measure::confirmed_reference_shift(session, path)) {
        setup.placed = true;
        setup.shift = *known;
    }

    const fs::path full = script::resolve_session_path(session, fs::path(std::string(path)));
    // The digest is taken from the file's contents, so a recording edited under the same name does
    // not pick up the stems of its earlier contents.
    auto digest = separate::file_sha256(full);
    if (!digest) return std::unexpected(invalid(fmt::format("reference: {}", digest.error().message())));
    const fs::path store = reference_store_folder(full, *digest, setup.model);
    const std::string name = full.stem().empty() ? std::string("reference") : tools::safe_file_name(full.stem().string());
    const fs::path legacy = session.base_folder / "Reference stems" / name / setup.model;
    // Two places are searched with the full digest, the shared store first and then the session's
    // own folder. Stems found in the second are used where they lie, without being copied.
    if (auto found = tools::read_stems_manifest(*digest, store)) {
        setup.reference_stems = std::move(*found);
    } else if (auto old = tools::read_stems_manifest(*digest, legacy)) {
        setup.reference_stems = std::move(*old);
    } else {
        // The recording's folder, which holds one folder per model, has to exist before the
        // model's own folder can be made in it.
        if (auto made = private_folder_in(store.parent_path()); !made) return std::unexpected(made.error());
        if (auto made = tools::ensure_private_folder(store); !made) return std::unexpected(made.error());
        // Only the files a manifest of ours lists go; anything else in the folder stays.
        if (auto cleared = tools::clear_stems_folder(store); !cleared) return std::unexpected(cleared.error());
        DAW_TRY_ASSIGN(separated, tools::separate_file_op(session, std::string(path), setup.model, store.string(), tools));
        for (const tools::StemEntry& e : separated.stems) setup.reference_stems.push_back({e.stem, e.path});
        // A path can hold bytes that are not valid UTF-8, on which the JSON library throws by
        // default when writing text, so it is converted first.
        const nlohmann::json extra{{"model", setup.model}, {"reference", core::lossy_utf8(full.string())}};
        if (auto written = tools::write_stems_manifest(store, *digest, setup.reference_stems, extra); !written)
            return std::unexpected(written.error());
    }

    DAW_TRY_ASSIGN(audibility, measure::analyse_track_masking(session, options.range, options.listen_db));
    setup.audibility = std::move(audibility);
    // These names need reference_stems to be filled, whichever of the three ways above supplied
    // them.
    std::vector<std::string> available;
    for (const tools::StemFile& s : setup.reference_stems) available.push_back(s.name);
    setup.group_stems = assign_instrument_stems(session.project(), setup.audibility, options, available);
    // Gathers the groups under their stems in order of first appearance: "drums", "bass", "drums"
    // gives a drums entry with two instruments and a bass entry with one.
    for (std::size_t g = 0; g < setup.group_stems.size(); ++g) {
        auto it = std::find_if(setup.members.begin(), setup.members.end(),
                               [&](const StemInstruments& m) { return m.stem == setup.group_stems[g]; });
        // The iterator is taken anew from insert, because growing the vector can invalidate the
        // old one.
        if (it == setup.members.end()) it = setup.members.insert(setup.members.end(), {setup.group_stems[g], {}});
        it->instruments.push_back(setup.audibility.groups[g].name);
    }
    return setup;
}

}  // namespace daw::reference
