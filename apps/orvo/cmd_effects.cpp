// eq and compress: change one track's built-in equalizer or compressor in a project file.
#include "orvo/commands.hpp"
#include "orvo/project_io.hpp"

#include "core/number_parse.hpp"
#include "core/utf8.hpp"
#include "model/controller.hpp"
#include "model/queries.hpp"

#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace orvo {
namespace {

namespace model = daw::model;

std::expected<double, std::string> parse_effect_number(std::string_view name, const std::string& arg) {
    if (!daw::core::is_valid_utf8(arg)) return std::unexpected(std::string("invalid parameter"));
    auto value = daw::core::parse_f64(arg);
    if (!value) return std::unexpected(number_argument_error(name, arg, value.error()));
    if (!std::isfinite(*value)) return std::unexpected(fmt::format("effect parameters must be finite: {} '{}'", name, arg));
    return *value;
}

}  // namespace

CommandResult cmd_effects(const Args& args) {
    const bool eq = !args.empty() && args[0] == "eq";
    const bool off = args.size() == 4 && args[3] == "off";
    const std::size_t full = eq ? 7 : 8;
    if (args.empty()) return std::unexpected(std::string(usage_text()));
    if (!off && args.size() < full) return std::unexpected(missing_arguments(args[0], args.size() - 1));
    if (!off && args.size() > full)
        return std::unexpected(usage_error(args[0], fmt::format("too many arguments from '{}' on", args[full])));

    auto loaded = load_project_for_update(args[1]);
    if (!loaded) return std::unexpected(loaded.error().message());
    auto controller = model::controller_new_default(std::move(loaded->project));
    if (!controller) return std::unexpected(controller.error().message());

    if (!daw::core::is_valid_utf8(args[2])) return std::unexpected(std::string("invalid track ID"));
    auto id = daw::core::parse_u64(args[2]);
    if (!id) return std::unexpected(number_argument_error("<track-id>", args[2], id.error()));
    const model::TrackId track_id{*id};
    const model::Track* track = model::project_track_by_id(controller->project(), track_id);
    if (!track) return std::unexpected(track_not_found(controller->project(), fmt::format("track ID not found: {}", *id)));

    std::expected<void, model::ProjectModelError> applied;
    if (eq) {
        model::EqualizerSettings settings = track->effects.equalizer;
        if (off) {
            settings.enabled = false;
        } else {
            if (!daw::core::is_valid_utf8(args[3])) return std::unexpected(std::string("invalid EQ band"));
            auto band = daw::core::parse_u64(args[3]);
            if (!band) return std::unexpected(number_argument_error("<band 1..8>", args[3], band.error()));
            if (*band < 1 || *band > 8) return std::unexpected(fmt::format("<band 1..8> '{}' must be 1 to 8", args[3]));
            settings.enabled = true;
            while (settings.bands.size() < *band)
                settings.bands.push_back(model::EqBand{1000.0, 0.0, 1.0, model::BandShape::Peak});
            constexpr std::string_view kNames[] = {"<Hz>", "<dB>", "<Q>"};
            double values[3];
            for (int i = 0; i < 3; ++i) {
                auto v = parse_effect_number(kNames[i], args[4 + i]);
                if (!v) return std::unexpected(v.error());
                values[i] = *v;
            }
            settings.bands[*band - 1] = model::EqBand{values[0], values[1], values[2], model::BandShape::Peak};
        }
        applied = controller->apply_edit(model::edits::SetEqualizer{track_id, std::move(settings)});
    } else {
        model::CompressorSettings settings = track->effects.compressor;
        if (off) {
            settings.enabled = false;
        } else {
            constexpr std::string_view kNames[] = {"<threshold-dB>", "<ratio>", "<attack-ms>", "<release-ms>",
                                                   "<makeup-dB>"};
            double values[5];
            for (int i = 0; i < 5; ++i) {
                auto v = parse_effect_number(kNames[i], args[3 + i]);
                if (!v) return std::unexpected(v.error());
                values[i] = *v;
            }
            settings.threshold_db = values[0];
            settings.ratio = values[1];
            settings.attack_ms = values[2];
            settings.release_ms = values[3];
            settings.makeup_db = values[4];
            settings.enabled = true;
        }
        applied = controller->apply_edit(model::edits::SetCompressor{track_id, settings});
    }
    // A value out of range is the command line's, not a fault of the project file.
    if (!applied && applied.error().kind == model::ProjectModelError::Kind::Invalid)
        return std::unexpected(fmt::format("{} ({} is left as it was)", applied.error().text, args[1]));
    if (!applied) return std::unexpected(applied.error().message());
    if (auto saved = save_project_to(controller->project(), args[1]); !saved)
        return std::unexpected(saved.error().message());
    std::string line = fmt::format("Saved {} settings for track {}\n", eq ? "EQ" : "compressor", *id);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

}  // namespace orvo
