// The Structure of a DAWproject: tracks, channels, sends and devices become the project's tracks,
// the master's level and plug-ins, pending routes and automation targets.
#include <algorithm>
#include <cstring>
#include <string>

#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"
#include "tools/vst3_preset.hpp"
#include "core/number_parse.hpp"
#include "core/read_file.hpp"

namespace daw::interchange {

namespace m = model;
using Kind = ImportNote::Kind;

namespace {

constexpr std::size_t kMaxInserts = 16;
constexpr m::Color kDefaultGrey{171, 174, 178};
constexpr m::Color kDarkGrey{101, 103, 104};

bool named(pugi::xml_node node, const char* name) { return std::strcmp(node.name(), name) == 0; }

template <class Visit>
void each_child_element(pugi::xml_node node, Visit&& visit) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) visit(child);
}

std::string attribute_or(pugi::xml_node node, const char* name, std::string_view fallback) {
    return std::string(xml_attribute(node, name).value_or(fallback));
}

std::optional<m::Color> colour_except(pugi::xml_node node, std::initializer_list<m::Color> greys) {
    std::optional<m::Color> colour = read_dawproject_color(node);
    for (const m::Color& grey : greys)
        if (colour == grey) return std::nullopt;
    return colour;
}

// Counts the elements named `name` anywhere below the node, without recursion.
std::uint64_t count_below(pugi::xml_node node, const char* name) {
    std::uint64_t count = 0;
    std::vector<pugi::xml_node> stack;
    each_child_element(node, [&](pugi::xml_node child) { stack.push_back(child); });
    while (!stack.empty()) {
        pugi::xml_node next = stack.back();
        stack.pop_back();
        if (named(next, name)) ++count;
        each_child_element(next, [&](pugi::xml_node child) { stack.push_back(child); });
    }
    return count;
}

// A parameterID: an unsigned 32-bit number, or, as the schema's signed 32-bit form writes the
// upper half, a negative one taken as its two's complement.
std::optional<std::uint32_t> parameter_number(std::string_view text) {
    if (auto value = core::parse_u32(text)) return *value;
    if (text.starts_with('-')) {
        auto value = core::parse_i64(text);
        if (value && *value >= -2147483648LL) return static_cast<std::uint32_t>(static_cast<std::int32_t>(*value));
    }
    return std::nullopt;
}

// An enabled equalizer counts as a foreign device only when one of its bands is switched on.
bool equalizer_has_enabled_band(pugi::xml_node equalizer) {
    std::vector<pugi::xml_node> stack{equalizer};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        if (named(node, "Enabled") && named(node.parent(), "Band") && attribute_is(node, "value", "true")) return true;
        each_child_element(node, [&](pugi::xml_node child) { stack.push_back(child); });
    }
    return false;
}

