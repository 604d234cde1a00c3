#pragma once
// Every file the system writes goes through a temporary file beside the destination, which is
// fsync'd and then renamed over (or, for the no-replace mode, next to) the destination. A failure
// at any step removes the temporary file and leaves the destination untouched.
//
// What a destination path reaches is decided in one place (resolve_write_target): a symbolic link
// is followed and its final target replaced, so the link stays a link; a device, FIFO, socket or
// standard stream ("/dev/stdout", "/dev/fd/N") is never replaced by a rename: write_file_atomic
// writes into it in place and AtomicFile refuses it. A replaced file keeps its permission bits,
// owner and group, and a file with no write permission is refused as read-only.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace daw::core {

enum class Replace { Allow, Never };

struct FileError {
    std::string text;  // "{what}: {path}: {system message}", or a sentence naming the path
    int error_number = 0;
    std::string message() const { return text; }
};

// Where a write to a path lands once symbolic links are followed.
struct WriteTarget {
    enum class Kind {
        Missing,  // nothing there yet: a new regular file is created at `path`
        Regular,  // an existing regular file at `path`
        Special,  // a device, FIFO or socket at `path`: written in place, never replaced
        Stream,   // a standard-stream path: written to `descriptor` in place
    };
    Kind kind = Kind::Missing;
    std::filesystem::path path;  // links followed (absolute or relative as they were written)
    int descriptor = -1;         // Stream: the descriptor the path names
    mode_t mode = 0;             // Regular and Special: the file's type and permission bits
    uid_t owner = 0;
    gid_t group = 0;
};
std::expected<WriteTarget, FileError> resolve_write_target(const std::filesystem::path& destination);

// Gives the file open on `fd` the owner, group and permission bits of the regular file `target`,
// which it is about to replace by a rename: for a writer whose file a library made.
std::expected<void, FileError> keep_owner_and_mode(int fd, const WriteTarget& target,
                                                   const std::filesystem::path& destination);

// Refuses a destination that a write could not replace: a read-only file (links followed). For a
// command that must find out before it changes anything else.
std::expected<void, FileError> check_replaceable(const std::filesystem::path& destination);

// Whether both paths name one existing file (same device and inode, links followed).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// A temporary file being written. commit() gives it the destination name; a file that is
// destroyed without a successful commit() is removed, and so is one whose process is stopped by
// SIGINT or SIGTERM (the handler that does so is installed with each temporary file where those
// signals have their default action, and then ends the process by that action).
class AtomicFile {
public:
    // Creates "<folder of target>/<temp_prefix>{pid}-{n}" with O_EXCL, taking the next n while
    // the name is taken. The default prefix is the target's file name followed by ".tmp-". What
    // killed writers left is swept first (sweep_dead_temporaries), with the prefix's own leftovers.
    // With Replace::Never an existing destination is refused here already; with Replace::Allow
    // only a regular file that is not read-only may be replaced.
    static std::expected<AtomicFile, FileError> create(const std::filesystem::path& destination,
                                                       std::string_view temp_prefix = {},
                                                       Replace replace = Replace::Allow, unsigned mode = 0644);
    // Creates "<folder of target>/<temp_prefix>" followed by six random letters or digits (and
    // kOwnTemporaryTag for a prefix of the program's own form), trying another name while one
    // exists. What killed writers left is swept first
    // (sweep_dead_temporaries); left-over files of any other prefix stay, since a prefix of no
    // writer's mark cannot tell them from the user's (a recording's checkpointed take, say).
    static std::expected<AtomicFile, FileError> create_random(const std::filesystem::path& destination,
                                                              std::string_view temp_prefix,
                                                              Replace replace = Replace::Allow, unsigned mode = 0644);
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

    // Whether commit waits for the disk: None for a file that means nothing after a crash, whose
    // readers need only see it whole.
    enum class Sync { ToDisk, None };
    // fsync, close, rename onto the target (and fsync its folder). With Replace::Never an existing
    // destination is an error (EEXIST) even when it appeared after create().
    std::expected<void, FileError> commit(Sync sync = Sync::ToDisk);
    // Removes the temporary file now.
    void discard();

private:
    AtomicFile() = default;
    // Creates the temporary file beside the target under the first free name `next_name` gives.
    static std::expected<AtomicFile, FileError> create_named(
        const std::filesystem::path& destination, Replace replace, unsigned mode,
        const std::function<std::string(const std::filesystem::path& target)>& next_name);
    int fd_ = -1;
    int slot_ = -1;  // the entry in the interrupted-process cleanup list, or -1
    Replace replace_ = Replace::Allow;
    std::filesystem::path temp_;
    std::filesystem::path target_;  // the destination with links followed: what the rename replaces
    std::filesystem::path destination_;
    std::uint64_t size_ = 0;
};

// Writes the whole of `bytes` to `destination`: through an AtomicFile with the default temporary
// name, or, for a device, FIFO or standard stream, in place.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& destination, std::string_view bytes,
                                                 Replace replace = Replace::Allow, std::string_view temp_prefix = {});

