/*
 * Reads a file for measuring by trying the ordinary cached import first, and decodes it apart from
 * the cache only when its channel count was what the import refused.
 */
#include "graph/measure_source.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "graph/audio_import.hpp"
#include "graph/decode_detail.hpp"

namespace daw::graph {

bool refused_for_channel_count(const AudioError& error) {
    // The kind alone covers other refusals too, so the text's ending decides, and that wording has
    // to stay last in the message.
    return error.kind == AudioError::Kind::Invalid && error.text.ends_with(detail::kChannelCountRefusal);
}

AudioResult<MeasuredFile> import_for_measuring(AudioCache& cache, const std::filesystem::path& path,
                                               std::uint32_t sample_rate, ChannelUse use) {
    auto imported = import_one_file(cache, 0, path, sample_rate);
    if (imported) return MeasuredFile{std::move(imported->audio), imported->source_sample_rate};
    if (!refused_for_channel_count(imported.error())) return std::unexpected(std::move(imported.error()));
    auto decoded = decode_for_measuring(cache, path, sample_rate, use);
    if (!decoded) {
        AudioError error = std::move(decoded.error());
        // The path goes in front here because decode_for_measuring's errors come without it.
        error.text = fmt::format("{}: {}", core::display_path(path), error.text);
        return std::unexpected(std::move(error));
    }
    return MeasuredFile{std::move(decoded->audio), decoded->source_sample_rate};
}

}  // namespace daw::graph
