/*
 * Edits MIDI clips in a session and carries them to and from Standard MIDI Files. A change to a
 * clip's contents looks the clip up, works on a copy and hands the result to the session as one
 * edit, so a refusal on the way leaves the stored clip as it was. Notes and controller changes run
 * through the same templates, told apart by a member pointer and a function that gives the time to
 * sort by. Import reads the whole file before it touches the project; export gathers its tracks in
 * memory, writes them in one go and may leave a warning in the session.
 */
#include "script/midi_clip_ops.hpp"

#include <algorithm>
#include <compare>
#include <fmt/format.h>
#include <span>
#include <langinfo.h>
#include <locale.h>
#include <type_traits>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/unicode.hpp"
#include "model/edit.hpp"
#include "model/element_checks.hpp"
#include "model/queries.hpp"
#include "script/batch.hpp"
#include "script/clip_ops.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

// Far above any real MIDI file (100000 notes take about 1 MB); a larger file is refused unread.
constexpr std::uint64_t kMaxMidiFileBytes = 256ull << 20;

// strong_order ranks every double, NaN included, so the comparison stays consistent for times that
// have not been validated yet; a plain < on NaN would break what the sort requires. Items with the
// same key keep their order.
template <class T, class Key>
void stable_sort_by(std::vector<T>& items, Key key) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return std::strong_order(key(a), key(b)) < 0; });
}

double note_start(const m::MidiNote& n) { return n.start_sec; }
double control_time(const m::MidiControl& c) { return c.time_sec; }

// Checks the changed clip before any edit and applies nothing when it equals the current one.
AppResult<void> store_midi_clip(ScriptSession& session, const m::MidiClip& current, m::MidiClip changed) {
    if (auto valid = m::validate_midi_clip(changed); !valid) return std::unexpected(model_error(valid.error()));
    if (changed == current) return {};
    return apply_session_edit(session, ed::ReplaceMidiClip{std::move(changed)});
}

// Position after every item whose key is at or before the new one's, in a list sorted by key.
template <class List, class Key>
std::size_t insert_index(const List& items, double at, Key key) {
    using T = typename List::value_type;
    // With starts 0, 1, 1, 2 a new item at 1 gets index 3, behind its equals. That is also where a
    // stable sort leaves an item appended to the list.
    auto it = std::upper_bound(items.begin(), items.end(), at,
                               [&](double value, const T& item) { return std::strong_order(value, key(item)) < 0; });
    return static_cast<std::size_t>(it - items.begin());
}

}  // namespace

namespace {

// On success the pointer is never null, so callers dereference it at once. It is borrowed, not
// owned, and const, so changes are made to a copy of the clip.
AppResult<const m::MidiClip*> found_or_fail(const m::Project& project, const m::MidiClip* clip, m::ClipId id) {
    if (!clip) return no_midi_clip(project, id);
    return clip;
}

}  // namespace

AppResult<const m::MidiClip*> find_midi_clip_or_fail(const m::Project& project, m::ClipId id) {
    return found_or_fail(project, find_midi_clip(project, id), id);
}

AppResult<const m::MidiClip*> find_midi_clip_or_fail(const ScriptSession& session, m::ClipId id) {
    return found_or_fail(session.project(), find_midi_clip(session, id), id);
}

namespace {

// Needs a batch opened by the caller. The track goes in before the clip that sits on it, so a
// failure at the clip leaves the new track behind for the caller to roll back.
AppResult<std::pair<m::TrackId, m::ClipId>> add_track_and_clip(ScriptSession& session, m::TrackId below,
                                                                const std::string& track_name, m::MidiClip clip) {
    auto track_id = next_id(session.next_track_id);
    if (!track_id) return std::unexpected(track_id.error());
    const m::TrackId track{*track_id};
    if (auto added = add_track_below(session, m::track_new(track, track_name), below); !added)
        return std::unexpected(added.error());
    auto clip_id = next_id(session.next_clip_id);
    if (!clip_id) return std::unexpected(clip_id.error());
    clip.id = m::ClipId{*clip_id};
    if (auto added = apply_session_edit(session, ed::AddMidiClip{track, clip}); !added)
        return std::unexpected(added.error());
    return std::pair{track, clip.id};
}

}  // namespace