// A state file outside the archive must lie in the project's folder, below it by a relative path:
// a state is kept and exported again with the project, so a path to anywhere else would let a
// document lift any file of the user into the projects they share.
std::optional<std::filesystem::path> external_state_file(const std::filesystem::path& base_folder, std::string_view path) {
    const std::filesystem::path relative = std::filesystem::path(path).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
    std::filesystem::path file = base_folder / relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

std::optional<m::PluginState> read_device_state(pugi::xml_node device, m::PluginFormat format,
                                                const DeviceSources& sources) {
    pugi::xml_node state = child_element(device, "State");
    auto path = xml_attribute(state, "path");
    if (!path) return std::nullopt;
    std::string bytes;
    if (attribute_is(state, "external", "true")) {
        const std::optional<std::filesystem::path> file = external_state_file(sources.base_folder, *path);
        if (!file) return std::nullopt;
        auto read = core::read_file(*file, kMaxEntryReadBytes);
        if (!read) return std::nullopt;
        bytes = std::move(*read);
    } else {
        auto read = sources.archive.read_entry(*path);
        if (!read) return std::nullopt;
        bytes = std::move(*read);
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (format == m::PluginFormat::Vst3) {
        auto blob = tools::vst3_preset_to_state(std::span<const std::uint8_t>(data, bytes.size()));
        if (!blob) return std::nullopt;
        return m::PluginState(std::move(*blob));
    }
    std::vector<std::uint8_t> copy(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.data(), data, bytes.size());
    return m::PluginState(std::move(copy));
}

void read_plugin_device(DawprojectReader& reader, pugi::xml_node device, m::PluginFormat format,
                        const std::string& name, bool enabled, m::Track& track, const DeviceSources& sources) {
    const std::string_view role = xml_attribute(device, "deviceRole").value_or("audioFX");
    if (role == "noteFX") {
        reader.notes.push_back(ImportNote::named(Kind::DeviceCannotRun, track.name, name));
        return;
    }
    const tools::PluginDescriptor* found =
        tools::find_catalog_plugin(sources.catalog, format, xml_attribute(device, "deviceID").value_or(""), name);
    if (!found) {
        reader.notes.push_back(ImportNote::named(Kind::PluginNotInstalled, track.name, name));
        return;
    }
    const bool instrument = role == "instrument";
    if (!instrument && track.inserts.size() >= kMaxInserts) {
        reader.notes.push_back(ImportNote::named(Kind::TooManyPlugins, track.name));
        return;
    }
    m::PluginInsert insert;
    insert.id = m::InsertId{reader.next_insert_id++};
    insert.plugin = m::PluginRef{format, found->path, found->id, found->name};
    insert.bypass = !enabled;
    insert.state = read_device_state(device, format, sources);
    insert.note = attribute_or(device, "comment", "");
    each_child_element(child_element(device, "Parameters"), [&](pugi::xml_node parameter) {
        auto id = xml_attribute(parameter, "id");
        auto number = xml_attribute(parameter, "parameterID");
        if (!id || !number) return;
        if (auto value = parameter_number(*number)) reader.parameter_ids[*id] = PluginParamRef{track.id, insert.id, *value};
    });
    if (!instrument) {
        track.inserts.push_back(std::move(insert));
    } else if (!track.instrument) {
        track.instrument = std::move(insert);
    } else {
        reader.notes.push_back(ImportNote::named(Kind::TooManyPlugins, track.name));
    }
}

std::optional<m::BusKind> bus_of_role(std::string_view role) {
    if (role == "effect") return m::BusKind::Effect;
    if (role == "submix") return m::BusKind::Group;
    return std::nullopt;
}

// A mixer parameter in the unit its element declares; one that cannot be converted keeps its
// default and is noted under the track's name.
ParameterReading channel_parameter(DawprojectReader& reader, pugi::xml_node element, std::string_view label,
                                   std::optional<ParameterQuantity> quantity, const std::string& track) {
    ParameterReading reading = quantity ? read_parameter(element, *quantity, reader.tempo_bpm) : read_pan_parameter(element);
    if (reading.unconverted)
        reader.notes.push_back(ImportNote::named(Kind::UnconvertedParameter, track,
                                                 unconverted_parameter(label, *reading.unconverted)));
    return reading;
}

float channel_level(DawprojectReader& reader, pugi::xml_node element, std::string_view label, const std::string& track) {
    return level_db(channel_parameter(reader, element, label, ParameterQuantity::Level, track));
}

void read_master_channel(DawprojectReader& reader, pugi::xml_node channel, const DeviceSources& sources) {
    pugi::xml_node volume = child_element(channel, "Volume");
    reader.master_gain_db = channel_level(reader, volume, "Volume", std::string(kMasterName));
    reader.master_channel_id = xml_attribute(channel, "id");
    if (reader.master_channel_id) reader.master_ids.push_back(*reader.master_channel_id);
    register_automation_target(reader, volume, m::TrackId{0}, {m::MixerParam::Kind::Volume, {}});
    pugi::xml_node devices = child_element(channel, "Devices");
    if (!devices) return;
    m::Track scratch = m::track_new(m::TrackId{0}, std::string(kMasterName));
    read_dawproject_devices(reader, devices, scratch, sources);
    if (reader.master_channel_id) reader.channel_ids[*reader.master_channel_id] = m::TrackId{0};
    reader.master_inserts = scratch.inserts.to_vector();
}

void read_free_channel(DawprojectReader& reader, pugi::xml_node channel, std::optional<m::TrackId> parent,
                       const DeviceSources& sources) {
    const std::string_view role = xml_attribute(channel, "role").value_or("");
    if (role == "master") {
        read_master_channel(reader, channel, sources);
    } else if (auto bus = bus_of_role(role)) {
        m::Track track = m::track_new(m::TrackId{reader.next_track_id++}, attribute_or(channel, "name", "Bus"));
        track.bus = bus;
        track.note = attribute_or(channel, "comment", "");
        track.color = colour_except(channel, {kDefaultGrey, kDarkGrey});
        track.parent = parent;
        read_dawproject_channel(reader, channel, track, sources);
        reader.tracks.push_back(std::move(track));
    } else if (role == "vca") {
        reader.notes.push_back(ImportNote::named(Kind::BusChannel, attribute_or(channel, "name", "?")));
    }
}

bool has_word(const std::vector<std::string_view>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::vector<std::string_view> content_words(pugi::xml_node track) {
    std::vector<std::string_view> words;
    std::string_view text = xml_attribute(track, "contentType").value_or("");
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    while (true) {
        const std::size_t start = text.find_first_not_of(kSpace);
        if (start == std::string_view::npos) break;
        const std::size_t end = text.find_first_of(kSpace, start);
        words.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end);
    }
    return words;
}

void read_track_element(DawprojectReader& reader, pugi::xml_node element, std::optional<m::TrackId> parent,
                        const DeviceSources& sources) {
    const std::string name = attribute_or(element, "name", "Track");
    const std::vector<std::string_view> words = content_words(element);
    pugi::xml_node channel = child_element(element, "Channel");
    const std::string_view role = xml_attribute(channel, "role").value_or("");
    if (channel && role == "vca") {
        reader.notes.push_back(ImportNote::named(Kind::BusChannel, name));
        return;
    }
    // Most files wrap the master's channel in a track of its own: that track is the master, not
    // one more track, and anything it holds stands beside it.
    if (channel && role == "master") {
        read_master_channel(reader, channel, sources);
        if (auto id = xml_attribute(element, "id")) reader.master_ids.push_back(*id);
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            if (named(child, "Track")) read_track_element(reader, child, parent, sources);
            else if (named(child, "Channel") && child != channel) read_free_channel(reader, child, parent, sources);
        }
        return;
    }
    const std::optional<m::BusKind> bus = channel ? bus_of_role(role) : std::nullopt;
    const bool regular = !bus;
    const bool has_children = static_cast<bool>(child_element(element, "Track"));

    bool read = false;
    if (words.empty()) read = true;
    else if (has_word(words, "tracks")) read = has_children;
    else if (!regular || has_children) read = true;
    else if (has_word(words, "audio") || has_word(words, "notes")) read = true;
    else if (has_word(words, "markers")) reader.marker_count += count_below(element, "Marker");
    if (!read) return;

    m::Track track = m::track_new(m::TrackId{reader.next_track_id++}, name);
    if (auto comment = xml_attribute(element, "comment")) track.note = std::string(*comment);
    else if (channel) track.note = attribute_or(channel, "comment", "");
    track.folder = regular && has_children;
    track.bus = bus;
    track.parent = parent;
    track.color = colour_except(element, {kDefaultGrey});
    if (auto id = xml_attribute(element, "id")) reader.channel_ids[*id] = track.id;
    if (channel) read_dawproject_channel(reader, channel, track, sources);
    const m::TrackId id = track.id;
    reader.tracks.push_back(std::move(track));
    if (!has_children) return;
    // A group or effect track that holds tracks (a group with its members) cannot be a folder as
    // well: its members stay beside it, where they still play into it through their outputs, and
    // its own channel is not read a second time as another bus.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (named(child, "Track")) read_track_element(reader, child, regular ? std::optional(id) : parent, sources);
        else if (named(child, "Channel") && (regular || child != channel))
            read_free_channel(reader, child, regular ? std::optional(id) : parent, sources);
    }
}

}  // namespace

