#include "graph/key_record.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <set>

#include "audio_fixtures.hpp"
#include "core/siphash.hpp"
#include "graph/audio_import.hpp"
#include "graph/audio_range.hpp"
#include "project_fixtures.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;
using daw::model::Project;

namespace {

constexpr std::uint32_t kRate = 48000;

FileStamp stamp_of(std::uint64_t size, std::int64_t modified, std::string key) {
    FileStamp stamp;
    stamp.size = size;
    stamp.modified = modified;
    stamp.device = 2049;
    stamp.inode = 131;
    stamp.changed = modified + 5;
    stamp.taken = modified + 9'000'000'000;
    stamp.content_key = std::move(key);
    return stamp;
}

// A record's text with its sum, over a body written by hand.
std::string summed(const std::string& body) {
    daw::core::SipHasher hasher;
    hasher.text(body);
    return body + fmt::format("sum {:016x}\n", hasher.finish());
}

void set_modified(const fs::path& file, std::int64_t nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::int64_t modified_of(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// A project playing one file and keeping a take no clip names, in `folder`, and a session's cache
// that checks every source as the window's open does, reading and adding to the record at `record`.
struct Opening {
    const TempFolder& folder;
    fs::path record;
    Project project;

    explicit Opening(const TempFolder& f) : folder(f), record(f / "cache" / "content-keys") {
        project = daw::model::project_new("p", kRate, 120);
        add_source(project, folder, 1, "played.wav", sine_wav(kRate, 1, kRate, 220.0), kRate, 1, kRate);
        add_source(project, folder, 2, "take.wav", sine_wav(kRate, 2, kRate, 330.0), kRate, 2, kRate);
        daw::model::Track track = daw::model::track_new({1}, "a");
        track.clips.push_back(clip(1, 1, 0.0, 0.0, 1.0));
        project.tracks.push_back(track);
        fs::create_directories(record.parent_path());
        fs::permissions(record.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    }
    AudioCache cache(std::int64_t settle = 0) const {
        AudioCache cache = open_audio_cache();
        cache.check_unused_sources = true;
        cache.settle_nanoseconds = settle;
        attach_key_record(cache, record);
        return cache;
    }
    // A fresh session's open: empty when every source agrees with its file, else the error.
    std::string open(std::int64_t settle = 0) const {
        AudioCache fresh = cache(settle);
        auto audio = import_audio_within(project, fresh, folder.path);
        return audio ? std::string() : audio.error().message();
    }
    std::unordered_map<std::string, FileStamp> recorded() const { return read_key_record(record).files; }
};

}  // namespace

// The record reads back what it wrote, paths of any bytes included, and nothing else: a damaged
// byte anywhere, a cut, or a line of another form makes the whole record unread.
TEST(KeyRecord, ReadsBackExactlyWhatItWrote) {
    const std::string key_a = content_key_of("a"), key_b = content_key_of("b");
    std::unordered_map<std::string, FileStamp> files{
        {"/music/take 1.wav", stamp_of(1000, 1'700'000'000'123'456'789, key_a)},
        {"/music/100%\nodd\x7f\x01name \xd0\xb6.flac", stamp_of(5, 1'600'000'000'000'000'001, key_b)},
    };
    const std::string text = key_record_text(files);
    auto read = parse_key_record(text);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), files.size());
    for (const auto& [path, stamp] : files) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(read->contains(path));
        const FileStamp& back = read->at(path);
        EXPECT_TRUE(back.same_file_state(stamp));
        EXPECT_EQ(back.content_key, stamp.content_key);
        EXPECT_EQ(back.taken, stamp.taken);
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string damaged = text;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x04);
        EXPECT_FALSE(parse_key_record(damaged).has_value()) << "byte " << at;
        EXPECT_FALSE(parse_key_record(text.substr(0, at)).has_value()) << "cut at " << at;
    }

    const std::string heading = "orvo content keys 1\n", key = content_key_of("x");
    const std::string good = "10 1000 1 2 1000 5000000000 " + key + " /a.wav\n";
    ASSERT_TRUE(parse_key_record(summed(heading + good)).has_value());
    for (const std::string& line : std::vector<std::string>{
             "10 1000 1 2 1000 5000000000 " + key + " a.wav\n",               // not an absolute path
             std::string("10 1000 1 2 1000 5000000000 sha256:ABC /a.wav\n"),   // not a content key
             "10 1000 1 2 1000 5000000000 " + key.substr(0, 70) + "G /a.wav\n",
             "-10 1000 1 2 1000 5000000000 " + key + " /a.wav\n",              // a negative size
             "10 1000 1 2 1000 5000000000 " + key + " /a\tb.wav\n",            // an unescaped control
             "10 1000 1 2 1000 5000000000 " + key + " /%41.wav\n",             // an escape of a plain byte
             "10 1000 1 2 1000 5000000000 " + key + " /a%2.wav\n",
             "10 1000 1 2 1000 999 " + key + " /a.wav\n",                      // hashed before it changed
             "10 1000 1 2 1000 " + key + " /a.wav\n",                          // a field missing
             "10 1000 1 2 1000 5000000000 " + key + "\n",
         }) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parse_key_record(summed(heading + good + line)).has_value());
    }
    EXPECT_FALSE(parse_key_record(summed("orvo content keys 2\n" + good)).has_value());
}