// Wraps the two edits in a batch so that a track without its clip does not remain when the second
// step fails. If the rollback fails as well, its error is returned in place of the one that caused
// it.
AppResult<std::pair<m::TrackId, m::ClipId>> add_track_with_midi_clip(ScriptSession& session, m::TrackId below,
                                                                   const std::string& track_name, m::MidiClip clip) {
    begin_session_batch(session);
    auto made = add_track_and_clip(session, below, track_name, std::move(clip));
    if (!made) {
        if (auto rolled = rollback_batch_in_session(session); !rolled) return std::unexpected(rolled.error());
        return std::unexpected(made.error());
    }
    if (auto committed = commit_batch_in_session(session); !committed) return std::unexpected(committed.error());
    return *made;
}

AppResult<m::ClipId> add_midi_clip_op(ScriptSession& session, m::TrackId track, std::string name, double start_sec,
                                      double duration_sec) {
    if (auto found = find_track(session, track); !found) return std::unexpected(found.error());
    if (auto fits = check_timeline_span(session, name, start_sec, duration_sec); !fits) return std::unexpected(fits.error());
    // The id is drawn after the track and the span have been checked, so those refusals do not use
    // one up.
    auto id = next_id(session.next_clip_id);
    if (!id) return std::unexpected(id.error());
    m::MidiClip clip;
    clip.id = m::ClipId{*id};
    clip.name = std::move(name);
    clip.timeline_start_sec = start_sec;
    clip.duration_sec = duration_sec;
    if (auto applied = apply_session_edit(session, ed::AddMidiClip{track, std::move(clip)}); !applied)
        return std::unexpected(applied.error());
    return m::ClipId{*id};
}

