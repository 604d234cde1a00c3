// A track's built-in filters, equalizer and compressor as the format's own Equalizer and
// Compressor devices, and those devices back into the built-in effects: one place for the mapping
// of band types, units and ranges in both directions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_writer.hpp"
#include "interchange/dawproject_xml.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

constexpr std::array<std::pair<m::BandShape, std::string_view>, 3> kBandTypes{
    {{m::BandShape::Peak, "bell"}, {m::BandShape::LowShelf, "lowShelf"}, {m::BandShape::HighShelf, "highShelf"}}};
// A cut filter's slope is 6 dB per octave for each order.
constexpr std::uint32_t kDbPerOrder = 6;
constexpr std::size_t kMaxBands = 8;

std::string_view band_type(m::BandShape shape) {
    for (const auto& [s, type] : kBandTypes)
        if (s == shape) return type;
    return "bell";
}

void real_parameter(DawprojectWriter& writer, std::string_view name, std::string_view unit, double value) {
    empty_element(writer, name, {{"unit", std::string(unit)}, {"value", format_number(value)}});
}

void enabled_element(DawprojectWriter& writer, bool on) { empty_element(writer, "Enabled", {{"value", on ? "true" : "false"}}); }

void write_cut_band(DawprojectWriter& writer, const char* type, const m::CutFilter& filter) {
    open_element(writer, "Band", {{"type", type}, {"order", std::to_string(filter.slope_db / kDbPerOrder)}});
    real_parameter(writer, "Freq", "hertz", filter.frequency_hz);
    enabled_element(writer, true);
    close_element(writer, "Band");
}

bool named(pugi::xml_node node, const char* name) { return std::strcmp(node.name(), name) == 0; }

using Quantity = ParameterQuantity;

// The parameters of one device, read in the units the effects keep; those whose unit cannot be
// converted are named for the notes.
struct DeviceParameters {
    double tempo_bpm;
    std::vector<std::string>& unconverted;

    std::optional<double> operator()(pugi::xml_node owner, const char* name, Quantity quantity) const {
        pugi::xml_node element = child_element(owner, name);
        const ParameterReading reading = read_parameter(element, quantity, tempo_bpm);
        if (reading.unconverted) unconverted.push_back(unconverted_parameter(name, *reading.unconverted));
        return reading.value;
    }
};

double limited(std::optional<double> value, double fallback, double low, double high) {
    return std::clamp(value.value_or(fallback), low, high);
}

bool band_enabled(pugi::xml_node band) { return !attribute_is(child_element(band, "Enabled"), "value", "false"); }

}  // namespace

bool exports_equalizer(const m::TrackEffects& effects) {
    return effects.prep.high_pass || effects.prep.low_pass || !(effects.equalizer == m::default_eq_bands());
}

bool exports_compressor(const m::TrackEffects& effects) { return !(effects.compressor == m::CompressorSettings{}); }

void write_builtin_devices(DawprojectWriter& writer, const m::TrackEffects& effects) {
    const m::SignalPrep& prep = effects.prep;
    if (exports_equalizer(effects)) {
        // The cut filters run whether the equalizer's bands are switched on or not, so the device
        // is on when either is, and each band says whether it plays.
        open_element(writer, "Equalizer", {{"id", next_xml_id(writer)}, {"deviceRole", "audioFX"}, {"deviceName", "EQ"}});
        enabled_element(writer, effects.equalizer.enabled || prep.high_pass || prep.low_pass);
        if (prep.high_pass) write_cut_band(writer, "highPass", *prep.high_pass);
        for (const m::EqBand& band : effects.equalizer.bands) {
            open_element(writer, "Band", {{"type", std::string(band_type(band.shape))}});
            real_parameter(writer, "Freq", "hertz", band.frequency_hz);
            real_parameter(writer, "Gain", "decibel", band.gain_db);
            real_parameter(writer, "Q", "linear", band.q);
            enabled_element(writer, effects.equalizer.enabled);
            close_element(writer, "Band");
        }
        if (prep.low_pass) write_cut_band(writer, "lowPass", *prep.low_pass);
        close_element(writer, "Equalizer");
    }
    if (exports_compressor(effects)) {
        const m::CompressorSettings& c = effects.compressor;
        open_element(writer, "Compressor",
                     {{"id", next_xml_id(writer)}, {"deviceRole", "audioFX"}, {"deviceName", "Compressor"}});
        enabled_element(writer, c.enabled);
        real_parameter(writer, "Attack", "seconds", c.attack_ms / 1000.0);
        real_parameter(writer, "OutputGain", "decibel", c.makeup_db);
        real_parameter(writer, "Ratio", "linear", c.ratio);
        real_parameter(writer, "Release", "seconds", c.release_ms / 1000.0);
        real_parameter(writer, "Threshold", "decibel", c.threshold_db);
        close_element(writer, "Compressor");
    }
}