// A record file that another user or program could have written is not read, and one this
// program did not write is not replaced.
TEST(KeyRecord, IgnoresARecordNotToBeTrusted) {
    TempFolder folder;
    const Opening opening(folder);
    ASSERT_EQ(opening.open(), "");
    const auto known = opening.recorded();
    ASSERT_EQ(known.size(), 2u);
    const std::string written = read_bytes(opening.record);

    fs::permissions(opening.record, fs::perms::group_write, fs::perm_options::add);
    EXPECT_TRUE(read_key_record(opening.record).foreign);
    EXPECT_TRUE(opening.cache().recorded.empty());
    fs::permissions(opening.record, fs::perms::group_write, fs::perm_options::remove);

    fs::permissions(opening.record.parent_path(), fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(read_key_record(opening.record).foreign);
    fs::permissions(opening.record.parent_path(), fs::perms::others_write, fs::perm_options::remove);

    const fs::path elsewhere = folder / "elsewhere";
    fs::rename(opening.record, elsewhere);
    fs::create_symlink(elsewhere, opening.record);
    EXPECT_TRUE(read_key_record(opening.record).foreign);
    fs::remove(opening.record);

    // Someone's own file of that name: neither read nor written over by a session that learns.
    write_bytes(opening.record, "my notes\n");
    EXPECT_TRUE(read_key_record(opening.record).foreign);
    EXPECT_EQ(opening.open(), "");
    EXPECT_EQ(read_bytes(opening.record), "my notes\n");

    // A damaged record of ours is not read, and the next session that learns writes it anew.
    write_bytes(opening.record, written.substr(0, written.size() - 3));
    const KeyRecordRead damaged = read_key_record(opening.record);
    EXPECT_FALSE(damaged.foreign);
    EXPECT_TRUE(damaged.files.empty());
    EXPECT_EQ(opening.open(), "");
    EXPECT_EQ(opening.recorded().size(), 2u);
}

// Opening a project records the key of each file it hashed, and a later session (another process
// after a restart) takes a file whose state is the one recorded by its record rather than reading
// it whole: a key put in the record stands for the file, so the file was not read. A file
// touched, or replaced by other bytes with a new modification time or with its own size and
// modification time put back, is read again; the one change it cannot see leaves the size, both
// times, the device and the inode as they were (bytes written on the raw device, a clock set back).
TEST(KeyRecord, AFileInTheStateRecordedIsNotReadAgain) {
    TempFolder folder;
    const Opening opening(folder);
    ASSERT_EQ(opening.open(), "");
    for (const char* name : {"played.wav", "take.wav"}) {
        SCOPED_TRACE(name);
        const auto record = opening.recorded();
        const std::string path = (folder / name).string();
        ASSERT_TRUE(record.contains(path));
        EXPECT_EQ(record.at(path).content_key, content_key_of(read_bytes(folder / name)));
    }

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;  // the file changed, if at all
        bool read_again;
    };
    const std::string other = sine_wav(kRate, 2, kRate, 331.0), own_played = read_bytes(folder / "played.wav"),
                      own_take = read_bytes(folder / "take.wav");
    const std::vector<Case> cases{
        {"as it was", [](const fs::path&) {}, false},
        {"touched", [](const fs::path& file) { ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0); }, true},
        {"written over, modification time put back",
         [&](const fs::path& file) {
             const std::int64_t modified = modified_of(file);
             std::string bytes = read_bytes(file);
             bytes.back() = static_cast<char>(bytes.back() ^ 1);
             write_bytes(file, bytes);
             set_modified(file, modified);
         },
         true},
        {"put in its place, size and modification time kept",
         [&](const fs::path& file) {
             const std::int64_t modified = modified_of(file);
             std::string bytes = read_bytes(file);
             bytes.back() = static_cast<char>(bytes.back() ^ 1);
             write_bytes(file.string() + ".new", bytes);
             set_modified(file.string() + ".new", modified);
             fs::rename(file.string() + ".new", file);
         },
         true},
    };
    for (const char* name : {"played.wav", "take.wav"}) {
        const fs::path file = folder / name;
        const std::uint64_t id = std::string(name) == "played.wav" ? 1 : 2;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            write_bytes(file, id == 1 ? own_played : own_take);
            ASSERT_EQ(opening.open(), "");
            c.change(file);
            const bool same_bytes = read_bytes(file) == (id == 1 ? own_played : own_take);
            // The record says the file holds other bytes: believed only while it is as recorded.
            auto record = opening.recorded();
            ASSERT_TRUE(record.contains(file.string()));
            record.at(file.string()).content_key = content_key_of(other);
            write_bytes(opening.record, key_record_text(record));
            const std::string error = opening.open();
            const std::string changed = fmt::format("source {} changed or its stored metadata does not match", id);
            if (!c.read_again)
                EXPECT_NE(error.find(changed), std::string::npos) << error;
            else if (same_bytes)
                EXPECT_EQ(error, "");
            else
                EXPECT_NE(error.find(changed), std::string::npos) << error;
            // What the file holds now is what a read of it recorded.
            if (c.read_again) {
                EXPECT_EQ(opening.recorded().at(file.string()).content_key, content_key_of(read_bytes(file)));
            }
        }
        write_bytes(file, id == 1 ? own_played : own_take);
    }
}

