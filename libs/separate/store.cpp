/*
 * Finds separation models on disk, picks one for a task and installs catalogue entries. The
 * lookups list the models folder afresh, and a folder counts as a model once it holds a weights
 * file and a settings file. An install makes the folder, fetches the settings and then the
 * weights, writes model.json and reads the result back. Downloads go to a .part file under a
 * per-folder lock and get their final name after the SHA-256 matches, so an interrupted one is not
 * mistaken for a model.
 */
#include "separate/store.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "platform/spawn.hpp"
#include "core/crypto_library.hpp"

namespace daw::separate {
namespace {

// A set variable replaces the entire path, and last is not appended to it. Otherwise the base is
// LOCALAPPDATA, then ~/.local/share, then the current directory.
std::filesystem::path base_folder(const char* variable, const char* last) {
    if (const char* set = std::getenv(variable)) return set;
    std::filesystem::path base;
    if (const char* local = std::getenv("LOCALAPPDATA"))
        base = local;
    else if (const char* home = std::getenv("HOME"))
        base = std::filesystem::path(home) / ".local/share";
    else
        base = ".";
    return base / "Plovatek Sonavel" / last;
}

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // The cast matters: std::tolower is undefined for a negative char, which a byte of a UTF-8
    // name can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Directory listings come in no fixed order, so the smallest matching path is taken and the choice
// repeats from run to run. The extensions are given in lower case without the dot.
std::optional<std::filesystem::path> first_with(const std::filesystem::path& folder,
                                                std::initializer_list<std::string_view> extensions) {
    std::optional<std::filesystem::path> best;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string ext = lower_extension(it->path());
        if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
        if (!best || it->path() < *best) best = it->path();
    }
    return best;
}

std::string number_text(double v) {
    if (!std::isfinite(v)) return "null";
    std::array<char, 32> buffer{};
    // std::to_chars writes the shortest text that reads back as the same double and ignores the
    // locale, so no decimal comma can get into the JSON.
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr;
    return std::string(buffer.data(), end);
}

bool later_is_better(std::optional<double> a, std::optional<double> best) {
    // Total order of doubles; among equals the later one wins, so >=.
    const auto key = [](double d) {
        auto bits = std::bit_cast<std::int64_t>(d);
        // Doubles are sign and magnitude, so as integers the negative ones sort backwards. The
        // arithmetic shift gives all ones for a negative value, and the XOR then flips each bit
        // but the sign: -2.0 ends up below -1.0, and positive values are unchanged.
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    // A missing figure counts as 0.0, so it beats a negative one.
    return key(a.value_or(0.0)) >= key(best.value_or(0.0));
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// One download into a model folder at a time: two would write the same part files. The lock file
// lies in the folder only while it is held, since a model folder holds nothing else of ours: the
// holder removes it before letting go, and a waiter that wakes on a file no longer at that path
// tries again on the one there now.
class FolderDownloadLock {
public:
    static SeparationResult<FolderDownloadLock> acquire(const std::filesystem::path& folder) {
        FolderDownloadLock lock;
        lock.path_ = folder / ".download-lock";
        for (;;) {
            // Without O_EXCL a second download opens the same file and waits on it. O_CLOEXEC
            // keeps curl from inheriting the descriptor, which could hold the lock beyond this
            // object, and O_NOFOLLOW makes a symbolic link at this path an error.
            const int fd = ::open(lock.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                return std::unexpected(SeparationError::io(fmt::format("{}: {}", lock.path_.string(), std::strerror(errno))));
            int rc;
            while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (rc != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
                // Saved first, since close may overwrite errno.
                const int error = errno;
                ::close(fd);
                return std::unexpected(SeparationError::io(fmt::format("{}: {}", lock.path_.string(), std::strerror(error))));
            }
            // A file system without locks leaves the download unguarded, and the file is still removed.
            struct stat held {}, now {};
            // Say B waits while A holds the file. A unlinks it and closes, B gets the lock on a
            // file without a name, and C may by then have created and locked a new one. Comparing
            // device and inode sends B round again, where it waits for C; otherwise both would
            // download.
            if (rc != 0 || (::fstat(fd, &held) == 0 && ::lstat(lock.path_.c_str(), &now) == 0 &&
                            held.st_dev == now.st_dev && held.st_ino == now.st_ino)) {
                lock.fd_ = fd;
                return lock;
            }
            ::close(fd);
        }
    }
    // Emptying the source leaves one owner: its destructor then returns early instead of unlinking
    // a lock still in use. Returning the lock from acquire goes through here.
    FolderDownloadLock(FolderDownloadLock&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
    FolderDownloadLock& operator=(FolderDownloadLock&&) = delete;
    FolderDownloadLock(const FolderDownloadLock&) = delete;
    ~FolderDownloadLock() {
        // The unlink has to come before the close. After the close a waiter could already hold
        // this same file, and removing it would let a third download in beside it.
        if (fd_ < 0) return;
        ::unlink(path_.c_str());
        ::close(fd_);
    }

private:
    FolderDownloadLock() = default;
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace

// Built on the first call and kept until the program ends, so references to entries stay valid.
// The id becomes the folder name under models_folder(), so a changed id installs into a different
// folder. The task is copied into model.json, where default_model and stems_model look for
// "vocals" and "stems".
const std::vector<CatalogueModel>& model_catalogue() {
    // Every address is pinned to a commit of the file's host, so the bytes behind it cannot change
    // under its digest; the digests are those that other projects downloading the same files check
    // against. The sizes only make the progress total.
    static const std::vector<CatalogueModel> catalogue = {
        {"tal-vocals",
         "Vocals - Mel-Band RoFormer (KimberleyJSN)",
         "vocals",
         {"vocals", "other"},
         "MIT",
         "https://huggingface.co/KimberleyJSN/melbandroformer",
         {"https://huggingface.co/KimberleyJSN/melbandroformer/resolve/ac9b0614ab3cd7f77219e18ba494dfd93956c348/"
          "MelBandRoformer.ckpt",
          "MelBandRoformer.ckpt", "87201f4d31afb5bc79993230fc49446918425574db48c01c405e44f365c7559e", 912058324},
         {"https://raw.githubusercontent.com/ZFTurbo/Music-Source-Separation-Training/"
          "4a9f4d74ba06fb271fdc92c5c6528dfb79fc90bd/configs/KimberleyJensen/config_vocals_mel_band_roformer_kj.yaml",
          "config_vocals_mel_band_roformer_tl.yaml", "f63f38eb1e6e40a7db0dade714a5ae257555dd8748f4e774eae8679275a81926",
          1721}},
        {"sw-6stem",
         "6 stems - BS-RoFormer SW (jarredou)",
         "stems",
         {"Bass", "Drums", "Other", "Vocals", "Guitar", "Piano"},
         "MIT (as marked by the page that hosts it)",
         "https://huggingface.co/Blakus/bs_roformer_sw_6stem",
         {"https://huggingface.co/Blakus/bs_roformer_sw_6stem/resolve/dd755f5f5eaa1b01deb970fb296a55f6fec458a6/"
          "BS-Rofo-SW-Fixed.ckpt",
          "BS-Rofo-SW-Fixed.ckpt", "24e7d35ee9c64415673d3fd33e06a67cac2c103c5df6267ba1576459c775916e", 699453112},
         {"https://huggingface.co/Blakus/bs_roformer_sw_6stem/resolve/dd755f5f5eaa1b01deb970fb296a55f6fec458a6/"
          "BS-Rofo-SW-Fixed.yaml",
          "BS-Rofo-SW-Fixed.yaml", "e17a3b4bac1b924bcb521f569dcbf8b0318c23effec026de81eb95351b5fc8af", 4852}},
    };
    return catalogue;
}

std::filesystem::path models_folder() { return base_folder("PLOVATEK_MODELS", "Models"); }
std::filesystem::path reference_stems_folder() { return base_folder("PLOVATEK_REFERENCE_STEMS", "Reference stems"); }

// Gives nothing for text that is not JSON, not an object, or has a known key of the wrong type.
// Missing keys keep their defaults and unknown ones are ignored.
std::optional<ModelInfo> parse_model_info(std::string_view text) {
    // Keys given twice are refused: the callback sees each object's keys.
    std::vector<std::set<std::string>> seen;
    bool duplicate = false;
    const auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        // One set per open object, so a key may occur again at another level: name inside
        // stems_sdr_db does not clash with the outer name.
        if (event == E::object_start) seen.emplace_back();
        if (event == E::object_end && !seen.empty()) seen.pop_back();
        if (event == E::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) duplicate = true;
        (void)depth;
        return true;
    };
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text, callback);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (duplicate || !json.is_object()) return std::nullopt;
    ModelInfo info;
    const auto text_of = [&](const char* key, std::string& out) {
        if (!json.contains(key)) return true;
        if (!json[key].is_string()) return false;
        out = json[key].get<std::string>();
        return true;
    };
    if (!text_of("name", info.name) || !text_of("task", info.task) || !text_of("license", info.license) ||
        !text_of("source", info.source) || !text_of("measured_on", info.measured_on))
        return std::nullopt;
    // null means the same as no key here, while stems_sdr_db must be an object if present.
    if (json.contains("vocals_sdr_db") && !json["vocals_sdr_db"].is_null()) {
        if (!json["vocals_sdr_db"].is_number()) return std::nullopt;
        info.vocals_sdr_db = json["vocals_sdr_db"].get<double>();
    }
    if (json.contains("stems_sdr_db")) {
        if (!json["stems_sdr_db"].is_object()) return std::nullopt;
        for (const auto& [key, value] : json["stems_sdr_db"].items()) {
            if (!value.is_number()) return std::nullopt;
            info.stems_sdr_db[key] = value.get<double>();
        }
    }
    return info;
}

// Written by hand to keep this key order, as nlohmann::json sorts the keys of an object. The four
// texts are written even when empty; the other fields appear when they hold something.
std::string model_info_json(const ModelInfo& info) {
    const auto str = [](const std::string& s) { return nlohmann::json(s).dump(); };
    std::string out = "{\n";
    out += "  \"name\": " + str(info.name) + ",\n";
    out += "  \"task\": " + str(info.task) + ",\n";
    out += "  \"license\": " + str(info.license) + ",\n";
    out += "  \"source\": " + str(info.source);
    // The optional fields bring their own leading comma, because source may be the last one.
    if (info.vocals_sdr_db) out += ",\n  \"vocals_sdr_db\": " + number_text(*info.vocals_sdr_db);
    if (!info.measured_on.empty()) out += ",\n  \"measured_on\": " + str(info.measured_on);
    if (!info.stems_sdr_db.empty()) {
        out += ",\n  \"stems_sdr_db\": {";
        bool first = true;
        for (const auto& [key, value] : info.stems_sdr_db) {
            out += std::string(first ? "\n" : ",\n") + "    " + str(key) + ": " + number_text(value);
            first = false;
        }
        out += "\n  }";
    }
    return out + "\n}";
}

// Weights and settings are required; model.json is optional, and one that cannot be read or parsed
// leaves the description empty, with the id standing in for the name.
std::optional<InstalledModel> read_installed_model(const std::filesystem::path& folder) {
    const auto weights = first_with(folder, {"ckpt", "pth", "safetensors"});
    if (!weights) return std::nullopt;
    const auto settings = first_with(folder, {"yaml", "yml"});
    if (!settings) return std::nullopt;
    // A path ending in a slash has an empty filename: for models/abc/ the name abc comes from the
    // parent path.
    const std::filesystem::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    if (name.empty()) return std::nullopt;
    InstalledModel model;
    model.id = name.string();
    model.folder = folder;
    model.weights = *weights;
    model.settings = *settings;
    if (auto text = core::read_file(folder / "model.json", 1u << 20))
        if (auto info = parse_model_info(*text)) model.info = std::move(*info);
    if (model.info.name.empty()) model.info.name = model.id;
    return model;
}

std::vector<InstalledModel> installed_models() {
    std::vector<InstalledModel> models;
    std::error_code error;
    for (std::filesystem::directory_iterator it(models_folder(), error), end; !error && it != end; it.increment(error)) {
        // A separate error code, so an entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code kind;
        if (!it->is_directory(kind)) continue;
        if (auto model = read_installed_model(it->path())) models.push_back(std::move(*model));
    }
    // This order decides ties later: among equal figures the last id wins, and without any figures
    // default_model takes the first.
    std::sort(models.begin(), models.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return models;
}

// Tries the models for the task "vocals" that have a figure, then those of any task that have one,
// then the first by id. With a and b both for vocals at 8.0, b is returned.
std::optional<InstalledModel> default_model() {
    const auto models = installed_models();
    const auto best_of = [&](auto&& wanted) -> std::optional<InstalledModel> {
        std::optional<InstalledModel> best;
        for (const auto& m : models)
            if (wanted(m) && m.info.vocals_sdr_db && (!best || later_is_better(m.info.vocals_sdr_db, best->info.vocals_sdr_db)))
                best = m;
        return best;
    };
    if (auto m = best_of([](const InstalledModel& m) { return m.info.task == "vocals"; })) return m;
    if (auto m = best_of([](const InstalledModel&) { return true; })) return m;
    if (!models.empty()) return models.front();
    return std::nullopt;
}

// Unlike the first two steps of default_model, this admits models without a figure, which rank as
// 0.0. With no stems model it falls back to default_model, which may return a model for another
// task.
std::optional<InstalledModel> stems_model() {
    std::optional<InstalledModel> best;
    for (const auto& m : installed_models())
        if (m.info.task == "stems" && (!best || later_is_better(m.info.vocals_sdr_db, best->info.vocals_sdr_db))) best = m;
    return best ? best : default_model();
}

// A caller without a figure does not wipe out a measured one: the old figure and its measured_on
// are carried over together. That works through read_installed_model, so the folder must already
// hold weights and settings.
SeparationResult<void> write_model_info(const std::filesystem::path& folder, ModelInfo info) {
    if (!info.vocals_sdr_db)
        if (auto old = read_installed_model(folder)) {
            info.vocals_sdr_db = old->info.vocals_sdr_db;
            info.measured_on = old->info.measured_on;
        }
    if (auto written = core::write_file_atomic(folder / "model.json", model_info_json(info)); !written)
        return std::unexpected(SeparationError::io(written.error().text));
    return {};
}

// Hashes in pieces of 1 MiB, so a weights file of several hundred megabytes is not held in memory.
// The text is lower-case hex, which fetch_file compares with the catalogue's as a string.
SeparationResult<std::string> file_sha256(const std::filesystem::path& path) {
    auto file = core::open_regular_file(path);
    if (!file) return std::unexpected(SeparationError::io(file.error().text));
    const core::CryptoFunctions& crypto = core::crypto();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
    if (!context || crypto.EVP_DigestInit_ex(context.get(), crypto.EVP_sha256(), nullptr) != 1)
        return std::unexpected(SeparationError::io("cannot hash " + path.string()));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(file->fd(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(SeparationError::io(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno))));
        if (got == 0) break;
        crypto.EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    crypto.EVP_DigestFinal_ex(context.get(), digest, &length);
    std::string hex;
    // Two digits per byte keep leading zeros: 10 becomes 0a, and 32 bytes give 64 characters.
    for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// Success means the file is in place under its own name with the expected digest. A copy that
// already matches ends the call without starting curl or reporting progress.
SeparationResult<void> fetch_file(const RemoteFile& file, const std::filesystem::path& folder,
                                  const DownloadProgress& progress) {
    // The file name comes from our own catalogue, but a name that left the folder would be a fault.
    if (file.file_name.empty() || file.file_name.find('/') != std::string::npos || file.file_name == "." ||
        file.file_name == "..")
        return std::unexpected(SeparationError::download(fmt::format("{:?} is not a file name", file.file_name)));
    // Taken before the file is looked at, so a download that waited finds what the other one fetched.
    auto lock = FolderDownloadLock::acquire(folder);
    if (!lock) return std::unexpected(lock.error());
    const auto target = folder / file.file_name;
    std::error_code exists_error;
    if (std::filesystem::exists(target, exists_error)) {
        auto digest = file_sha256(target);
        if (!digest) return std::unexpected(digest.error());
        if (*digest == file.sha256) return {};
    }
    // Lies beside the target so that the rename stays on one file system, and its extension is
    // none of those read_installed_model looks for.
    const auto part = folder / (file.file_name + ".part");
    const auto remove_part = [&] {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
    };
    const auto curl = find_program("curl");
    if (!curl) return std::unexpected(SeparationError::download("curl did not start: curl is not on the search path"));
    // --fail turns an HTTP error into a failing exit status instead of a saved error page, -L
    // follows redirects, and -sS hides the progress meter but keeps error messages, which are read
    // below.
    auto child = platform::ChildProcess::spawn(*curl, {"-L", "--fail", "-sS", "-o", part.string(), file.url},
                                               platform::StdinMode::Null);
    if (!child) return std::unexpected(SeparationError::download("curl did not start: " + child.error().message()));
    // Progress is reported once right after the start and then while curl runs.
    for (bool started = true;; started = false) {
        // The first pass does not ask for the status, so progress is called, and can cancel, even
        // if curl finishes at once.
        const auto status = started ? std::nullopt : child->try_wait();
        if (!status) {
            std::error_code size_error;
            const auto done = std::filesystem::file_size(part, size_error);
            // Before curl has created the part file its size cannot be read, and 0 is reported.
            if (progress && !progress(size_error ? 0 : done, file.size)) {
                child->stop(std::chrono::milliseconds(0));
                remove_part();
                return std::unexpected(SeparationError::cancelled());
            }
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            continue;
        }
        if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            std::string errors;
            std::array<char, 4096> buffer{};
            // Reading stops once 65536 bytes are gathered, so a flood of messages stays bounded;
            // the last piece can take it up to 4095 bytes over.
            while (errors.size() < (1u << 16)) {
                auto got = child->read_stderr(buffer);
                if (!got || *got == 0) break;
                errors.append(buffer.data(), *got);
            }
            remove_part();
            const auto begin = errors.find_first_not_of(" \t\r\n");
            const auto end = errors.find_last_not_of(" \t\r\n");
            errors = begin == std::string::npos ? "" : errors.substr(begin, end - begin + 1);
            return std::unexpected(SeparationError::download(fmt::format("{}: {}", file.url, errors)));
        }
        break;
    }
    // Checked under the part name, so bytes with the wrong digest do not replace a target that is
    // already there.
    auto digest = file_sha256(part);
    if (!digest) {
        remove_part();
        return std::unexpected(digest.error());
    }
    if (*digest != file.sha256) {
        remove_part();
        return std::unexpected(SeparationError::download(
            fmt::format("{} came with SHA-256 {}, not {}", file.file_name, *digest, file.sha256)));
    }
    std::error_code rename_error;
    std::filesystem::rename(part, target, rename_error);
    if (rename_error) {
        remove_part();
        return std::unexpected(SeparationError::io(fmt::format("{}: {}", target.string(), rename_error.message())));
    }
    return {};
}

namespace {

// Takes back a model folder that this install made when it fails before a file landed, so a
// failed download leaves no empty model behind (files already fetched stay, for the next try).
struct NewFolderGuard {
    std::filesystem::path folder;
    // Stays false for a folder that was there before, so one of those is not removed, even when
    // empty.
    bool made = false;
    ~NewFolderGuard() {
        if (!made) return;
        std::error_code ignored;
        std::filesystem::remove(folder, ignored);  // only when empty
    }
};

}  // namespace

SeparationResult<InstalledModel> install_catalogue_model(const CatalogueModel& entry, const DownloadProgress& progress) {
    const auto folder = models_folder() / entry.id;
    std::error_code error;
    // Outlives the fetch_file calls, so it acts after they have released the lock and removed the
    // lock file; otherwise the folder would not be empty.
    NewFolderGuard guard{folder, false};
    guard.made = std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(SeparationError::io(fmt::format("{}: {}", folder.string(), error.message())));
    const std::uint64_t total = entry.weights.size + entry.config.size;
    // The small settings file goes first, so a failure there costs no large download.
    if (auto got = fetch_file(entry.config, folder,
                              [&](std::uint64_t done, std::uint64_t) { return !progress || progress(done, total); });
        !got)
        return std::unexpected(got.error());
    // Continues where the settings left off: for tal-vocals the total is 1721 + 912058324 =
    // 912060045, and the weights begin at 1721.
    if (auto got = fetch_file(entry.weights, folder, [&](std::uint64_t done, std::uint64_t) {
            return !progress || progress(entry.config.size + done, total);
        });
        !got)
        return std::unexpected(got.error());
    // No figure is set here, so write_model_info keeps one left from an earlier install. It runs
    // after both downloads because it needs the two files to find the old description.
    ModelInfo info;
    info.name = entry.title;
    info.task = entry.task;
    info.license = entry.license;
    info.source = entry.page;
    if (auto written = write_model_info(folder, info); !written) return std::unexpected(written.error());
    auto model = read_installed_model(folder);
    if (!model) return std::unexpected(SeparationError::download("the files did not land"));
    guard.made = false;
    return *model;
}

}  // namespace daw::separate
