#pragma once
// A DAWproject file is a Zip archive; its contents come from outside and are bounded before they
// are read. Only stored and deflated entries that are neither encrypted nor links are opened, and
// every entry's CRC-32 is checked. The archive as a whole is refused when it holds more than
// kMaxArchiveEntries entries, when its entries would unpack to more than kMaxArchiveBytes, or when
// an entry claims more than deflate can give from its packed bytes (a zip bomb).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/app_error.hpp"

struct zip;

namespace daw::assist {

inline constexpr std::uint64_t kMaxArchiveEntries = 100000;
inline constexpr std::uint64_t kMaxArchiveBytes = 64ull << 30;
// Entries read whole into memory: project.xml and plug-in states.
inline constexpr std::uint64_t kMaxEntryReadBytes = 256ull << 20;
// Audio files written out of the archive; the decoder reads no larger file.
inline constexpr std::uint64_t kMaxAudioEntryBytes = 1ull << 30;

class DawprojectArchive {
public:
    // The file (Io when it cannot be opened as a regular file) as a Zip archive ("not a
    // DAWproject file: {}" when it is none, or breaks the bounds above).
    static script::AppResult<DawprojectArchive> open(const std::filesystem::path& file);

    DawprojectArchive(DawprojectArchive&&) noexcept;
    DawprojectArchive& operator=(DawprojectArchive&&) noexcept;
    ~DawprojectArchive();

    // The whole entry of exactly that name: "the DAWproject has no {}" when no usable entry has it
    // or it is larger than kMaxEntryReadBytes; Io when decompressing fails or the CRC differs.
    script::AppResult<std::string> read_entry(std::string_view name) const;

    // The entry written under the target name: through a temporary file whose extension is
    // "partial", renamed when complete. A failure removes the temporary file. Nothing to find
    // (no usable entry, or one above kMaxAudioEntryBytes) is the Invalid error "not found".
    script::AppResult<void> extract_entry(std::string_view name, const std::filesystem::path& target) const;
    // The unpacked size of a usable entry of that name.
    std::optional<std::uint64_t> entry_size(std::string_view name) const;

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    explicit DawprojectArchive(zip* archive) : zip_(archive) {}
    std::unique_ptr<zip, Closer> zip_;
};

// An audio file reference of project.xml: an entry of the archive, or a file beside it.
struct AudioFileRef {
    std::string path;  // as written in project.xml
    bool external = false;
    bool operator==(const AudioFileRef&) const = default;
};

// The file on disk that the reference names: an external file relative to the base folder (an
// absolute path stands alone) that exists as a regular file, or an entry written into the folder
// "Audio" beside the archive. An entry of another size already there keeps its place and the
// entry takes the next free name "{stem} ({n}){extension}"; one of the same size is used as it
// is. Errors are not shown anywhere: the caller only needs to know that the file is missing.
//
// `written`, when given, collects what this call made: the "Audio" folder when it was created,
// then the file when it was written, so that a failed import can take them away again.
script::AppResult<std::filesystem::path> extract_audio_file(const AudioFileRef& reference,
                                                            const DawprojectArchive& archive,
                                                            const std::filesystem::path& base_folder,
                                                            std::vector<std::filesystem::path>* written = nullptr);

}  // namespace daw::assist