bool read_builtin_equalizer(pugi::xml_node device, bool enabled, m::TrackEffects& effects, double tempo_bpm,
                            std::vector<std::string>& unconverted) {
    const DeviceParameters parameter{tempo_bpm, unconverted};
    std::optional<m::CutFilter> high_pass, low_pass;
    bool high_seen = false, low_seen = false;
    std::vector<std::pair<m::EqBand, bool>> bands;
    for (pugi::xml_node band = device.first_child(); band; band = band.next_sibling()) {
        if (band.type() != pugi::node_element || !named(band, "Band")) continue;
        const std::optional<double> frequency = parameter(band, "Freq", Quantity::Frequency);
        if (!frequency) return false;
        const std::string_view type = xml_attribute(band, "type").value_or("");
        if (type == "highPass" || type == "lowPass") {
            bool& seen = type == "highPass" ? high_seen : low_seen;
            if (seen) return false;
            seen = true;
            // A filter that does not play is no filter here.
            if (!enabled || !band_enabled(band)) continue;
            const double order = std::round(finite_attribute(band, "order").value_or(2.0));
            const auto slope = static_cast<std::uint32_t>(std::clamp(order, 1.0, 8.0)) * kDbPerOrder;
            (type == "highPass" ? high_pass : low_pass) = m::CutFilter{std::clamp(*frequency, 10.0, 100000.0), slope};
            continue;
        }
        const auto shape = std::find_if(kBandTypes.begin(), kBandTypes.end(), [&](const auto& t) { return t.second == type; });
        if (shape == kBandTypes.end() || bands.size() == kMaxBands) return false;
        m::EqBand read;
        read.frequency_hz = std::clamp(*frequency, 10.0, 100000.0);
        read.gain_db = limited(parameter(band, "Gain", Quantity::Gain), 0.0, -24.0, 24.0);
        read.q = limited(parameter(band, "Q", Quantity::Ratio), 1.0, 0.1, 18.0);
        read.shape = shape->first;
        bands.emplace_back(read, band_enabled(band));
    }
    m::EqualizerSettings equalizer = m::default_eq_bands();
    if (!bands.empty()) {
        equalizer.bands.clear();
        equalizer.enabled = enabled && std::any_of(bands.begin(), bands.end(), [](const auto& b) { return b.second; });
        // Beside bands that play, one that does not is a band without gain.
        for (auto& [band, on] : bands) {
            if (equalizer.enabled && !on) band.gain_db = 0.0;
            equalizer.bands.push_back(band);
        }
    }
    effects.equalizer = std::move(equalizer);
    effects.prep.high_pass = high_pass;
    effects.prep.low_pass = low_pass;
    return true;
}

void read_builtin_compressor(pugi::xml_node device, bool enabled, m::TrackEffects& effects, double tempo_bpm,
                             std::vector<std::string>& unconverted) {
    const DeviceParameters parameter{tempo_bpm, unconverted};
    const m::CompressorSettings defaults;
    m::CompressorSettings& c = effects.compressor;
    c.enabled = enabled;
    c.threshold_db = limited(parameter(device, "Threshold", Quantity::Gain), defaults.threshold_db, -60.0, 0.0);
    c.ratio = limited(parameter(device, "Ratio", Quantity::Ratio), defaults.ratio, 1.0, 20.0);
    c.attack_ms = limited(parameter(device, "Attack", Quantity::Duration), defaults.attack_ms, 0.0, 1000.0);
    c.release_ms = limited(parameter(device, "Release", Quantity::Duration), defaults.release_ms, 0.0, 5000.0);
    c.makeup_db = limited(parameter(device, "OutputGain", Quantity::Gain), defaults.makeup_db, -24.0, 24.0);
}

}  // namespace daw::interchange