// A new file made by a writer of its own under a path it is given, for one that goes by the file's
// extension and refuses a path that exists (an encoder): path() names a file of the destination's
// name in a hidden folder of the program's own form beside the destination (links followed), and
// commit() puts what was written there in the destination's place as AtomicFile::commit would: the
// permission bits, owner and group kept, a read-only file refused. The folder goes when this does;
// one that a killed process left is swept as the program's own temporaries are.
class ReplacementFile {
public:
    static std::expected<ReplacementFile, FileError> create(const std::filesystem::path& destination);
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    const std::filesystem::path& path() const { return path_; }
    // Whether the writer made a regular file at path().
    bool written() const;
    std::expected<void, FileError> commit();

private:
    ReplacementFile() = default;
    void remove_folder();
    int folder_fd_ = -1;
    std::string folder_name_;
    std::filesystem::path path_;  // <folder of target>/<folder_name_>/<target's file name>
    WriteTarget target_;
    std::filesystem::path destination_;
};

// An exclusive advisory lock (flock) on the file a path names, links followed, for a
// read-modify-write: every command that reads a project, changes it and saves it holds this from
// before the read until after the save, so a second writer waits and then reads the first one's
// result. Because saves replace the file, acquire() checks after waiting that the path still names
// the file it locked and otherwise locks the new one. A path that names no regular file (none yet,
// a device) gives a lock that holds nothing.
class FileLock {
public:
    static std::expected<FileLock, FileError> acquire(const std::filesystem::path& path);
    FileLock() = default;
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    bool holds_file() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Removes every temporary file of a live AtomicFile in this process; async-signal-safe, for the
// SIGINT or SIGTERM handler of a program that installs its own and then ends.
void remove_live_temporaries() noexcept;

// The prefix of the hidden temporaries this program makes under names of their own: ".orvo-",
// one of kOwnTemporaryWords, "-", six random letters or digits and kOwnTemporaryTag, such as a
// render's ".orvo-export-Ab12Cd.sKDVwV63". Only a name of exactly that form is ever swept: the
// words are the writers' own and the tag is a fixed mark no user picks, so that a user's
// ".orvo-photos-Summer" or ".orvo-old-backup" is never taken for one. A writer gives its prefix
// (".orvo-export-") and the tag is added; a prefix of another word makes names no sweep touches.
inline constexpr std::string_view kOwnTemporaryPrefix = ".orvo-";
inline constexpr std::array<std::string_view, 8> kOwnTemporaryWords = {
    "compare",     // the A/B comparison's render
    "export",      // a render or an export into its output file
    "import",      // an archive's audio until it decodes
    "mono",        // a clip's mono copy
    "null-audio",  // the file the null audio backend writes
    "pitch",       // the pitch analysis's folder until it is complete
    "sound",       // a video's sound track
    "transform",   // a stretched or transposed file
};
inline constexpr std::string_view kOwnTemporaryTag = ".sKDVwV63";

// Whether `name` is a hidden temporary of the program's own form (see kOwnTemporaryPrefix).
bool is_own_temporary_name(std::string_view name);

// Removes what writers of `file` (links followed) left beside it when they were killed: its own
// temporaries, "<name>.tmp-{pid}-{n}" and "<name>.partial{pid}-{n}" (AtomicFile::create), and
// "<name>.partial.{pid}", optionally followed by "-{n}" or by a dot and six random letters or
// digits (archives and what their library writes beside them), when the process named is gone;
// and the hidden temporaries of the folder of the program's own form (kOwnTemporaryPrefix), unless
// a writer holds the folder (hold_own_temporaries). Either goes only when it is a writable regular
// file of this user that no live writer holds (every writer keeps a shared lock on its temporary;
// none makes its temporary read-only, as a user keeping a file may). Nothing
// else is touched, however old or however like a temporary it looks. AtomicFile::create (with its
// prefix's "{pid}-{n}" leftovers besides) and create_random do this for their destination; other
// writers of such names call it for theirs, and the window for a project it opens.
void sweep_dead_temporaries(const std::filesystem::path& file);

// The sweep of the hidden temporaries of the program's own form alone (files, and folders holding
// only files), in the folder that `folder_fd` is open on, unless a writer holds the folder.
void sweep_own_temporaries(int folder_fd);

// Keeps every sweep off the program's own temporaries in the folder `folder_fd` is open on for as
// long as that descriptor stays open (a shared lock on the folder), for a writer whose temporaries
// wait there closed: an import's files stay under their hidden names until they decode. Waits for
// a sweep under way there to end.
std::expected<void, FileError> hold_own_temporaries(int folder_fd);

// A new hidden file "<prefix>", six random letters or digits and, for a prefix of the program's
// own form such as ".orvo-import-", kOwnTemporaryTag, in the folder `folder_fd` is open on, never
// through a link, with the writer's lock held on `fd` until it is closed. The error is the
// system's (no path named).
struct OwnTemporary {
    int fd = -1;
    std::string name;
};
std::expected<OwnTemporary, FileError> create_own_temporary(int folder_fd, std::string_view prefix, unsigned mode);
// The same for a new folder in `parent` (mode 0777 less the umask), with `fd` open on it, after
// the sweep of what killed writers left there in the program's own form: a left-over folder goes
// with its files when it holds nothing else.
std::expected<OwnTemporary, FileError> create_own_folder(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace daw::core