namespace {

// A note or controller change is placed from its clip's start; its end must fit the timeline.
double timeline_end(const m::MidiClip& clip, const m::MidiNote& note) {
    // A clip at 10 s with a note at 2 s lasting 1.5 s ends that note at 13.5 s. The clip's own
    // length plays no part, so a note may reach past the clip's end and still be measured in full.
    return clip.timeline_start_sec + note.start_sec + note.duration_sec;
}
double timeline_end(const m::MidiClip& clip, const m::MidiControl& control) {
    return clip.timeline_start_sec + control.time_sec;
}
// These overloads tell the timeline check which kind of place is being tested, so the template
// below works for both item types.
TimelinePlace item_place(const m::MidiNote&) { return TimelinePlace::NoteEnd; }
TimelinePlace item_place(const m::MidiControl&) { return TimelinePlace::ControlTime; }

// Stops at the first item, in the given order, that ends past the timeline's limit, and returns
// what the timeline check says about it.
template <class T>
AppResult<void> check_items_fit(const ScriptSession& session, const m::MidiClip& clip, std::span<const T> items) {
    const double limit = timeline_limit_sec(session);
    for (const T& item : items) {
        const double end = timeline_end(clip, item);
        // A NaN or infinite time is passed over here and left to the clip validation, which the
        // callers run afterwards.
        if (!std::isfinite(end) || end <= limit) continue;
        return check_timeline_time(session, item_place(item), clip.name, end);
    }
    return {};
}

// The notes and the controller changes of a clip are kept alike: sorted stably by time, checked
// with the whole clip, stored only when changed.
template <class T, class Key>
AppResult<void> set_clip_list(ScriptSession& session, m::ClipId clip, std::vector<T> items,
                              m::CowSeq<T> m::MidiClip::*field, Key key) {
    auto found = find_midi_clip_or_fail(session, clip);
    if (!found) return std::unexpected(found.error());
    // This runs before the sort, so when several items lie too late, the first one in the caller's
    // order is the one reported.
    if (auto fits = check_items_fit(session, **found, std::span<const T>(items)); !fits) return fits;
    stable_sort_by(items, key);
    // The copy carries over the name, the place and the other list; the found clip stays as it
    // was, so that old and new can be compared before storing.
    m::MidiClip changed = **found;
    changed.*field = std::move(items);
    return store_midi_clip(session, **found, std::move(changed));
}

// Whether the list of a valid clip is already as the stable sort by key leaves it. Its keys do not
// decrease from 0; the order of the sort, which puts -0 before 0, can only differ from that among
// the keys at 0, which lead the list.
template <class T, class Key>
bool in_sorted_order(const m::CowSeq<T>& list, Key key) {
    const auto before_key = [&](const T& a, const T& b) { return std::strong_order(key(a), key(b)) < 0; };
    // -0 equals 0.0, so both zeros count as leading keys. For keys 0, -0, 1 the search stops at 1
    // and the test of the first two fails, which sends the caller through the full sort.
    const auto past_zero = std::find_if(list.begin(), list.end(), [&](const T& a) { return key(a) != 0.0; });
    return std::is_sorted(list.begin(), past_zero, before_key);
}

// Inserts one item at its sorted place and returns that index. Usually this needs neither a sort
// nor a check of the whole list; a list that is full or has its zeros out of order is rebuilt
// through set_clip_list instead.
template <class T, class Key>
AppResult<std::size_t> add_to_clip_list(ScriptSession& session, m::ClipId clip, const T& item,
                                        m::CowSeq<T> m::MidiClip::*field, Key key) {
    auto found = find_midi_clip_or_fail(session, clip);
    if (!found) return std::unexpected(found.error());
    const m::MidiClip& current = **found;
    if (auto fits = check_items_fit(session, current, std::span<const T>(&item, 1)); !fits)
        return std::unexpected(fits.error());
    const m::CowSeq<T>& list = current.*field;
    // The index is found before either path is taken, since both insert at it.
    const std::size_t index = insert_index(list, key(item), key);
    const std::size_t limit = std::is_same_v<T, m::MidiNote> ? m::kMaxMidiNotes : m::kMaxMidiControls;
    // A full list has to go the long way because the short check below looks at a clip with a
    // single item and could not notice the count.
    if (list.size() >= limit || !in_sorted_order(list, key)) {
        std::vector<T> items = list.to_vector();
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), item);
        if (auto stored = set_clip_list(session, clip, std::move(items), field, key); !stored)
            return std::unexpected(stored.error());
        return index;
    }
    // The clip is valid and stays in order, so only the new item can break a rule: checked in a
    // clip that holds it alone, it fails with the whole clip's first failure.
    m::MidiClip alone = current;
    // Both lists are emptied, so the cost of the check does not grow with the clip, while its
    // name, place and length are still there for the rules that use them.
    alone.notes.clear();
    alone.controls.clear();
    (alone.*field).push_back(item);
    if (auto valid = m::validate_midi_clip(alone); !valid) return std::unexpected(model_error(valid.error()));
    // Starts again from the current clip, because the one used for the check has lost its lists.
    // No comparison with the old clip is needed: the list has grown by one, so the two differ.
    m::MidiClip changed = current;
    (changed.*field).insert_at(index, item);
    if (auto applied = apply_session_edit(session, ed::ReplaceMidiClip{std::move(changed)}); !applied)
        return std::unexpected(applied.error());
    return index;
}

