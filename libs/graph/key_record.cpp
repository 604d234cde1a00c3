#include "graph/key_record.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/siphash.hpp"
#include "graph/cache_files.hpp"

namespace daw::graph {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeading = "orvo content keys 1\n";
constexpr std::string_view kSumWord = "sum ";
// Far past what kMaxRecordedFiles lines of long paths take; a larger file is not read.
constexpr std::uint64_t kMaxRecordBytes = 32ull << 20;

std::uint64_t sum_of(std::string_view text) {
    core::SipHasher hasher;
    hasher.text(text);
    return hasher.finish();
}

bool escaped_byte(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

// A path keeps every byte but the ones that would break its line, written "%XX".
std::string escape_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (escaped_byte(static_cast<unsigned char>(c)))
            out += fmt::format("%{:02X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
            out.push_back(c);
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the form escape_path writes: every other spelling of a path is not one of ours.
std::optional<std::string> unescape_path(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            if (escaped_byte(static_cast<unsigned char>(c))) return std::nullopt;
            out.push_back(c);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (!escaped_byte(byte)) return std::nullopt;
        out.push_back(static_cast<char>(byte));
        i += 2;
    }
    return out;
}

bool is_content_key(std::string_view key) {
    if (key.size() != 71 || !key.starts_with("sha256:")) return false;
    return std::all_of(key.begin() + 7, key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One line: size, modification time, device, inode, status-change time, when it was hashed, the
// content key and the path.
std::optional<std::pair<std::string, FileStamp>> parse_line(std::string_view line) {
    FileStamp stamp;
    std::int64_t modified = 0;
    if (!take_decimal(line, stamp.size) || !take_decimal(line, modified) || !take_decimal(line, stamp.device) ||
        !take_decimal(line, stamp.inode) || !take_decimal(line, stamp.changed) || !take_decimal(line, stamp.taken))
        return std::nullopt;
    stamp.modified = modified;
    const std::string_view key = take_field(line);
    if (!is_content_key(key)) return std::nullopt;
    stamp.content_key = std::string(key);
    auto path = unescape_path(line);
    // Recorded by a session that found it settled (which it judged): hashed after its last change.
    if (!path || path->empty() || path->front() != '/' || !stamp.settled(0)) return std::nullopt;
    return std::pair{std::move(*path), std::move(stamp)};
}

std::string line_of(const std::string& path, const FileStamp& stamp) {
    return fmt::format("{} {} {} {} {} {} {} {}\n", stamp.size, stamp.modified.value_or(0), stamp.device, stamp.inode,
                       stamp.changed, stamp.taken, stamp.content_key, escape_path(path));
}

// Whether a state of a file is of the record's form: a key, an absolute path, hashed after it changed.
bool of_record_form(const std::string& path, const FileStamp& stamp) {
    return stamp.modified && stamp.settled(0) && is_content_key(stamp.content_key) && !path.empty() && path.front() == '/';
}

// Whether a state a session learnt goes into the record: of its form, and settled when it was read.
bool recordable(const AudioCache& cache, const std::string& path, const FileStamp& stamp) {
    return of_record_form(path, stamp) && stamp.settled(cache.settle_nanoseconds);
}

bool same_entry(const FileStamp& a, const FileStamp& b) {
    return a.same_file_state(b) && a.content_key == b.content_key;
}

}  // namespace

bool FileStamp::settled(std::int64_t margin) const {
    if (!modified) return false;
    return taken - std::max(*modified, changed) > margin;
}

std::optional<fs::path> key_record_path() {
    auto folder = user_cache_folder();
    if (!folder) return std::nullopt;
    return *folder / "content-keys";
}

std::string key_record_text(const std::unordered_map<std::string, FileStamp>& files) {
    std::string text(kHeading);
    for (const auto& [path, stamp] : files)
        if (of_record_form(path, stamp)) text += line_of(path, stamp);
    text += fmt::format("{}{:016x}\n", kSumWord, sum_of(text));
    return text;
}

std::optional<std::unordered_map<std::string, FileStamp>> parse_key_record(std::string_view text) {
    if (!text.starts_with(kHeading) || !text.ends_with('\n')) return std::nullopt;
    const std::size_t last = text.rfind('\n', text.size() - 2);
    if (last == std::string_view::npos || last + 1 < kHeading.size()) return std::nullopt;
    const std::string_view body = text.substr(0, last + 1), sum_line = text.substr(last + 1, text.size() - last - 2);
    std::uint64_t sum = 0;
    if (!sum_line.starts_with(kSumWord) || sum_line.size() != kSumWord.size() + 16) return std::nullopt;
    const std::string_view digits = sum_line.substr(kSumWord.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sum, 16);
    if (error != std::errc() || end != digits.data() + digits.size() || sum != sum_of(body)) return std::nullopt;

    std::unordered_map<std::string, FileStamp> files;
    std::string_view lines = body.substr(kHeading.size());
    while (!lines.empty()) {
        const std::size_t end_of_line = lines.find('\n');
        auto entry = parse_line(lines.substr(0, end_of_line));
        if (!entry) return std::nullopt;
        files.insert_or_assign(std::move(entry->first), std::move(entry->second));
        lines.remove_prefix(end_of_line + 1);
    }
    return files;
}

KeyRecordRead read_key_record(const fs::path& file) {
    KeyRecordRead read;
    CacheFileRead kept = read_cache_file(file, kMaxRecordBytes, kHeading.substr(0, kHeading.size() - 1));
    read.foreign = kept.foreign;
    if (kept.text)
        if (auto files = parse_key_record(*kept.text)) read.files = std::move(*files);
    return read;
}

void attach_key_record(AudioCache& cache, std::optional<fs::path> file) {
    if (!file) file = key_record_path();
    if (!file) return;
    KeyRecordRead read = read_key_record(*file);
    if (read.foreign) return;
    cache.key_record = std::move(*file);
    cache.recorded = std::move(read.files);
}

namespace {

// The cache's learnt states over the record's, the stale states of files it found changed taken
// out, and the newest kMaxRecordedFiles kept.
std::unordered_map<std::string, FileStamp> merged_record(const AudioCache& cache,
                                                         std::unordered_map<std::string, FileStamp> record) {
    for (const auto& [path, stamp] : cache.files) {
        if (recordable(cache, path, stamp))
            record.insert_or_assign(path, stamp);
        else if (auto old = record.find(path); old != record.end() && !old->second.same_file_state(stamp))
            record.erase(old);
    }
    if (record.size() <= kMaxRecordedFiles) return record;
    std::vector<std::pair<std::int64_t, std::string>> by_age;
    by_age.reserve(record.size());
    for (const auto& [path, stamp] : record) by_age.emplace_back(stamp.taken, path);
    std::sort(by_age.begin(), by_age.end(), std::greater<>());
    for (std::size_t i = kMaxRecordedFiles; i < by_age.size(); ++i) record.erase(by_age[i].second);
    return record;
}

bool learnt_anything(const AudioCache& cache) {
    for (const auto& [path, stamp] : cache.files) {
        const auto known = cache.recorded.find(path);
        if (recordable(cache, path, stamp)) {
            if (known == cache.recorded.end() || !same_entry(known->second, stamp)) return true;
        } else if (known != cache.recorded.end() && !known->second.same_file_state(stamp)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void keep_learnt_keys(AudioCache& cache) {
    if (cache.key_record.empty() || !learnt_anything(cache)) return;
    const fs::path file = cache.key_record;
    if (!make_private_folder(file.parent_path())) return;
    // Held from the read to the rename, so that two sessions adding at once keep both.
    auto lock = core::FileLock::acquire(file);
    if (!lock) return;
    KeyRecordRead now = read_key_record(file);
    if (now.foreign) {
        cache.key_record.clear();
        return;
    }
    std::unordered_map<std::string, FileStamp> record = merged_record(cache, std::move(now.files));
    auto out = core::AtomicFile::create(file, {}, core::Replace::Allow, 0600);
    if (!out || !out->write(key_record_text(record)) || !out->commit(core::AtomicFile::Sync::None)) {
        // Not written now; tried again when something new is learnt.
        return;
    }
    cache.recorded = std::move(record);
}

}  // namespace daw::graph
