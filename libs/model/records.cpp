// Constructors, equality and small helpers of the project's records.
#include <fmt/format.h>

#include "model/path_eq.hpp"
#include "model/project.hpp"

namespace daw::model {

// Written out by hand because the path goes through paths_equal while the other fields are
// compared exactly. A field added to the record must be added here too, or two records that differ
// only in it compare equal.
bool operator==(const PluginRef& a, const PluginRef& b) {
    return a.format == b.format && paths_equal(a.path, b.path) && a.id == b.id && a.name == b.name;
}

bool operator==(const AudioSource& a, const AudioSource& b) {
    return a.id == b.id && paths_equal(a.path, b.path) && a.sample_rate == b.sample_rate &&
           a.channels == b.channels && a.duration_frames == b.duration_frames && a.content_hash == b.content_hash;
}

// Both the file and its proxy are compared as paths; a difference in either makes the sources
// unequal.
bool operator==(const VideoSource& a, const VideoSource& b) {
    return a.id == b.id && paths_equal(a.path, b.path) && paths_equal(a.proxy, b.proxy) && a.width == b.width &&
           a.height == b.height && a.frame_rate == b.frame_rate && a.duration_sec == b.duration_sec;
}

bool operator==(const ReferenceAlignment& a, const ReferenceAlignment& b) {
    return paths_equal(a.path, b.path) && a.shift_sec == b.shift_sec;
}

// Three peak bands at 120, 1000 and 3000 Hz, each with 0 dB gain and a q of 1, in a switched-off
// equalizer.
EqualizerSettings default_eq_bands() {
    EqualizerSettings eq;
    eq.enabled = false;
    for (double frequency : {120.0, 1000.0, 3000.0})
        eq.bands.push_back(EqBand{frequency, 0.0, 1.0, BandShape::Peak});
    return eq;
}

// A delay of -0.0 counts as neutral, while NaN compares unequal to zero and so makes the prep
// worth writing.
bool prep_is_neutral(const SignalPrep& prep) {
    return !prep.invert_left && !prep.invert_right && prep.delay_samples == 0.0 &&
           prep.right_delay_samples == 0.0 && !prep.mono_below_hz && !prep.high_pass && !prep.low_pass;
}

// Sets only the id and the name. Whether the id is already taken is not looked at here.
Track track_new(TrackId id, std::string_view name) {
    Track track;
    track.id = id;
    track.name = std::string(name);
    return track;
}

// Takes over the caller's string, whose content is unspecified afterwards.
Track track_new_owned_name(TrackId id, std::string&& name) {
    Track track;
    track.id = id;
    track.name = std::move(name);
    return track;
}

Track track_new_cloned_name(TrackId id, const std::string& name) { return track_new(id, name); }

// Accepts any numbers: a sample rate of 0 is stored as given and refused later, when a controller
// is made from the project.
Project project_new(std::string_view name, std::uint32_t sample_rate, double tempo_bpm) {
    Project project;
    project.name = std::string(name);
    project.sample_rate = sample_rate;
    project.tempo_bpm = tempo_bpm;
    return project;
}

Project project_new_from_string(const std::string& name, std::uint32_t sample_rate, double tempo_bpm) {
    return project_new(name, sample_rate, tempo_bpm);
}

// Takes numerators from 1 to 32 over 2, 4, 8, 16 or 32. So 7/8 passes, while 33/4, 4/1 and 4/6
// fail, all with the same message whichever half is wrong.
Result<void> check_time_signature(const TimeSignature& ts) {
    const bool numerator_ok = ts.numerator >= 1 && ts.numerator <= 32;
    const bool denominator_ok = ts.denominator == 2 || ts.denominator == 4 || ts.denominator == 8 ||
                                ts.denominator == 16 || ts.denominator == 32;
    if (!numerator_ok || !denominator_ok) return fail(std::string(kTimeSignatureRule));
    return {};
}

std::string time_signature_text(const TimeSignature& ts) {
    return fmt::format("{}/{}", ts.numerator, ts.denominator);
}

bool song_parts_eq(const std::vector<SongPart>& a, const std::vector<SongPart>& b) { return a == b; }

bool track_roles_eq(const std::vector<TrackRole>& a, const std::vector<TrackRole>& b) { return a == b; }

// The switch has no default label, so compilers can warn when a new enumerator lacks a case. The
// return after it serves only values outside the enumeration.
std::string_view role_variant_name(RoleKind kind) {
    switch (kind) {
        case RoleKind::LeadVocal: return "LeadVocal";
        case RoleKind::Double: return "Double";
        case RoleKind::Harmony: return "Harmony";
        case RoleKind::BackingVocal: return "BackingVocal";
        case RoleKind::AdLib: return "AdLib";
        case RoleKind::Di: return "Di";
        case RoleKind::Mic: return "Mic";
        case RoleKind::Reference: return "Reference";
        case RoleKind::Other: return "Other";
    }
    return "Other";
}

std::string_view midi_target_variant_name(MidiTarget::Kind kind) {
    switch (kind) {
        case MidiTarget::Kind::PluginParam: return "PluginParam";
        case MidiTarget::Kind::Gain: return "Gain";
        case MidiTarget::Kind::Pan: return "Pan";
    }
    // Reached only by a value that is no enumerator; it then reads as a gain target.
    return "Gain";
}

std::string_view mixer_param_variant_name(MixerParam::Kind kind) {
    switch (kind) {
        case MixerParam::Kind::Volume: return "Volume";
        case MixerParam::Kind::Pan: return "Pan";
        case MixerParam::Kind::Mute: return "Mute";
        case MixerParam::Kind::Send: return "Send";
    }
    return "Volume";
}

}  // namespace daw::model