// Taking an item out of a valid clip in sorted order keeps it so, and valid.
template <class T, class Key>
AppResult<void> remove_from_clip_list(ScriptSession& session, m::ClipId clip, std::size_t index,
                                      m::CowSeq<T> m::MidiClip::*field, Key key, const char* out_of_range) {
    auto found = find_midi_clip_or_fail(session, clip);
    if (!found) return std::unexpected(found.error());
    const m::CowSeq<T>& list = (**found).*field;
    // The index is unsigned, so this one test covers it: in a list of 3, index 2 is the last
    // accepted, and an empty list accepts none.
    if (index >= list.size()) return invalid(out_of_range);
    // The item is taken out before the sort, so the index means the position the caller saw, not
    // the one after sorting.
    if (!in_sorted_order(list, key)) {
        std::vector<T> items = list.to_vector();
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
        return set_clip_list(session, clip, std::move(items), field, key);
    }
    // No validation or comparison follows here: one item fewer breaks no rule that held before,
    // and the shorter list always differs from the old one.
    m::MidiClip changed = **found;
    (changed.*field).erase_at(index);
    return apply_session_edit(session, ed::ReplaceMidiClip{std::move(changed)});
}

}  // namespace

// Replaces the whole list, and the notes may come in any order. A list that sorts to what the clip
// already holds succeeds without an edit.
AppResult<void> set_midi_notes_op(ScriptSession& session, m::ClipId clip, std::vector<m::MidiNote> notes) {
    return set_clip_list(session, clip, std::move(notes), &m::MidiClip::notes, note_start);
}

AppResult<std::size_t> add_midi_note_op(ScriptSession& session, m::ClipId clip, const m::MidiNote& note) {
    return add_to_clip_list(session, clip, note, &m::MidiClip::notes, note_start);
}

// Indices are positions in the stored, sorted list, so adding or removing an earlier note shifts
// the index of the later ones. Look an index up again after a change.
AppResult<void> remove_midi_note_op(ScriptSession& session, m::ClipId clip, std::size_t index) {
    return remove_from_clip_list(session, clip, index, &m::MidiClip::notes, note_start,
                                 "MIDI note index is out of range");
}

AppResult<void> set_midi_controls_op(ScriptSession& session, m::ClipId clip, std::vector<m::MidiControl> controls) {
    return set_clip_list(session, clip, std::move(controls), &m::MidiClip::controls, control_time);
}

AppResult<std::size_t> add_midi_control_op(ScriptSession& session, m::ClipId clip, const m::MidiControl& control) {
    return add_to_clip_list(session, clip, control, &m::MidiClip::controls, control_time);
}

AppResult<void> remove_midi_control_op(ScriptSession& session, m::ClipId clip, std::size_t index) {
    return remove_from_clip_list(session, clip, index, &m::MidiClip::controls, control_time,
                                 "MIDI controller change index is out of range");
}

// Note and controller times count from the clip's start, so they follow the clip without being
// rewritten; the edit needs just the new track and start. The target track may be the one the clip
// is already on.
AppResult<void> move_midi_clip_op(ScriptSession& session, m::ClipId clip, m::TrackId track, double start_sec) {
    auto found = find_midi_clip_or_fail(session, clip);
    if (!found) return std::unexpected(found.error());
    if (auto to = find_track(session, track); !to) return std::unexpected(to.error());
    if (auto fits = check_timeline_span(session, (*found)->name, start_sec, (*found)->duration_sec); !fits) return fits;
    return apply_session_edit(session, ed::MoveMidiClip{clip, track, start_sec});
}

// Changes the length alone; the lists are carried over whole. Shortening a clip from 8 s to 4 s
// keeps a note at 6 s in its list, though export then leaves it out, and lengthening the clip
// again brings it back into range.
AppResult<void> resize_midi_clip_op(ScriptSession& session, m::ClipId clip, double duration_sec) {
    auto found = find_midi_clip_or_fail(session, clip);
    if (!found) return std::unexpected(found.error());
    if (auto fits = check_timeline_span(session, (*found)->name, (*found)->timeline_start_sec, duration_sec); !fits)
        return fits;
    m::MidiClip changed = **found;
    changed.duration_sec = duration_sec;
    return apply_session_edit(session, ed::ReplaceMidiClip{std::move(changed)});
}

AppResult<void> remove_midi_clip_op(ScriptSession& session, m::ClipId clip) {
    // The lookup serves the error for an unknown id; its result is not needed.
    if (auto found = find_midi_clip_or_fail(session, clip); !found) return std::unexpected(found.error());
    return apply_session_edit(session, ed::RemoveMidiClip{clip});
}

