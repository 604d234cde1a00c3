#pragma once
// The walk of a Cubase arrangement into the import state: tempo map, time signature, colour
// table, tracks with their mixer values, plug-in slots, audio and MIDI clips, the referenced audio
// files and the notes on what cannot be carried over. Every field is found by class name and read
// at a fixed offset; a field that cannot be read leaves its default in place.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "interchange/cpr_archive.hpp"
#include "interchange/cpr_attributes.hpp"
#include "interchange/interchange_notes.hpp"
#include "model/project.hpp"

namespace daw::interchange {

inline constexpr double kCprTicksPerBeat = 480.0;

struct CprTempoPoint {
    double position = 0.0;  // ticks
    double time = 0.0;      // seconds from the start
    double tempo = 120.0;   // BPM
    bool ramp = false;      // glides linearly in BPM to the next point
    bool operator==(const CprTempoPoint&) const = default;
};

// An audio clip as read, before later clips are laid over it.
struct CprAudioClip {
    std::string name;
    std::size_t audio_file = 0;  // into CprImport::audio_files
    double start = 0.0, end = 0.0;  // seconds on the timeline
    double offset = 0.0;            // seconds into the file
    double speed = 1.0;
    double transpose = 0.0;  // cents
    float gain_db = 0.0f;
    bool operator==(const CprAudioClip&) const = default;
};

// A referenced audio file, shared by every clip naming the same path.
struct CprAudioFile {
    std::string text;                          // the path as shown
    std::optional<std::filesystem::path> path;  // absent when the file is missing
    double sample_rate = 48000.0;
    bool operator==(const CprAudioFile&) const = default;
};

struct CprMidiEvent {
    std::uint8_t status = 0;
    double position = 0.0;  // ticks from the part's origin
    std::uint8_t channel = 0;
    std::uint8_t data1 = 0, data2 = 0;
    double length = 0.0;  // ticks; note-ons only
    bool operator==(const CprMidiEvent&) const = default;
};

struct CprTrack {
    model::Track track;
    std::vector<CprAudioClip> audio_clips;
    std::vector<model::MidiClip> midi_clips;
    std::vector<CprPluginSlot> slots;  // inserts, then the instrument slot
};

struct CprImport {
    std::vector<CprTempoPoint> tempo_map{CprTempoPoint{}};
    std::vector<CprTrack> tracks;
    std::vector<CprAudioFile> audio_files;
    std::vector<ImportNote> notes;
    std::vector<model::Color> colours;
    CprArchive archive;
    std::filesystem::path folder;  // of the .cpr file
    std::unordered_map<std::uint64_t, std::optional<std::size_t>> clip_map;  // clip key -> audio file
    std::map<std::filesystem::path, std::size_t> path_map;
    std::uint64_t next_track_id = 1;
    std::uint64_t next_clip_id = 1;
    std::uint64_t next_insert_id = 1;
    std::uint64_t muted_count = 0, stretched_count = 0, fades_count = 0, marker_count = 0;
    // The events of each MIDI part read so far (several part events may share one part), and how
    // many events the MIDI clips have gone through in all.
    std::unordered_map<CprIndex, std::vector<CprMidiEvent>> midi_part_events;
    std::uint64_t midi_events_examined = 0;
    model::TimeSignature time_signature;
};

CprImport new_cpr_import(CprArchive archive, std::filesystem::path folder);

// The whole walk; the only error is "the Cubase project has no tracks".
script::AppResult<void> read_cpr_root(CprImport& import);

// One track list: the root's (not in a folder) or a folder's.
void read_cpr_tracks(CprImport& import, CprIndex list, std::optional<model::TrackId> folder);

// Seconds at a position in ticks, ramps included.
double cpr_seconds_at(const std::vector<CprTempoPoint>& tempo_map, double position);

// The channel's attribute list read into the track: volume, pan, switches, plug-in slots and the
// notes on channel features that are not carried over.
void read_cpr_channel(CprImport& import, CprTrack& track, const CprMembers& channel);

}  // namespace daw::interchange
