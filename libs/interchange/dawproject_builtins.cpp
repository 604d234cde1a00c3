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

// A parameter element's value in the unit the effect keeps: a "normalized" value is first placed
// in the element's min..max; gains given as linear factors become dB, times in seconds
// milliseconds. Nothing when the element or a finite value is missing.
enum class Quantity { Plain, Gain, Time };
std::optional<double> parameter_value(pugi::xml_node element, Quantity quantity) {
    if (!element) return std::nullopt;
    std::optional<double> value = finite_attribute(element, "value");
    if (!value) return std::nullopt;
    const std::string_view unit = xml_attribute(element, "unit").value_or("");
    if (unit == "normalized") {
        const double min = finite_attribute(element, "min").value_or(0.0);
        const double max = finite_attribute(element, "max").value_or(1.0);
        if (min < max) value = min + std::clamp(*value, 0.0, 1.0) * (max - min);
    }
    switch (quantity) {
        case Quantity::Plain: return value;
        case Quantity::Gain:
            if (unit == "linear") return *value <= 0.0 ? -120.0 : 20.0 * std::log10(*value);
            return value;
        case Quantity::Time: return unit == "seconds" || unit.empty() ? *value * 1000.0 : *value;
    }
    return value;
}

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

bool read_builtin_equalizer(pugi::xml_node device, bool enabled, m::TrackEffects& effects) {
    std::optional<m::CutFilter> high_pass, low_pass;
    bool high_seen = false, low_seen = false;
    std::vector<std::pair<m::EqBand, bool>> bands;
    for (pugi::xml_node band = device.first_child(); band; band = band.next_sibling()) {
        if (band.type() != pugi::node_element || !named(band, "Band")) continue;
        const std::optional<double> frequency = parameter_value(child_element(band, "Freq"), Quantity::Plain);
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
        read.gain_db = limited(parameter_value(child_element(band, "Gain"), Quantity::Gain), 0.0, -24.0, 24.0);
        read.q = limited(parameter_value(child_element(band, "Q"), Quantity::Plain), 1.0, 0.1, 18.0);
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

void read_builtin_compressor(pugi::xml_node device, bool enabled, m::TrackEffects& effects) {
    const m::CompressorSettings defaults;
    m::CompressorSettings& c = effects.compressor;
    c.enabled = enabled;
    c.threshold_db = limited(parameter_value(child_element(device, "Threshold"), Quantity::Gain), defaults.threshold_db, -60.0, 0.0);
    c.ratio = limited(parameter_value(child_element(device, "Ratio"), Quantity::Plain), defaults.ratio, 1.0, 20.0);
    c.attack_ms = limited(parameter_value(child_element(device, "Attack"), Quantity::Time), defaults.attack_ms, 0.0, 1000.0);
    c.release_ms = limited(parameter_value(child_element(device, "Release"), Quantity::Time), defaults.release_ms, 0.0, 5000.0);
    c.makeup_db = limited(parameter_value(child_element(device, "OutputGain"), Quantity::Gain), defaults.makeup_db, -24.0, 24.0);
}

}  // namespace daw::interchange