// Returns the ids by start time, and clips with the same start in the order the track holds them.
// Pointers are sorted rather than clips, which avoids copying their lists and leaves the track's
// own order alone; an empty track gives an empty list.
AppResult<std::vector<m::ClipId>> list_midi_clips(const ScriptSession& session, m::TrackId track) {
    auto found = find_track(session, track);
    if (!found) return std::unexpected(found.error());
    std::vector<const m::MidiClip*> clips;
    for (const m::MidiClip& c : (*found)->midi_clips) clips.push_back(&c);
    stable_sort_by(clips, [](const m::MidiClip* c) { return c->timeline_start_sec; });
    std::vector<m::ClipId> ids;
    ids.reserve(clips.size());
    for (const m::MidiClip* c : clips) ids.push_back(c->id);
    return ids;
}

// ---------------------------------------------------------------- Standard MIDI Files

std::string_view midi_text_encoding_name(m::MidiTextEncoding encoding) {
    switch (encoding) {
        case m::MidiTextEncoding::Utf8: return "Utf8";
        case m::MidiTextEncoding::Cp1251: return "Windows1251";
        case m::MidiTextEncoding::Cp1252: return "Windows1252";
        case m::MidiTextEncoding::Latin: return "Ascii";
    }
    // Reached when the value matches none of the cases; without it the function would end without
    // returning a value.
    return "Ascii";
}

