// The DAWproject document writer: element forms, escaping, numbers, identifiers, archive names,
// metadata.xml and the frame of project.xml.
#include <cmath>
#include <fmt/format.h>

#include "interchange/dawproject_writer.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

void write_start_tag(DawprojectWriter& writer, std::string_view name, const XmlAttributes& attributes) {
    writer.out.append(writer.depth, '\t');
    writer.out += '<';
    writer.out += name;
    for (const auto& [key, value] : attributes) {
        writer.out += ' ';
        writer.out += key;
        writer.out += "=\"";
        write_escaped(writer.out, value);
        writer.out += '"';
    }
}

// Characters that XML cannot carry, or that a reader would not give back, become a space.
bool is_unwritable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

// Characters file systems refuse in names.
bool is_refused_in_file_names(char32_t c) {
    return c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|' ||
           c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Stem and extension (with its dot); a name whose only dot comes first has no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string next_xml_id(DawprojectWriter& writer) { return fmt::format("id{}", ++writer.next_id_counter); }

void open_element(DawprojectWriter& writer, std::string_view name, const XmlAttributes& attributes) {
    write_start_tag(writer, name, attributes);
    writer.out += ">\n";
    ++writer.depth;
}

void empty_element(DawprojectWriter& writer, std::string_view name, const XmlAttributes& attributes) {
    write_start_tag(writer, name, attributes);
    writer.out += " />\n";
}

void close_element(DawprojectWriter& writer, std::string_view name) {
    if (writer.depth > 0) --writer.depth;
    writer.out.append(writer.depth, '\t');
    writer.out += "</";
    writer.out += name;
    writer.out += ">\n";
}

void write_escaped(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = core::next_code_point(text, pos);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default:
                if (is_unwritable(c)) out += ' ';
                else core::append_utf8(out, c);
        }
    }
}

std::string format_number(double value) {
    if (!std::isfinite(value)) return "0";
    std::string text = core::shortest_text(value);
    if (text == "-0") return "0";
    return text;
}

std::string colour_attribute(const m::Color& colour) {
    return fmt::format("#{:02x}{:02x}{:02x}ff", colour.red, colour.green, colour.blue);
}

void write_audio_file_ref(DawprojectWriter& writer, std::string_view path, std::uint32_t sample_rate,
                          std::uint16_t channels, double duration_sec) {
    open_element(writer, "Audio",
                 {{"sampleRate", std::to_string(sample_rate)},
                  {"channels", std::to_string(channels)},
                  {"duration", format_number(duration_sec)}});
    empty_element(writer, "File", {{"path", std::string(path)}, {"external", "false"}});
    close_element(writer, "Audio");
}

std::string write_metadata_xml(std::string_view title) {
    std::string out(kDeclaration);
    out += "<MetaData>\n\t<Title>";
    write_escaped(out, title);
    out += "</Title>\n";
    for (const char* name : {"Artist", "Album", "OriginalArtist", "Songwriter", "Producer", "Year", "Genre", "Copyright",
                             "Comment"})
        out += fmt::format("\t<{} />\n", name);
    out += "</MetaData>\n";
    return out;
}

std::string unique_archive_path(DawprojectWriter& writer, std::string_view folder, std::string_view wanted) {
    std::string cleaned;
    std::size_t pos = 0;
    while (pos < wanted.size()) {
        const char32_t c = core::next_code_point(wanted, pos);
        if (is_refused_in_file_names(c)) cleaned += '_';
        else core::append_utf8(cleaned, c);
    }
    std::string_view name = core::trim_white_space(cleaned);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    std::string base = name.empty() ? std::string("file") : std::string(name);
    const auto [stem, extension] = split_extension(base);
    std::string candidate = fmt::format("{}/{}{}", folder, stem, extension);
    for (std::uint64_t n = 2; writer.archive_names.contains(candidate); ++n)
        candidate = fmt::format("{}/{} ({}){}", folder, stem, n, extension);
    writer.archive_names.insert(candidate);
    return candidate;
}

std::string write_project_xml(DawprojectWriter& writer) {
    const m::Project& project = writer.project;
    writer.mix_destination_id = next_xml_id(writer);
    writer.out += kDeclaration;
    open_element(writer, "Project", {{"version", "1.0"}});
    empty_element(writer, "Application", {{"name", "Plovatek Sonavel"}, {"version", "0.1.0"}});
    open_element(writer, "Transport");
    empty_element(writer, "Tempo", {{"unit", "bpm"}, {"value", format_number(project.tempo_bpm)}});
    empty_element(writer, "TimeSignature",
                  {{"numerator", std::to_string(project.time_signature.numerator)},
                   {"denominator", std::to_string(project.time_signature.denominator)}});
    close_element(writer, "Transport");
    open_element(writer, "Structure");
    write_structure(writer);
    close_element(writer, "Structure");
    open_element(writer, "Arrangement");
    open_element(writer, "Lanes", {{"timeUnit", "seconds"}});
    std::vector<PendingLane> lanes = std::move(writer.pending_lanes);
    writer.pending_lanes.clear();
    for (const PendingLane& lane : lanes) write_track_lanes(writer, lane);
    close_element(writer, "Lanes");
    if (!project.parts.empty()) {
        open_element(writer, "Markers", {{"timeUnit", "seconds"}});
        for (const m::SongPart& part : project.parts)
            empty_element(writer, "Marker", {{"time", format_number(part.start_sec)}, {"name", part.name}});
        close_element(writer, "Markers");
    }
    close_element(writer, "Arrangement");
    close_element(writer, "Project");
    return std::exchange(writer.out, {});
}

}  // namespace daw::interchange