void read_dawproject_structure(DawprojectReader& reader, pugi::xml_node element, std::optional<m::TrackId> parent,
                               const DeviceSources& sources) {
    each_child_element(element, [&](pugi::xml_node child) {
        if (named(child, "Channel")) read_free_channel(reader, child, parent, sources);
        else if (named(child, "Track")) read_track_element(reader, child, parent, sources);
    });
}

void read_dawproject_channel(DawprojectReader& reader, pugi::xml_node channel, m::Track& track,
                             const DeviceSources& sources) {
    if (auto id = xml_attribute(channel, "id")) reader.channel_ids[*id] = track.id;
    pugi::xml_node volume = child_element(channel, "Volume");
    pugi::xml_node pan = child_element(channel, "Pan");
    pugi::xml_node mute = child_element(channel, "Mute");
    track.gain_db = channel_level(reader, volume, "Volume", track.name);
    track.pan = static_cast<float>(channel_parameter(reader, pan, "Pan", std::nullopt, track.name).value.value_or(0.0));
    track.muted = attribute_is(mute, "value", "true");
    track.soloed = attribute_is(channel, "solo", "true");
    register_automation_target(reader, volume, track.id, {m::MixerParam::Kind::Volume, {}});
    register_automation_target(reader, pan, track.id, {m::MixerParam::Kind::Pan, {}});
    register_automation_target(reader, mute, track.id, {m::MixerParam::Kind::Mute, {}});
    if (auto destination = xml_attribute(channel, "destination"))
        reader.routes.push_back(PendingRoute{*destination, track.id, 0.0f, RouteKind::Output, true});

    bool unrouted_send = false;
    each_child_element(child_element(channel, "Sends"), [&](pugi::xml_node send) {
        if (!named(send, "Send")) return;
        auto destination = xml_attribute(send, "destination");
        if (!destination) {
            unrouted_send = true;
            return;
        }
        pugi::xml_node enable = child_element(send, "Enable");
        if (!enable) enable = child_element(send, "Enabled");
        pugi::xml_node level = child_element(send, "Volume");
        register_automation_target(reader, level, track.id, {m::MixerParam::Kind::Send, *destination});
        reader.routes.push_back(PendingRoute{*destination, track.id, channel_level(reader, level, "Send Volume", track.name),
                                             attribute_is(send, "type", "pre") ? RouteKind::PreFaderSend
                                                                               : RouteKind::PostFaderSend,
                                             !attribute_is(enable, "value", "false")});
    });
    if (unrouted_send) reader.notes.push_back(ImportNote::named(Kind::SendsNotCarried, track.name));

    if (pugi::xml_node devices = child_element(channel, "Devices")) read_dawproject_devices(reader, devices, track, sources);
}

