/*
 * Finds a file name by counting up from 1 until one is free. Two loops do the search:
 * claim_numbered_file takes a name by creating the file, and unused_numbered_file merely looks.
 * The four functions for recordings and stems supply the naming pattern and pick one of the loops,
 * so a pair that shares a pattern must keep it identical.
 */
#include "measure/diag_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"

namespace daw::measure {

std::string word_characters(std::string_view name) {
    std::string out;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const std::size_t from = pos;
        // Moves `pos` past one whole character, so a kept one is copied with all its bytes and a
        // replaced one gives a single "_". "Gtr/Ä" becomes "Gtr_Ä"; as the slash goes, a track
        // name can't add a folder level.
        const char32_t c = core::next_code_point(name, pos);
        if (core::is_alphabetic(c) || core::is_numeric(c) || c == U' ' || c == U'-' || c == U'_')
            out.append(name, from, pos - from);
        else
            out.push_back('_');
    }
    return out;
}

script::AppResult<std::filesystem::path> claim_numbered_file(
    const std::filesystem::path& folder, const std::function<std::string(std::uint64_t)>& name_for) {
    // name_for has to give a different name for each number, or an existing file would keep this
    // loop running forever.
    for (std::uint64_t n = 1;; ++n) {
        std::filesystem::path candidate = folder / name_for(n);
        // O_EXCL makes the test and the creation one step, and a symbolic link at that path counts
        // as existing, even one that leads nowhere.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno == EEXIST) continue;
        // Saved at once, because the formatting below may make calls that change errno.
        const int error = errno;
        return std::unexpected(script::AppError::io(
            fmt::format("{}: {}", candidate.string(), std::generic_category().message(error)), error));
    }
}

namespace {

std::string recording_base_name(std::string_view track_name) {
    std::string base = word_characters(track_name);
    const auto first = base.find_first_not_of(' ');
    // Trims spaces alone: "  Lead " gives "Lead", while "//" has already become "__" and stays.
    base = first == std::string::npos ? std::string() : base.substr(first, base.find_last_not_of(' ') - first + 1);
    return base.empty() ? std::string("Audio") : base;
}

}  // namespace

script::AppResult<std::filesystem::path> free_recording_path(const std::filesystem::path& folder,
                                                             std::string_view track_name) {
    const std::string base = recording_base_name(track_name);
    // Two digits is a minimum width, so 1 gives "01" and 100 gives "100".
    return claim_numbered_file(folder, [&](std::uint64_t n) { return fmt::format("{} {:02}.wav", base, n); });
}

script::AppResult<std::filesystem::path> unused_numbered_file(
    const std::filesystem::path& folder, const std::function<std::string(std::uint64_t)>& name_for) {
    for (std::uint64_t n = 1;; ++n) {
        std::filesystem::path candidate = folder / name_for(n);
        std::error_code error;
        // Looks at the link itself and not its target, so a dangling link is taken, as in
        // claim_numbered_file.
        const bool taken = std::filesystem::symlink_status(candidate, error).type() != std::filesystem::file_type::not_found;
        // A missing file may also be reported through `error`; that is the answer sought and not a
        // failure.
        if (error && error != std::errc::no_such_file_or_directory)
            return std::unexpected(script::io_error(candidate, error));
        if (!taken) return candidate;
    }
}

script::AppResult<std::filesystem::path> unused_recording_path(const std::filesystem::path& folder,
                                                               std::string_view track_name) {
    const std::string base = recording_base_name(track_name);
    return unused_numbered_file(folder, [&](std::uint64_t n) { return fmt::format("{} {:02}.wav", base, n); });
}

// Stem and extension are used as given, without word_characters, and the extension brings its own
// dot.
script::AppResult<std::filesystem::path> free_numbered_name(const std::filesystem::path& folder, std::string_view stem,
                                                            std::string_view extension) {
    return claim_numbered_file(folder, [&](std::uint64_t n) {
        return n == 1 ? fmt::format("{}{}", stem, extension) : fmt::format("{} {}{}", stem, n, extension);
    });
}

script::AppResult<std::filesystem::path> unused_numbered_name(const std::filesystem::path& folder,
                                                              std::string_view stem, std::string_view extension) {
    return unused_numbered_file(folder, [&](std::uint64_t n) {
        return n == 1 ? fmt::format("{}{}", stem, extension) : fmt::format("{} {}{}", stem, n, extension);
    });
}

}  // namespace daw::measure