// Maps the character set of the environment to one of the supported encodings. Anything unknown
// falls back to Latin, so this never fails.
m::MidiTextEncoding system_midi_text_encoding() {
    // The environment's character set, read without touching the program's global locale.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    // newlocale gives null when the environment names a locale that is not installed.
    if (!locale) return m::MidiTextEncoding::Latin;
    // The name is copied into a string before freelocale, because the text nl_langinfo_l points to
    // may go away with the locale.
    const std::string codeset = core::ascii_lower(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    if (codeset == "utf-8" || codeset == "utf8") return m::MidiTextEncoding::Utf8;
    if (codeset == "cp1251" || codeset == "windows-1251") return m::MidiTextEncoding::Cp1251;
    // ISO 8859-1 shares its printable characters with Windows-1252, which adds more in the range
    // 0x80 to 0x9F.
    if (codeset == "cp1252" || codeset == "windows-1252" || codeset == "iso-8859-1")
        return m::MidiTextEncoding::Cp1252;
    return m::MidiTextEncoding::Latin;
}

AppResult<m::MidiTextEncoding> parse_midi_text_encoding(std::string_view text) {
    std::string key = core::ascii_lower(text);
    // With case and these marks gone, "UTF-8", "utf_8" and "utf8" are one key, and "Windows-1251"
    // becomes windows1251. Spaces stay, so " utf8" is refused.
    std::erase_if(key, [](char c) { return c == '-' || c == '_'; });
    if (key == "utf8") return m::MidiTextEncoding::Utf8;
    if (key == "cp1251" || key == "windows1251") return m::MidiTextEncoding::Cp1251;
    if (key == "cp1252" || key == "windows1252") return m::MidiTextEncoding::Cp1252;
    if (key == "latin" || key == "ascii") return m::MidiTextEncoding::Latin;
    // Resolved on the spot, so the caller gets a concrete encoding and not a marker to look up
    // later.
    if (key == "ansi" || key == "system") return system_midi_text_encoding();
    return invalid(fmt::format("MIDI names {}: use \"ansi\", \"utf8\", \"latin\", \"cp1251\" or \"cp1252\"", text));
}

// Takes the base folder rather than the session, so reading and decoding a file cannot change the
// project.
AppResult<MidiFileClips> read_midi_file_clips(const fs::path& base_folder, const fs::path& path) {
    const fs::path resolved = path.is_absolute() ? path : base_folder / path;
    auto bytes = core::read_file(resolved, kMaxMidiFileBytes);
    if (!bytes) return std::unexpected(AppError::io(bytes.error().text, bytes.error().error_number));
    auto contents = m::read_midi_file(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!contents) return std::unexpected(model_error(contents.error()));
    // The name comes from the path as given: "takes/song.mid" gives song. File names may hold
    // bytes that are not UTF-8, hence the lossy conversion.
    std::string name = core::lossy_utf8(path.stem().native());
    if (!path.has_filename() || name.empty()) name = "MIDI";
    return MidiFileClips{std::move(*contents), std::move(name)};
}

// Makes one new track with one clip for every track of the file that has events. All edits are
// collected first and applied together at the end, so a refusal halfway through the loop adds no
// tracks.
AppResult<std::vector<m::TrackId>> import_midi_tracks_op(ScriptSession& session, const fs::path& path, double at_sec) {
    auto file = read_midi_file_clips(session.base_folder, path);
    if (!file) return std::unexpected(file.error());
    std::vector<const m::MidiFileTrack*> kept;
    // The pointers lead into file, which must therefore stay alive and unchanged until the loop
    // below is done.
    for (const m::MidiFileTrack& t : file->contents.tracks)
        if (!t.notes.empty() || !t.controls.empty()) kept.push_back(&t);
    if (kept.empty()) return invalid(fmt::format("{} has no notes or controller changes", path.string()));

    ed::Batch batch;
    std::vector<m::TrackId> ids;
    for (std::size_t n = 0; n < kept.size(); ++n) {
        const m::MidiFileTrack& t = *kept[n];
        // A track's own name wins. Unnamed ones are numbered by their place among the kept tracks:
        // if song.mid has an empty first track and two unnamed ones with notes, these become "song
        // 1" and "song 2". A single kept track is just "song".
        std::string name = t.name ? *t.name
                           : kept.size() == 1 ? file->name
                                              : fmt::format("{} {}", file->name, n + 1);
        auto track_id = next_id(session.next_track_id);
        if (!track_id) return std::unexpected(track_id.error());
        auto clip_id = next_id(session.next_clip_id);
        if (!clip_id) return std::unexpected(clip_id.error());
        // Starting from the file's length gives the clips a common end, unless a note runs longer:
        // in a 10 s file a note at 9 s lasting 3 s makes its own clip 12 s long.
        double duration = file->contents.duration_sec;
        for (const m::MidiNote& note : t.notes) duration = std::max(duration, note.start_sec + note.duration_sec);
        m::MidiClip clip;
        clip.id = m::ClipId{*clip_id};
        clip.name = name;
        clip.timeline_start_sec = at_sec;
        // A file whose events all lie at 0 could otherwise give a clip of no length, and export,
        // which keeps what starts before the clip's end, would then drop them.
        clip.duration_sec = std::max(duration, 0.001);
        if (auto fits = check_timeline_span(session, clip.name, at_sec, clip.duration_sec); !fits)
            return std::unexpected(fits.error());
        clip.notes = t.notes;
        clip.controls = t.controls;
        // The track must come before the clip that names it. The name can be moved away here
        // because the clip took its own copy above.
        batch.edits.push_back(ed::AddTrack{m::track_new_owned_name(m::TrackId{*track_id}, std::move(name))});
        batch.edits.push_back(ed::AddMidiClip{m::TrackId{*track_id}, std::move(clip)});
        ids.push_back(m::TrackId{*track_id});
    }
    if (auto applied = apply_session_edit(session, std::move(batch)); !applied) return std::unexpected(applied.error());
    return ids;
}

AppResult<void> remove_instrument_op(ScriptSession& session, m::TrackId track) {
    auto found = find_track(session, track);
    if (!found) return std::unexpected(found.error());
    // A track without an instrument is already as wanted, so the call succeeds without an edit.
    if (!(*found)->instrument) return {};
    return apply_session_edit(session, ed::SetInstrument{track, std::nullopt});
}

// Merges the tracks of a file into one clip on an existing track, named after the file; the names
// of the file's tracks are not used. The target track is looked up first, so an unknown one is
// refused before the file is read.
AppResult<m::ClipId> import_midi_op(ScriptSession& session, m::TrackId track, const fs::path& path, double start_sec) {
    if (auto found = find_track(session, track); !found) return std::unexpected(found.error());
    auto file = read_midi_file_clips(session.base_folder, path);
    if (!file) return std::unexpected(file.error());
    std::string name = std::move(file->name);
    const m::MidiFileContents* contents = &file->contents;

    std::vector<m::MidiNote> notes;
    std::vector<m::MidiControl> controls;
    for (const m::MidiFileTrack& t : contents->tracks) {
        notes.insert(notes.end(), t.notes.begin(), t.notes.end());
        controls.insert(controls.end(), t.controls.begin(), t.controls.end());
    }
    // The lists were joined track by track, so times jump back at each seam: starts 0, 2 and 1, 2
    // become 0, 1, 2, 2. Being stable, the sort keeps events at the same time in the order of the
    // file's tracks.
    stable_sort_by(notes, note_start);
    stable_sort_by(controls, control_time);
    if (notes.empty() && controls.empty())
        return invalid(fmt::format("{} has no notes or controller changes", path.string()));

    auto id = next_id(session.next_clip_id);
    if (!id) return std::unexpected(id.error());
    // Begins with the file's length and grows to the latest note end, so no imported note is cut
    // off by the clip.
    double duration = contents->duration_sec;
    for (const m::MidiNote& n : notes) duration = std::max(duration, n.start_sec + n.duration_sec);
    m::MidiClip clip;
    clip.id = m::ClipId{*id};
    clip.name = std::move(name);
    clip.timeline_start_sec = start_sec;
    clip.duration_sec = std::max(duration, 0.001);
    if (auto fits = check_timeline_span(session, clip.name, start_sec, clip.duration_sec); !fits)
        return std::unexpected(fits.error());
    clip.notes = std::move(notes);
    clip.controls = std::move(controls);
    if (auto applied = apply_session_edit(session, ed::AddMidiClip{track, std::move(clip)}); !applied)
        return std::unexpected(applied.error());
    return m::ClipId{*id};
}

namespace {

// The clip's notes and controller changes that start before its end, shifted by `offset_sec`;
// notes are cut at the clip's end. Returns the number of notes added.
std::size_t collect_clip_events(const m::MidiClip& clip, double offset_sec, m::MidiFileTrack& out) {
    std::size_t written = 0;
    for (const m::MidiNote& n : clip.notes) {
        // The end is exclusive: in a 4 s clip a note starting at 4 s is left out. Both times here
        // count from the clip's start, so the offset must not be added before this test.
        if (!(n.start_sec < clip.duration_sec)) continue;
        m::MidiNote note = n;
        note.start_sec = offset_sec + n.start_sec;
        // In a 4 s clip a note at 3 s lasting 2 s is written with 1 s.
        note.duration_sec = std::min(n.duration_sec, clip.duration_sec - n.start_sec);
        out.notes.push_back(note);
        ++written;
    }
    for (const m::MidiControl& c : clip.controls) {
        if (!(c.time_sec < clip.duration_sec)) continue;
        m::MidiControl control = c;
        control.time_sec = offset_sec + c.time_sec;
        out.controls.push_back(control);
    }
    // Controller changes are not counted, so a clip holding nothing else reports 0 although they
    // were added.
    return written;
}

}  // namespace

// Writes a single track named after the clip. The offset of 0 puts the clip's start at the start
// of the file, wherever the clip lies on the timeline.
AppResult<std::size_t> export_midi_clip_op(ScriptSession& session, m::ClipId clip, const fs::path& path,
                                           m::MidiTextEncoding encoding) {
    auto found = find_midi_clip_or_fail(session, clip);
    if (!found) return std::unexpected(found.error());
    std::vector<m::MidiFileTrack> tracks(1);
    tracks[0].name = (*found)->name;
    const std::size_t written = collect_clip_events(**found, 0.0, tracks[0]);
    if (auto done = write_midi_export(session, path, tracks, encoding); !done) return std::unexpected(done.error());
    return written;
}

// Writes a file track for each project track that has MIDI clips, at their timeline positions.
// Returns the number of notes over all of them.
AppResult<std::size_t> export_midi_clips_file(ScriptSession& session, const fs::path& path,
                                              m::MidiTextEncoding encoding) {
    std::vector<m::MidiFileTrack> tracks;
    std::size_t written = 0;
    for (const m::Track& track : session.project().tracks) {
        if (track.midi_clips.empty()) continue;
        // This reference is good until the next emplace_back, which may move the vector's
        // elements, so it is not kept past this pass of the loop.
        m::MidiFileTrack& out = tracks.emplace_back();
        out.name = track.name;
        for (const m::MidiClip& clip : track.midi_clips)
            written += collect_clip_events(clip, clip.timeline_start_sec, out);
        // Clips may overlap or be stored out of time order: a change at 1 s in a clip at 8 s,
        // followed by one at 3 s in a clip at 2 s, gives 9 and then 5. Changes at the same time
        // keep the order of their clips.
        stable_sort_by(out.controls, control_time);
    }
    // What counts here is having clips, not notes: a project whose clips are all empty gets past
    // this test.
    if (tracks.empty()) return invalid("the project has no MIDI clips");
    if (auto done = write_midi_export(session, path, tracks, encoding); !done) return std::unexpected(done.error());
    return written;
}

// Shared last step of both exports. The bytes are built in full before the disk is touched, so a
// refusal by the MIDI writer leaves an existing file alone.
AppResult<void> write_midi_export(ScriptSession& session, const fs::path& path,
                                  const std::vector<m::MidiFileTrack>& tracks, m::MidiTextEncoding encoding) {
    const m::Project& project = session.project();
    auto bytes = m::write_midi_file(tracks, project.tempo_bpm, project.time_signature.numerator,
                                    project.time_signature.denominator, encoding);
    if (!bytes) return std::unexpected(model_error(bytes.error()));
    // A failed write leaves the old file whole: the bytes take its name only once written.
    auto written = core::write_file_atomic(resolve_session_path(session, path),
                                           std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!written) return std::unexpected(AppError::io(written.error().text, written.error().error_number));

    // From here on the file is written and the call succeeds; names that lost letters lead to a
    // warning, not an error.
    std::vector<std::string> lossy;
    for (const m::MidiFileTrack& t : tracks) {
        if (!t.name) continue;
        // Converts the name once more to see what the encoding makes of it; if it comes back
        // unchanged, nothing was lost and it is not listed.
        std::string as_written = m::transliterate_cyrillic(*t.name, encoding);
        if (as_written != *t.name) lossy.push_back(fmt::format("\"{}\" as \"{}\"", *t.name, as_written));
    }
    if (lossy.empty()) return {};
    // Keeps the warning short in a project with many tracks: with 8 changed names it lists 6 and
    // ends with "and 2 more".
    constexpr std::size_t kListed = 6;
    std::string listed;
    for (std::size_t i = 0; i < std::min(lossy.size(), kListed); ++i) {
        if (i > 0) listed += ", ";
        listed += lossy[i];
    }
    const std::string more = lossy.size() > kListed ? fmt::format(" and {} more", lossy.size() - kListed) : "";
    // One warning covers the whole file. The doubled braces are how fmt prints single ones, so the
    // reader sees the option as it is typed in a script.
    session.warnings.push_back(fmt::format(
        "{}: track names written as {} lack some letters: {}{}; #{{names: \"utf8\"}} keeps them (Cubase on Windows "
        "then shows them garbled)",
        path.string(), midi_text_encoding_name(encoding), listed, more));
    return {};
}

}  // namespace daw::script