void read_dawproject_devices(DawprojectReader& reader, pugi::xml_node devices, m::Track& track,
                             const DeviceSources& sources) {
    // The format's own equalizer and compressor become the track's built-in ones while they stand
    // where those play: before any plug-in effect, the equalizer before the compressor, one each.
    // The master has no built-in effects.
    bool equalizer_taken = track.id == m::TrackId{0};
    bool compressor_taken = equalizer_taken;
    each_child_element(devices, [&](pugi::xml_node device) {
        std::string name = attribute_or(device, "deviceName", "");
        if (!device.attribute("deviceName")) name = attribute_or(device, "name", device.name());
        const bool enabled = !attribute_is(child_element(device, "Enabled"), "value", "false");
        const bool builtin_slot = track.inserts.empty();
        // Parameters of the format's own devices whose units could not be converted, noted
        // where the device is taken, or where it is noted as not carried over.
        std::vector<std::string> unconverted;
        const auto note_unconverted = [&] {
            for (const std::string& parameter : unconverted)
                reader.notes.push_back(ImportNote::named(Kind::UnconvertedParameter, track.name, name + " " + parameter));
        };
        if (named(device, "Equalizer") && builtin_slot && !equalizer_taken && !compressor_taken &&
            read_builtin_equalizer(device, enabled, track.effects, reader.tempo_bpm, unconverted)) {
            note_unconverted();
            equalizer_taken = true;
        } else if (named(device, "Compressor") && builtin_slot && !compressor_taken) {
            read_builtin_compressor(device, enabled, track.effects, reader.tempo_bpm, unconverted);
            note_unconverted();
            equalizer_taken = compressor_taken = true;
        } else if (named(device, "ClapPlugin")) {
            read_plugin_device(reader, device, m::PluginFormat::Clap, name, enabled, track, sources);
        } else if (named(device, "Vst3Plugin")) {
            read_plugin_device(reader, device, m::PluginFormat::Vst3, name, enabled, track, sources);
        } else if (named(device, "Vst2Plugin") || named(device, "AuPlugin")) {
            reader.notes.push_back(ImportNote::named(Kind::DeviceCannotRun, track.name, name));
        } else if (enabled && (!named(device, "Equalizer") || equalizer_has_enabled_band(device))) {
            note_unconverted();
            reader.notes.push_back(ImportNote::named(Kind::ForeignBuiltIn, track.name, name));
        }
    });
}

}  // namespace daw::interchange
