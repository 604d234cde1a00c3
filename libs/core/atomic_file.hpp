#pragma once
// Every file the system writes goes through a temporary file beside the destination, which is
// fsync'd and then renamed over (or, for the no-replace mode, next to) the destination. A failure
// at any step removes the temporary file and leaves the destination untouched.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace daw::core {

enum class Replace { Allow, Never };

struct FileError {
    std::string text;  // "{what}: {path}: {system message}"
    int error_number = 0;
    std::string message() const { return text; }
};

// A temporary file being written. commit() gives it the destination name; a file that is
// destroyed without a successful commit() is removed.
class AtomicFile {
public:
    // Creates "<folder of destination>/<temp_prefix><unique suffix>" with O_EXCL.
    // The default prefix is ".tmp-{pid}-{n}".
    static std::expected<AtomicFile, FileError> create(const std::filesystem::path& destination,
                                                       std::string_view temp_prefix = {},
                                                       unsigned mode = 0644);
    // Creates exactly `temp_path` with O_EXCL: an existing file there is an error, never reused.
    static std::expected<AtomicFile, FileError> create_exact(const std::filesystem::path& destination,
                                                             const std::filesystem::path& temp_path,
                                                             unsigned mode = 0644);
    // Creates "<folder of destination>/<temp_prefix>" followed by six random letters or digits,
    // trying another name while one exists.
    static std::expected<AtomicFile, FileError> create_random(const std::filesystem::path& destination,
                                                              std::string_view temp_prefix, unsigned mode = 0644);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    std::expected<void, FileError> write(std::string_view bytes);
    std::expected<void, FileError> write(const void* data, std::size_t size);
    // Writes at an absolute offset (used to patch headers after the data).
    std::expected<void, FileError> write_at(std::uint64_t offset, const void* data, std::size_t size);
    std::uint64_t size() const { return size_; }
    const std::filesystem::path& temp_path() const { return temp_; }
    const std::filesystem::path& destination() const { return destination_; }

    // fsync, close, rename. With Replace::Never an existing destination is an error (EEXIST).
    std::expected<void, FileError> commit(Replace replace = Replace::Allow);
    // Removes the temporary file now.
    void discard();

private:
    AtomicFile() = default;
    int fd_ = -1;
    std::filesystem::path temp_;
    std::filesystem::path destination_;
    std::uint64_t size_ = 0;
};

// Writes the whole of `bytes` to `destination` atomically.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& destination, std::string_view bytes,
                                                 Replace replace = Replace::Allow, std::string_view temp_prefix = {});

// Reads a whole file; refuses files larger than max_bytes.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                std::uint64_t max_bytes = UINT64_MAX);

}  // namespace daw::core