// A file changed less than the file system's time step before it was read may change again
// unseen: its key is kept for the session but not recorded. Sessions that learn at once keep
// what each learnt, and the progress a window shows counts every source to the end.
TEST(KeyRecord, RecordsOnlySettledFilesAndKeepsWhatOthersAdded) {
    TempFolder folder;
    Opening opening(folder);
    EXPECT_EQ(opening.open(kSettleNanoseconds * 1000), "");
    EXPECT_FALSE(fs::exists(opening.record));

    AudioCache first = opening.cache(), second = opening.cache();
    Project only_played = opening.project, only_take = opening.project;
    only_played.audio_sources.mut().pop_back();
    only_take.tracks.clear();
    only_take.audio_sources.mut().erase(only_take.audio_sources.mut().begin());
    ASSERT_TRUE(import_audio_within(only_played, first, folder.path).has_value());
    ASSERT_TRUE(import_audio_within(only_take, second, folder.path).has_value());
    EXPECT_EQ(opening.recorded().size(), 2u);

    AudioCache told = open_audio_cache();
    told.check_unused_sources = true;
    std::mutex lock;
    std::vector<std::uint64_t> counts;
    std::set<std::string> names;
    told.checking = std::make_shared<SourceCheckProgress>();
    told.checking->report = [&](std::uint64_t checked, std::uint64_t total, const fs::path& reading) {
        std::lock_guard guard(lock);
        EXPECT_EQ(total, 2u);
        counts.push_back(checked);
        if (!reading.empty()) names.insert(reading.filename().string());
    };
    ASSERT_TRUE(import_audio_within(opening.project, told, folder.path).has_value());
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 2u);
    EXPECT_EQ(names, (std::set<std::string>{"played.wav", "take.wav"}));
}
