#pragma once
// The text form of the model records, written through any writer with the interface of
// ron::Writer: `record(name)` giving an object with `field(key, value)` and `field(key)`,
// `struct_variant(name)`, `newtype(name, value)`, `newtype_variant(name, value)`,
// `write_unit_variant(name)`, `tuple(members...)`, `value(v)` and `begin_list`/`item`/`end_list`.
// The project file writes them as RON; a compact JSON writer with the same interface shares
// the member names, their order and the rules for leaving members out (model/record_fields.hpp),
// so equal records give equal text in both forms.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/base64.hpp"
#include "model/project.hpp"
#include "model/record_fields.hpp"

namespace daw::model {

namespace record_text {
// Variant names of the model's enumerations, in declaration order.
inline constexpr std::string_view kBusKindNames[] = {"Group", "Effect"};
inline constexpr std::string_view kClipAlgorithmNames[] = {"Spectral", "Voice"};
inline constexpr std::string_view kPluginFormatNames[] = {"Clap", "Vst3"};
inline constexpr std::string_view kBandShapeNames[] = {"Peak", "LowShelf", "HighShelf"};
inline constexpr std::string_view kRoleNames[] = {"LeadVocal", "Double", "Harmony",   "BackingVocal", "AdLib",
                                                  "Di",        "Mic",    "Reference", "Other"};
inline constexpr std::string_view kMixerParamNames[] = {"Volume", "Pan", "Mute", "Send"};
inline constexpr std::string_view kMidiTargetNames[] = {"PluginParam", "Gain", "Pan"};
}  // namespace record_text

template <class W>
void write_value(W& w, const TrackId& id) { w.newtype(TrackId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const ClipId& id) { w.newtype(ClipId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const AudioSourceId& id) { w.newtype(AudioSourceId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const VideoSourceId& id) { w.newtype(VideoSourceId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const InsertId& id) { w.newtype(InsertId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const Color& c) { w.tuple(c.red, c.green, c.blue); }

template <class W, class T>
void write_value(W& w, const CowVec<T>& list) {
    w.value(list.vec());
}

// A list kept in shared blocks, written as the vector it holds.
template <class W, class List>
void write_items(W& w, const List& list) {
    w.begin_list();
    for (const auto& item : list) {
        w.item();
        w.value(item);
    }
    w.end_list();
}

template <class W, class T>
void write_value(W& w, const CowSeq<T>& list) { write_items(w, list); }

template <class W, class T>
void write_value(W& w, const CowList<T>& list) { write_items(w, list); }

template <class W, class K, class V>
void write_value(W& w, const CowMap<K, V>& map) {
    w.value(map.map());
}

template <class W>
void write_value(W& w, const BusKind& v) { w.write_unit_variant(record_text::kBusKindNames[static_cast<int>(v)]); }

template <class W>
void write_value(W& w, const ClipAlgorithm& v) {
    w.write_unit_variant(record_text::kClipAlgorithmNames[static_cast<int>(v)]);
}

template <class W>
void write_value(W& w, const PluginFormat& v) {
    w.write_unit_variant(record_text::kPluginFormatNames[static_cast<int>(v)]);
}

template <class W>
void write_value(W& w, const BandShape& v) { w.write_unit_variant(record_text::kBandShapeNames[static_cast<int>(v)]); }

template <class W>
void write_value(W& w, const Role& role) {
    if (role.kind == RoleKind::Other)
        w.newtype_variant("Other", role.text);
    else
        w.write_unit_variant(record_text::kRoleNames[static_cast<int>(role.kind)]);
}

template <class W>
void write_value(W& w, const MixerParam& param) {
    if (param.kind == MixerParam::Kind::Send)
        w.newtype_variant("Send", param.send_target);
    else
        w.write_unit_variant(record_text::kMixerParamNames[static_cast<int>(param.kind)]);
}

template <class W>
void write_value(W& w, const MidiTarget& target) {
    if (target.kind == MidiTarget::Kind::PluginParam) {
        auto rec = w.struct_variant("PluginParam");
        rec.field("insert_id", target.insert_id).field("param_id", target.param_id);
    } else {
        w.newtype_variant(record_text::kMidiTargetNames[static_cast<int>(target.kind)], target.track);
    }
}

// Writes a record's fields through the writer's record object, leaving out those its rule omits.
template <class Rec>
struct FieldWriter {
    Rec& rec;
    template <class T, class Form = AsValue>
    void operator()(std::string_view key, const T& value, FieldRule rule, Form = {}) {
        if (rule == FieldRule::OmitDefault && is_default(value)) return;
        if constexpr (std::is_same_v<Form, AsBase64>) {
            std::optional<std::string> text;
            if (value) text = base64_encode(value->vec());
            rec.field(key, text);
        } else {
            rec.field(key, value);
        }
    }
};

template <class W, FieldRecord T>
void write_value(W& w, const T& record) {
    auto rec = w.record(RecordFields<T>::kName);
    FieldWriter<decltype(rec)> fields{rec};
    RecordFields<T>::visit(fields, record);
}

}  // namespace daw::model
