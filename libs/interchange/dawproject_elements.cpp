// The small readers of single DAWproject elements and the reader state's start and end.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"

namespace daw::interchange {

namespace m = model;

DawprojectReader new_dawproject_reader(const pugi::xml_document& document) {
    DawprojectReader reader;
    reader.document = &document;
    return reader;
}

// The reader is taken by value because its notes are moved out at the end. Three looped clips make
// one note carrying 3, not three notes.
std::vector<ImportNote> finish_dawproject_reader(DawprojectReader reader) {
    using Kind = ImportNote::Kind;
    if (reader.faded_clips) reader.notes.push_back(ImportNote::counted(Kind::Fades, reader.faded_clips));
    if (reader.looped_clips) reader.notes.push_back(ImportNote::counted(Kind::LoopRepeats, reader.looped_clips));
    if (reader.disabled_clips) reader.notes.push_back(ImportNote::counted(Kind::MutedClips, reader.disabled_clips));
    if (reader.marker_count && reader.markers.empty())
        reader.notes.push_back(ImportNote::counted(Kind::UnreadMarkers, reader.marker_count));
    if (reader.master_clips) reader.notes.push_back(ImportNote::counted(Kind::MasterClips, reader.master_clips));
    if (reader.unplaced_clips) reader.notes.push_back(ImportNote::counted(Kind::UnplacedClips, reader.unplaced_clips));
    if (reader.video_clips) reader.notes.push_back(ImportNote::counted(Kind::VideoClips, reader.video_clips));
    if (reader.poly_pressure_lanes)
        reader.notes.push_back(ImportNote::counted(Kind::PolyPressure, reader.poly_pressure_lanes));
    if (reader.program_change_lanes)
        reader.notes.push_back(ImportNote::counted(Kind::ProgramChanges, reader.program_change_lanes));
    if (reader.note_expression_lanes)
        reader.notes.push_back(ImportNote::counted(Kind::NoteExpressions, reader.note_expression_lanes));
    // Lanes still in control_lanes when reading ends are added to those counted earlier, so 2
    // counted and 3 left give one note with 5.
    if (const std::uint64_t lone = reader.lone_control_lanes + reader.control_lanes.size())
        reader.notes.push_back(ImportNote::counted(Kind::LoneControls, lone));
    return std::move(reader.notes);
}

// Picks the rate with the highest count in sample_rates. With 44100 and 48000 both counted 3
// times, 48000 is chosen; with nothing counted the answer is 48000 as well.
std::uint32_t choose_import_sample_rate(const DawprojectReader& reader) {
    if (reader.sample_rates.empty()) return 48000;
    std::uint32_t best = 0;
    std::uint64_t best_count = 0;
    // Ascending rates: a later rate with an equal count is the higher one and wins.
    for (const auto& [rate, count] : reader.sample_rates) {
        if (count >= best_count) {
            best = rate;
            best_count = count;
        }
    }
    return std::clamp<std::uint32_t>(best, 8000, 384000);
}

namespace {

// A time-signature part: absent, unreadable or not finite gives 4; otherwise limited to the
// unsigned 32-bit range, fraction dropped.
std::uint32_t signature_part(pugi::xml_node element, const char* name) {
    auto value = finite_attribute(element, name);
    if (!value) return 4;
    // The clamp has to come before the cast, since converting a double outside the target's range
    // is undefined. So -3 gives 0 and 7.9 gives 7.
    return static_cast<std::uint32_t>(std::clamp(*value, 0.0, 4294967295.0));
}

// Two characters of a colour as the standard unsigned reader takes them: hexadecimal digits with
// an optional leading "+".
std::optional<std::uint8_t> colour_pair(std::string_view pair) {
    // std::from_chars takes no plus sign, so one is removed here. "+F" therefore reads as 15,
    // while "+" alone leaves nothing and is rejected.
    if (!pair.empty() && pair.front() == '+') pair.remove_prefix(1);
    if (pair.empty()) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // is compared too: "1G" would otherwise read as 1.
    if (ec != std::errc() || end != pair.data() + pair.size()) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

// Leaves the reader's tempo and time signature as they were when the document gives none that can
// be used. It has to run before beat times are converted, because lane_seconds divides by
// tempo_bpm.
void read_dawproject_transport(DawprojectReader& reader, pugi::xml_node project) {
    pugi::xml_node transport = child_element(project, "Transport");
    if (!transport) return;
    if (auto tempo = finite_attribute(child_element(transport, "Tempo"), "value"); tempo && *tempo > 0.0)
        reader.tempo_bpm = *tempo;
    pugi::xml_node signature = child_element(transport, "TimeSignature");
    if (!signature) return;
    const std::uint32_t numerator = signature_part(signature, "numerator");
    const std::uint32_t denominator = signature_part(signature, "denominator");
    // A part over 255 is passed on as 0, not narrowed: 260 cut to eight bits would be 4 and look
    // like an ordinary value. The note below carries the numbers before this step.
    const m::TimeSignature read{static_cast<std::uint8_t>(numerator < 256 ? numerator : 0),
                                static_cast<std::uint8_t>(denominator < 256 ? denominator : 0)};
    if (m::check_time_signature(read)) reader.time_signature = read;
    else reader.notes.push_back(ImportNote::time_signature(numerator, denominator));
}

float level_db(const ParameterReading& reading) {
    return std::clamp(static_cast<float>(reading.value.value_or(0.0)), -120.0f, 24.0f);
}

float read_dawproject_volume(pugi::xml_node element) {
    return level_db(read_parameter(element, ParameterQuantity::Level, 120.0));
}

float read_dawproject_pan(pugi::xml_node element) {
    return static_cast<float>(read_pan_parameter(element).value.value_or(0.0));
}

std::optional<m::Color> read_dawproject_color(pugi::xml_node element) {
    auto text = xml_attribute(element, "color");
    if (!text || text->size() < 7 || text->front() != '#') return std::nullopt;
    for (std::size_t i = 1; i < 7; ++i)
        if (static_cast<unsigned char>((*text)[i]) >= 0x80) return std::nullopt;
    auto red = colour_pair(text->substr(1, 2));
    auto green = colour_pair(text->substr(3, 2));
    auto blue = colour_pair(text->substr(5, 2));
    if (!red || !green || !blue) return std::nullopt;
    return m::Color{*red, *green, *blue};
}

// Turns a lane's time into seconds. A time not in seconds is in beats, so 4 at 120 bpm gives 4 *
// 60 / 120 = 2. The tempo is a divisor, so it must stay above zero, as the transport reader's test
// ensures.
double lane_seconds(const DawprojectReader& reader, bool seconds, double time) {
    return seconds ? time : time * 60.0 / reader.tempo_bpm;
}

std::optional<ReadNote> read_dawproject_note(const DawprojectReader& reader, const LaneContext& context,
                                             pugi::xml_node note) {
    auto time = finite_attribute(note, "time");
    auto duration = finite_attribute(note, "duration");
    auto key = finite_attribute(note, "key");
    if (!time || !duration || !key) return std::nullopt;
    ReadNote out;
    out.start_sec = lane_seconds(reader, context.seconds, *time) + context.offset_sec;
    out.length_sec = lane_seconds(reader, context.seconds, *duration);
    // Written as a negation so that a NaN length is refused as well as zero and negative ones.
    if (!(out.length_sec > 0.0) || !std::isfinite(out.start_sec)) return std::nullopt;
    out.key = static_cast<std::uint8_t>(std::clamp(*key, 0.0, 127.0));
    if (auto channel = finite_attribute(note, "channel"))
        out.channel = static_cast<std::uint8_t>(std::clamp(*channel, 0.0, 15.0));
    // A velocity of 0 is raised to 1/127, the smallest MIDI step, since a MIDI note-on with
    // velocity 0 means note-off. An absent one keeps ReadNote's default.
    if (auto velocity = finite_attribute(note, "vel"))
        out.velocity = static_cast<float>(std::clamp(*velocity, 1.0 / 127.0, 1.0));
    return out;
}

std::optional<ReadWarp> read_dawproject_warp(const DawprojectReader& reader, const LaneContext& context,
                                             bool content_seconds, pugi::xml_node warp) {
    auto time = finite_attribute(warp, "time");
    auto content = finite_attribute(warp, "contentTime");
    if (!time || !content) return std::nullopt;
    // The two times can be in different units: the lane's unit and offset apply to time, while
    // contentTime has its own unit and no offset. At 120 bpm with offset 10, beat 4 against
    // content second 3 gives 12 and 3.
    return ReadWarp{lane_seconds(reader, context.seconds, *time) + context.offset_sec,
                    lane_seconds(reader, content_seconds, *content)};
}

std::optional<ReadPoint> read_dawproject_point(const DawprojectReader& reader, const LaneContext& context,
                                               pugi::xml_node point) {
    auto time = finite_attribute(point, "time");
    auto text = xml_attribute(point, "value");
    if (!time || !text) return std::nullopt;
    double value = 0.0;
    if (*text == "true") value = 1.0;
    else if (*text != "false") {
        auto number = attribute_number(point, "value");
        if (!number) return std::nullopt;
        value = *number;
    }
    const double at = lane_seconds(reader, context.seconds, *time) + context.offset_sec;
    if (!std::isfinite(at) || !std::isfinite(value)) return std::nullopt;
    // Only a RealPoint can be read as not holding; a point of another element type holds its value
    // whatever its interpolation says.
    const bool hold = attribute_is(point, "interpolation", "hold") || std::strcmp(point.name(), "RealPoint") != 0;
    return ReadPoint{std::max(at, 0.0), value, hold};
}

double fader_to_db(float position) {
    const double scaled = static_cast<double>(std::clamp(position, 0.0f, 1.0f)) * 127.0 / 100.0;
    // Zero has no logarithm, so the bottom of the fader is given as the -120 floor; the negated
    // test sends NaN there too.
    if (!(scaled > 0.0)) return -120.0;
    // A position of 100/127 scales to 1 and gives 0 dB; 0.5 scales to 0.635 and gives about -7.89
    // dB, and the top, 1.27, gives about 4.15 dB.
    const double db = std::clamp(40.0 * std::log10(scaled), -120.0, 24.0);
    return std::round(db * 100.0) / 100.0;
}

}  // namespace daw::interchange
