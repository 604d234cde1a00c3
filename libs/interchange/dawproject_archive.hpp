#pragma once
// A DAWproject file is a Zip archive; its contents come from outside and are bounded before they
// are read. Only stored and deflated entries that are neither encrypted nor links are opened, and
// every entry's CRC-32 is checked. The archive as a whole is refused when it holds more than
// kMaxArchiveEntries entries, when its entries would unpack to more than kMaxArchiveBytes, or when
// an entry claims more than deflate can give from its packed bytes (a zip bomb).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/real_folder.hpp"
#include "script/app_error.hpp"

struct zip;

namespace daw::interchange {

inline constexpr std::uint64_t kMaxArchiveEntries = 100000;
inline constexpr std::uint64_t kMaxArchiveBytes = 64ull << 30;
// Entries read whole into memory: project.xml and plug-in states.
inline constexpr std::uint64_t kMaxEntryReadBytes = 256ull << 20;
// Audio files written out of the archive; the decoder reads no larger file.
inline constexpr std::uint64_t kMaxAudioEntryBytes = 1ull << 30;

class DawprojectArchive {
public:
    // The file (Io when it cannot be opened as a regular file) as a Zip archive ("not a
    // DAWproject file: {file name}: {what is wrong}" when it is none, its records disagree, or
    // it breaks the bounds above).
    static script::AppResult<DawprojectArchive> open(const std::filesystem::path& file);

    DawprojectArchive(DawprojectArchive&&) noexcept;
    DawprojectArchive& operator=(DawprojectArchive&&) noexcept;
    ~DawprojectArchive();

    // The whole entry of exactly that name: "the DAWproject has no {}" when no usable entry has it
    // or it is larger than kMaxEntryReadBytes; Io when decompressing fails or the CRC differs.
    script::AppResult<std::string> read_entry(std::string_view name) const;

    // The first `count` bytes of a usable entry (fewer when it is shorter); nothing when there is
    // no usable entry of that name.
    std::optional<std::string> entry_head(std::string_view name, std::size_t count) const;
    // The unpacked size of a usable entry of that name.
    std::optional<std::uint64_t> entry_size(std::string_view name) const;
    // Hands the entry's bytes to `sink` in blocks (at most its declared size); the first failure
    // of the sink, of decompressing or of the CRC ends it. "not found" when no usable entry has
    // that name.
    script::AppResult<void> copy_entry(std::string_view name,
                                       const std::function<script::AppResult<void>(const char*, std::size_t)>& sink) const;
    // The size of the archive file itself.
    std::uint64_t file_bytes() const { return file_bytes_; }

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    DawprojectArchive(zip* archive, std::uint64_t file_bytes, std::string name)
        : zip_(archive), file_bytes_(file_bytes), name_(std::move(name)) {}
    // "{archive's file name}: {entry}", where a damaged entry's error says it is.
    std::string entry_place(std::string_view entry) const;
    std::unique_ptr<zip, Closer> zip_;
    std::uint64_t file_bytes_ = 0;
    std::string name_;
};

// An audio file reference of project.xml: an entry of the archive, or a file beside it.
struct AudioFileRef {
    std::string path;  // as written in project.xml
    bool external = false;
    bool operator==(const AudioFileRef&) const = default;
};

// Deflate packs digital silence a thousandfold, but recorded audio hardly at all: what an archive
// plausibly holds is at most this many times its own size, beside a fixed allowance for short
// silent takes in small archives.
inline constexpr std::uint64_t kPlausibleAudioRatio = 100;
inline constexpr std::uint64_t kPlausibleAudioSlack = 64ull << 20;

// In the program's own form, so that a later import into the folder, of any archive, tells what
// a killed one left from the user's files.
inline constexpr std::string_view kImportTemporaryPrefix = ".orvo-import-";

// A file to decode for a reference. A file this import wrote waits under a hidden temporary name
// (kImportTemporaryPrefix, six random letters or digits and the program's own tag) until it
// decodes; `final_name` is then the name it takes.
struct ExtractedAudio {
    std::filesystem::path path;
    std::optional<std::filesystem::path> final_name;
};

// The audio files that the references of one import name, written only into a real folder
// "Audio" beside the archive: the folder is created when missing, and a link in its place (or
// anything else that is not a folder) is refused, never followed. Each entry is checked to be
// audio from its first bytes before anything is written, and the whole import writes no more
// than the archive plausibly holds nor more than the disk has free; a write that fails (a full
// disk) is an error of the import, not a missing file. Whatever this object wrote and did not
// keep is removed when it ends, the folder with it when it made the folder and left it empty.
class AudioExtraction {
public:
    AudioExtraction(const DawprojectArchive& archive, std::filesystem::path base_folder);
    AudioExtraction(const AudioExtraction&) = delete;
    AudioExtraction& operator=(const AudioExtraction&) = delete;
    ~AudioExtraction();

    // The file for the reference: an external file relative to the base folder (an absolute path
    // stands alone) that exists as a regular file, or an entry of the archive. An entry whose file
    // name is in "Audio" already with the same bytes is used as it is; a file of other bytes keeps
    // its place and the entry takes the next free name "{stem} ({n}){extension}". Nothing when
    // the reference names no usable file (absent, a link, not audio): the import notes it as
    // missing.
    script::AppResult<std::optional<ExtractedAudio>> extract(const AudioFileRef& reference);
    // Whether extract passed the reference over for the size of its entry.
    bool too_large(const AudioFileRef& reference) const;
    // The decoded file takes its final name, which is returned: the next free one when another
    // import took that name meanwhile, or that import's file when it holds the same bytes.
    script::AppResult<std::filesystem::path> keep(const ExtractedAudio& file);
    // A file that did not decode goes again (one this import did not write stays).
    void discard(const ExtractedAudio& file);
    // Everything kept so far goes too: the import failed.
    void remove_all();

private:
    script::AppResult<int> audio_folder();
    script::AppResult<std::optional<ExtractedAudio>> write_entry(const AudioFileRef& reference, const std::string& name);
    // Whether the file `name` of the folder holds exactly the entry's bytes.
    bool entry_matches_file(const std::string& entry, const std::string& name) const;

    const DawprojectArchive& archive_;
    std::filesystem::path base_folder_;
    core::RealFolder folder_;
    std::uint64_t plausible_ = 0;  // what the whole import may write
    std::uint64_t budget_ = 0;     // what is left of it
    std::vector<std::string> claimed_;  // final names given out in this import
    std::vector<std::string> temporaries_;
    std::vector<std::string> kept_;
};

}  // namespace daw::interchange
