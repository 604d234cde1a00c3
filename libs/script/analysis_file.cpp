/*
 * Encodes pitch curves as little-endian bytes, decodes them with checks, and gathers a folder of
 * them into a store. The writer appends header, key block, geometry and frames, then a checksum
 * over all of it; the reader verifies that checksum first and walks the same layout with a cursor.
 * Both sides must agree on the order and width of each field. The key block also yields the file
 * name, so a change to its encoding changes the names as well.
 */
#include "script/analysis_file.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/read_file.hpp"
#include "core/utf8.hpp"

namespace daw::script {

namespace {

constexpr std::string_view kTruncated = "truncated analysis file";

std::uint64_t little_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    // Goes from the last byte to the first, so the first ends up lowest: 01 02 gives 0x02, then
    // 0x0201 = 513. More than 8 bytes would push the highest ones out.
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::expected<std::span<const std::uint8_t>, std::string> AnalysisCursor::read_bytes(std::size_t count) {
    // The size is compared first because `first` and `subspan` have undefined behaviour when asked
    // for more than is there. The returned span points into the caller's bytes and must not
    // outlive them.
    if (rest_.size() < count) return std::unexpected(std::string(kTruncated));
    const auto taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return taken;
}

std::expected<std::uint64_t, std::string> AnalysisCursor::read_u64() {
    auto bytes = read_bytes(8);
    if (!bytes) return std::unexpected(bytes.error());
    return little_endian(*bytes);
}

std::expected<std::uint32_t, std::string> AnalysisCursor::read_u32() {
    auto bytes = read_bytes(4);
    if (!bytes) return std::unexpected(bytes.error());
    return static_cast<std::uint32_t>(little_endian(*bytes));
}

std::expected<std::optional<double>, std::string> AnalysisCursor::read_frequency() {
    auto bits = read_u64();
    if (!bits) return std::unexpected(bits.error());
    const double value = std::bit_cast<double>(*bits);
    // NaN has to be sorted out before the range test, which it would fail too; frames without a
    // frequency would then make the file unreadable.
    if (std::isnan(value)) return std::nullopt;
    if (!(value > 0.0) || !std::isfinite(value)) return std::unexpected(std::string("invalid frequency in analysis file"));
    return value;
}

std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // The xor comes before the multiplication, which wraps modulo 2^64. Empty input returns the
    // starting value. Changing either constant would invalidate the checksums and names of stored
    // files.
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

std::string f0_curve_file_name(std::span<const std::uint8_t> key_block) {
    return fmt::format("f0-{:016x}.{}", fnv1a_64(key_block), kAnalysisFileExtension);
}

namespace {

constexpr std::uint8_t kMagic[8] = {'O', 'R', 'V', 'O', 'F', '0', 0, 0};
// Stands for a missing frequency in a frame; `read_frequency()` turns any NaN back into an empty
// optional.
constexpr std::uint64_t kQuietNan = 0x7FF8000000000000ull;
// Four 8-byte doubles and one flag byte. It must follow the frame loop in `write_f0_curve`, since
// the reader derives the expected file size from it.
constexpr std::size_t kFrameBytes = 33;

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    // Lowest byte first, and bits above the requested width are dropped: 513 in 2 bytes is 01 02.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put_f64(std::vector<std::uint8_t>& out, double value) { put(out, std::bit_cast<std::uint64_t>(value), 8); }
void put_hz(std::vector<std::uint8_t>& out, const std::optional<double>& hz) {
    put(out, hz ? std::bit_cast<std::uint64_t>(*hz) : kQuietNan, 8);
}

}  // namespace

void write_f0_key(std::vector<std::uint8_t>& out, const PitchTrackKey& key) {
    // The length prefix has two bytes, so a longer hash is cut to 65535 bytes to keep the prefix
    // equal to what follows it.
    const std::size_t length = std::min<std::size_t>(key.content_hash.size(), 65535);
    put(out, length, 2);
    out.insert(out.end(), key.content_hash.begin(), key.content_hash.begin() + static_cast<std::ptrdiff_t>(length));
    put(out, key.sample_rate, 4);
    put(out, key.start_sample, 8);
    put(out, key.sample_count, 8);
    put_f64(out, key.min_hz);
    put_f64(out, key.max_hz);
    put(out, key.hop_ms, 4);
    put_f64(out, key.threshold);
    put_f64(out, key.gate_db);
}

std::vector<std::uint8_t> write_f0_curve(const PitchTrackKey& key, std::uint32_t kind, const PitchTrack& track) {
    std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
    put(out, 1, 4);
    put(out, kind, 4);
    write_f0_key(out, key);
    put(out, track.sample_rate, 4);
    put(out, track.input_frames, 8);
    put(out, track.hop_frames, 8);
    put(out, track.window_frames, 8);
    put(out, track.frames.size(), 8);
    // The centre of a frame is not stored; the reader computes it from the frame's index and the
    // hop.
    for (const analysis::PitchFrame& f : track.frames) {
        put_f64(out, f.rms_db);
        put_f64(out, f.periodicity);
        put_hz(out, f.raw_hz);
        put_hz(out, f.hz);
        out.push_back(f.octave_ambiguous ? 1 : 0);
    }
    // The argument is evaluated before `put` appends anything, so the checksum covers exactly the
    // bytes that precede it.
    put(out, fnv1a_64(out), 8);
    return out;
}

std::expected<F0File, std::string> read_f0_curve(std::span<const std::uint8_t> bytes) {
    const auto fail = [](const char* text) { return std::unexpected(std::string(text)); };
    // 8 bytes of magic and 8 of checksum: from here on the tail read and the magic comparison
    // cannot run past the end.
    if (bytes.size() < 16) return fail("truncated analysis file");
    const auto body = bytes.first(bytes.size() - 8);
    AnalysisCursor tail(bytes.last(8));
    // Comes before the magic test, so a file of another kind is normally reported as a checksum
    // mismatch.
    if (*tail.read_u64() != fnv1a_64(body)) return fail("analysis file checksum mismatch");
    if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) return fail("not an orvo F0 curve");
    // Adds the 4 version bytes to the 16 above, which lets the next read be dereferenced without a
    // test.
    if (bytes.size() < 20) return fail("truncated analysis file");
    AnalysisCursor c(body.subspan(8));
    if (*c.read_u32() != 1) return fail("unsupported analysis file version");
    // The kind and the hash length, then the rest of the key block and the geometry have fixed
    // widths: once they are known to fit, their reads cannot fail.
    constexpr std::size_t kKeyRest = 4 + 8 + 8 + 8 + 8 + 4 + 8 + 8, kGeometry = 4 + 8 + 8 + 8 + 8;
    if (c.remaining() < 6) return fail("truncated analysis file");
    F0File file;
    file.kind = *c.read_u32();
    const auto length_bytes = *c.read_bytes(2);
    const std::size_t length = length_bytes[0] | (static_cast<std::size_t>(length_bytes[1]) << 8);
    // The length is at most 65535, so the sum cannot overflow. A 64-byte hash needs 64 + 56 + 36 =
    // 156 more bytes.
    if (c.remaining() < length + kKeyRest + kGeometry) return fail("truncated analysis file");
    const auto hash = *c.read_bytes(length);
    file.key.content_hash.assign(hash.begin(), hash.end());
    if (!core::is_valid_utf8(file.key.content_hash)) return fail("content hash is not UTF-8");
    PitchTrackKey& key = file.key;
    key.sample_rate = *c.read_u32();
    key.start_sample = *c.read_u64();
    key.sample_count = *c.read_u64();
    key.min_hz = std::bit_cast<double>(*c.read_u64());
    key.max_hz = std::bit_cast<double>(*c.read_u64());
    key.hop_ms = *c.read_u32();
    key.threshold = std::bit_cast<double>(*c.read_u64());
    key.gate_db = std::bit_cast<double>(*c.read_u64());
    PitchTrack& track = file.track;
    track.sample_rate = *c.read_u32();
    track.input_frames = *c.read_u64();
    track.hop_frames = *c.read_u64();
    track.window_frames = *c.read_u64();
    const std::uint64_t frames = *c.read_u64();
    const std::uint64_t hop = track.hop_frames;
    // The order matters: the hop is known to be nonzero before the division, and the cap on frames
    // keeps the product from wrapping. The count is the input length divided by the hop, rounded
    // up: 1000 frames at a hop of 256 give 3 + 1 = 4. The last test is an equality, so surplus
    // bytes are refused too. An input of zero frames passes with an empty track.
    const bool geometry_ok = track.input_frames == key.sample_count && track.sample_rate == key.sample_rate &&
                             !key.content_hash.empty() && frames <= 100000 && hop != 0 &&
                             frames == track.input_frames / hop + (track.input_frames % hop != 0) &&
                             c.remaining() == frames * kFrameBytes;
    if (!geometry_ok) return fail("inconsistent analysis file geometry");
    track.frames.reserve(frames);
    for (std::uint64_t i = 0; i < frames; ++i) {
        analysis::PitchFrame f;
        f.center_frame = i * hop;
        f.rms_db = std::bit_cast<double>(*c.read_u64());
        f.periodicity = std::bit_cast<double>(*c.read_u64());
        auto raw = c.read_frequency();
        if (!raw) return std::unexpected(raw.error());
        auto hz = c.read_frequency();
        if (!hz) return std::unexpected(hz.error());
        const std::uint8_t flag = (*c.read_bytes(1))[0];
        if (flag > 1) return fail("invalid flag in analysis file");
        f.raw_hz = *raw;
        f.hz = *hz;
        f.octave_ambiguous = flag == 1;
        // The periodicity test is written as a negated range so that NaN fails it. A final
        // frequency requires a raw one and a clear ambiguity flag, while a raw frequency may stand
        // alone.
        if (!std::isfinite(f.rms_db) || !(f.periodicity >= 0.0 && f.periodicity <= 1.0) ||
            (f.hz && (!f.raw_hz || f.octave_ambiguous)))
            return fail("invalid frame in analysis file");
        track.frames.push_back(f);
    }
    return file;
}

std::expected<F0File, std::string> read_analysis_file(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(ec.message());
    if (size > kMaxAnalysisFileBytes) return std::unexpected(std::string("analysis file is too large"));
    // The limit is passed again because the file can grow after its size was taken.
    auto text = core::read_file(path, kMaxAnalysisFileBytes);
    if (!text) return std::unexpected(text.error().message());
    const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
    return read_f0_curve(std::span<const std::uint8_t>(data, text->size()));
}

std::string f0_file_name(const PitchTrackKey& key) {
    std::vector<std::uint8_t> block;
    // The kind is not part of the block, so curves that differ only in kind get the same name.
    write_f0_key(block, key);
    return f0_curve_file_name(block);
}

std::filesystem::path analysis_folder_path(const std::filesystem::path& project_file) {
    const std::filesystem::path name = project_file.filename();
    // "songs/tune.x" gives "songs/tune.analysis"; a path ending in a separator has no file name
    // and gives ".analysis" inside that folder.
    std::string stem = name.empty() ? std::string() : name.stem().string();
    return project_file.parent_path() / (stem + ".analysis");
}

AnalysisRef load_stored_analyses(const std::filesystem::path& project_file) {
    auto store = std::make_shared<AnalysisStore>();
    std::error_code ec;
    std::vector<std::filesystem::path> paths;
    std::filesystem::directory_iterator it(analysis_folder_path(project_file), ec);
    if (ec) return store;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // An error midway ends the listing only; the paths found so far are still loaded.
        if (ec) break;
        if (it->path().extension() == std::string(".") + std::string(kAnalysisFileExtension)) paths.push_back(it->path());
    }
    // Directory order is unspecified. Sorting makes the order of entries and warnings repeatable,
    // and when two files hold an equal key the later path wins.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        auto read = read_analysis_file(path);
        if (!read) {
            store->warnings.push_back(fmt::format("{}: {}", core::display_path(path), read.error()));
            continue;
        }
        store_analysis_entry(store->analyses, read->key, std::make_shared<const PitchTrack>(std::move(read->track)));
    }
    return store;
}

void store_analysis_entry(std::vector<std::shared_ptr<const StoredPitchAnalysis>>& entries, const PitchTrackKey& key,
                          SharedPitchTrack track) {
    for (auto& entry : entries)
        if (entry && entry->key == key) {
            // Puts a new object in the same position instead of changing the old one, so holders
            // of the previous pointer keep their track. Null entries are passed over.
            entry = std::make_shared<const StoredPitchAnalysis>(StoredPitchAnalysis{key, std::move(track)});
            return;
        }
    entries.push_back(std::make_shared<const StoredPitchAnalysis>(StoredPitchAnalysis{key, std::move(track)}));
}

}  // namespace daw::script
