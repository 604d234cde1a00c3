/*
 * Turns a project into the text of its file and back, with validation on both ways, so neither
 * direction hands on a project that validate_project refuses. Reading runs top down:
 * read_project_file opens the envelope, the record reader walks each record's field table, and
 * each field goes to the reader for its type, which may call the record reader again for nested
 * records. A reader returns false on failure and leaves the error in the shared ron::Reader, so
 * callers just stop and pass the false up. Only read_project_file turns that error into a
 * ProjectModelError.
 */
#include "model/project_file.hpp"

#include "model/base64.hpp"
#include "model/project_file_text.hpp"
#include "model/record_fields.hpp"
#include "model/validate.hpp"
#include "ron/reader.hpp"
#include "ron/writer.hpp"

// Reading every record of the project. The records' keys, their order and which of them are
// required come from model/record_fields.hpp, which the writers in model/project_file_text.hpp
// walk too. The readers are found by argument lookup from ron::Reader::read, so they live in
// daw::model (with internal linkage).
namespace daw::model {

using namespace record_text;
using ron::kRequired;

// ---- identifiers, colours and copy-on-write containers -------------------------------------

static bool read_value(ron::Reader& r, TrackId& id) { return r.newtype(TrackId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, ClipId& id) { return r.newtype(ClipId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, AudioSourceId& id) { return r.newtype(AudioSourceId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, VideoSourceId& id) { return r.newtype(VideoSourceId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, InsertId& id) { return r.newtype(InsertId::kTypeName, id.value); }

static bool read_value(ron::Reader& r, Color& c) { return r.tuple(c.red, c.green, c.blue); }

// The shared lists are read as the vectors they are built from.
template <class List>
static bool read_list(ron::Reader& r, List& list) {
    // The items are gathered in a plain vector and the shared list is built once at the end; on a
    // failed read the list keeps its old content.
    std::vector<typename List::value_type> items;
    if (!r.read(items)) return false;
    list = List(std::move(items));
    return true;
}
template <class T>
static bool read_value(ron::Reader& r, CowVec<T>& list) { return read_list(r, list); }
template <class T>
static bool read_value(ron::Reader& r, CowSeq<T>& list) { return read_list(r, list); }
template <class T>
static bool read_value(ron::Reader& r, CowList<T>& list) { return read_list(r, list); }
template <class K, class V>
static bool read_value(ron::Reader& r, CowMap<K, V>& map) {
    // Going through std::map puts the keys in ascending order, whatever order the file lists them
    // in.
    std::map<K, V> items;
    if (!r.read(items)) return false;
    map = CowMap<K, V>(std::move(items));
    return true;
}

// ---- enumerations ---------------------------------------------------------------------------

template <class E, std::size_t N>
static bool read_unit(ron::Reader& r, E& out, const std::string_view (&names)[N]) {
    // The index of the matched name is cast straight to the enumerator, so each name table must
    // stand in the order of its enumeration, counting from 0: a match on names[2] gives the
    // enumerator of value 2.
    std::size_t index = 0;
    if (!r.variant(names, index)) return false;
    out = static_cast<E>(index);
    return true;
}

static bool read_value(ron::Reader& r, BusKind& v) { return read_unit(r, v, kBusKindNames); }
static bool read_value(ron::Reader& r, ClipAlgorithm& v) { return read_unit(r, v, kClipAlgorithmNames); }
static bool read_value(ron::Reader& r, PluginFormat& v) { return read_unit(r, v, kPluginFormatNames); }
static bool read_value(ron::Reader& r, BandShape& v) { return read_unit(r, v, kBandShapeNames); }

static bool read_value(ron::Reader& r, Role& role) {
    std::size_t index = 0;
    if (!r.variant(kRoleNames, index)) return false;
    role.kind = static_cast<RoleKind>(index);
    // Cleared for every kind, so that a role read over an older one keeps no stale text; only
    // Other has a payload to fill it.
    role.text.clear();
    if (role.kind == RoleKind::Other) return r.open_payload() && r.read(role.text) && r.close_payload();
    return true;
}

static bool read_value(ron::Reader& r, MixerParam& param) {
    std::size_t index = 0;
    if (!r.variant(kMixerParamNames, index)) return false;
    param.kind = static_cast<MixerParam::Kind>(index);
    // As with roles, the target is reset first and only Send reads one.
    param.send_target = {};
    if (param.kind == MixerParam::Kind::Send) return r.open_payload() && r.read(param.send_target) && r.close_payload();
    return true;
}

// The order matters: the reader below takes index 0 as insert_id and anything else as param_id.
constexpr ron::Key kPluginParamKeys[] = {{"insert_id", kRequired}, {"param_id", kRequired}};
static bool read_value(ron::Reader& r, MidiTarget& target) {
    std::size_t index = 0;
    if (!r.variant(kMidiTargetNames, index)) return false;
    target = MidiTarget{};
    target.kind = static_cast<MidiTarget::Kind>(index);
    if (target.kind == MidiTarget::Kind::PluginParam) {
        return r.struct_variant("PluginParam", kPluginParamKeys, [&](std::size_t k) {
            return k == 0 ? r.read(target.insert_id) : r.read(target.param_id);
        });
    }
    // Every kind but PluginParam carries a single track identifier as its payload.
    return r.open_payload() && r.read(target.track) && r.close_payload();
}

// ---- records --------------------------------------------------------------------------------

// A field's value in the member's own form.
template <class T>
static bool read_field(ron::Reader& r, T& value) {
    return r.read(value);
}

static bool read_field(ron::Reader& r, std::optional<PluginState>& state, AsBase64) {
    std::optional<std::string> text;
    // Taken before the text is read, so that a base64 error points at the start of the value and
    // not past its end.
    const std::size_t at = r.position();
    if (!r.read(text)) return false;
    state.reset();
    // An absent value is a valid result and leaves the insert without state, which differs from a
    // state of no bytes.
    if (!text) return true;
    auto bytes = base64_decode(*text);
    if (!bytes) return r.fail_at(at, "invalid base64 plugin state");
    state = PluginState(std::move(*bytes));
    return true;
}

static bool read_field(ron::Reader& r, std::vector<EqBand>& bands, AsBandSequence) {
    bands.clear();
    auto band = [&] { return r.read(bands.emplace_back()); };
    constexpr std::string_view kExpected = "invalid type, expected a list of EQ bands";
    const char c = r.peek();
    if (c == '[') return r.sequence('[', ']', band);
    // Also a parenthesised sequence of bands, but not a record-like value with keys.
    if (c == '(') return r.sequence('(', ')', [&] { return r.at_key() ? r.fail(kExpected) : band(); });
    // Fails only when the reader holds no error yet, so that an earlier error is not replaced by
    // this one.
    return r.ok() && r.fail(kExpected);
}

// The record's keys in file order, with the required ones marked.
template <FieldRecord T>
static std::vector<ron::Key> record_keys() {
    std::vector<ron::Key> keys;
    auto collect = [&keys](std::string_view key, const auto&, FieldRule rule, auto...) {
        keys.push_back(ron::Key{key, rule == FieldRule::Required});
    };
    // A default record serves only to be walked; its values are ignored, as are the form tags that
    // some fields pass along.
    const T blank{};
    RecordFields<T>::visit(collect, blank);
    return keys;
}

template <FieldRecord T>
static bool read_value(ron::Reader& r, T& record) {
    // Built once per record type, at the first read of such a record. Keys and fields come from
    // the same visit, so a key's index is also its field's place in the walk below.
    static const std::vector<ron::Key> keys = record_keys<T>();
    return r.record(RecordFields<T>::kName, keys, [&](std::size_t wanted) {
        std::size_t index = 0;
        bool read = false;
        auto field = [&](std::string_view, auto& value, FieldRule, auto... form) {
            // The fields have different types and cannot be indexed, so each key walks them all
            // and reads just one: for wanted 2, the fields at 0 and 1 only count up, the third is
            // read and the rest are passed over. The form tag, if there is one, picks the
            // read_field overload.
            if (index++ == wanted) read = read_field(r, value, form...);
        };
        RecordFields<T>::visit(field, record);
        return read;
    });
}

// ---- the file envelope ------------------------------------------------------------------------

namespace {

constexpr ron::Key kProjectFileKeys[] = {{"format_version", kRequired}, {"project", kRequired}};
constexpr ron::Key kVersionHeaderKeys[] = {{"format_version", kRequired}};

ProjectModelError decode_error(const ron::Reader& r) {
    ron::Error e = r.error();
    return ProjectModelError::decode(std::move(e.message), e.line, e.column);
}

}  // namespace

Result<std::string> write_project_file(const Project& project) {
    if (auto valid = validate_project(project); !valid) return std::unexpected(valid.error());
    ron::Writer w(ron::Layout::pretty());
    {
        // The record object must go out of scope before the writer is finished below, hence the
        // inner block.
        auto rec = w.record("ProjectFile");
        rec.field("format_version", kProjectFormatVersion).field("project", project);
    }
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(ProjectModelError::encode(std::move(text.error().message)));
    return std::move(*text);
}

Result<Project> read_project_file(std::string_view text) {
    // Header pass: the version alone, every other key skipped but still checked for its syntax.
    std::uint32_t version = 0;
    {
        ron::Reader r(text);
        const bool read = r.begin() && r.record("VersionHeader", kVersionHeaderKeys, [&](std::size_t) {
            return r.read(version);
        }) && r.end();
        if (!read) return std::unexpected(decode_error(r));
    }
    // Checked before the full pass, so that a file of an unsupported version is reported as such
    // and not as a decoding error in some record.
    if (version < kOldestProjectFormatVersion || version > kProjectFormatVersion)
        return std::unexpected(ProjectModelError::unsupported_version(version));

    // Full pass. Every version is read by the same record readers; keys a version lacks take
    // their defaults.
    Project project;
    {
        ron::Reader r(text);
        // The version is a required key of the envelope and has to be read here too; its value is
        // dropped, since the header pass has already checked it.
        std::uint32_t again = 0;
        const bool read = r.begin() && r.record("ProjectFile", kProjectFileKeys, [&](std::size_t k) {
            return k == 0 ? r.read(again) : r.read(project);
        }) && r.end();
        if (!read) return std::unexpected(decode_error(r));
    }
    // Well-formed text can still hold values out of range, such as a time signature of 0/4, so the
    // decoded project is checked before it is returned.
    if (auto valid = validate_project(project); !valid) return std::unexpected(valid.error());
    return project;
}

}  // namespace daw::model
