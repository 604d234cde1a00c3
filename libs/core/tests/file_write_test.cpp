// Where writes land: through links, into devices and pipes in place, over read-only files never,
// and what an interrupted write leaves behind.
#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/visible_file.hpp"
#include "testsupport/ended_process.hpp"
#include "testsupport/temp_folder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using namespace daw::core;

namespace {

class FileWrites : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir / "sub"); }
    // Every name in the folder and below it, so a left-over temporary file shows.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().lexically_relative(dir).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    daw::testsupport::TempFolder temp{"file-write-test"};
    fs::path dir = temp.path;
};

// A hidden temporary name of the program's own form.
std::string own(std::string_view word, std::string_view random) {
    return fmt::format("{}{}-{}{}", kOwnTemporaryPrefix, word, random, kOwnTemporaryTag);
}

void age_by_days(const fs::path& path, int days) {
    const timespec times[2] = {{::time(nullptr) - days * 24 * 3600, 0}, {::time(nullptr) - days * 24 * 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Whatever is waiting in a pipe or FIFO whose writers have finished.
std::string drain(int fd) {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

TEST_F(FileWrites, LinksAreFollowedAndStayLinks) {
    put(dir / "sub" / "real.txt", "old");
    fs::create_symlink("sub/real.txt", dir / "direct");
    fs::create_symlink("direct", dir / "chain");
    fs::create_symlink("sub/new.txt", dir / "dangling");
    for (const auto& [link, target] : std::vector<std::pair<fs::path, fs::path>>{
             {dir / "direct", dir / "sub" / "real.txt"},
             {dir / "chain", dir / "sub" / "real.txt"},
             {dir / "dangling", dir / "sub" / "new.txt"},
         }) {
        ASSERT_TRUE(write_file_atomic(link, "through " + link.filename().string())) << link;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(*read_file(target), "through " + link.filename().string());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"chain", "dangling", "direct", "sub", "sub/new.txt", "sub/real.txt"}));
}

TEST_F(FileWrites, PipesAndFifosAreWrittenInPlace) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    for (const std::string& path : {"/dev/fd/" + std::to_string(ends[1]), "/proc/self/fd/" + std::to_string(ends[1])}) {
        ASSERT_TRUE(write_file_atomic(path, "into " + path + ";")) << path;
    }
    ::close(ends[1]);
    EXPECT_EQ(drain(ends[0]), "into /dev/fd/" + std::to_string(ends[1]) + ";into /proc/self/fd/" +
                                  std::to_string(ends[1]) + ";");
    ::close(ends[0]);

    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("fifo", dir / "to-fifo");
    // The reader is there first, so neither side waits.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(write_file_atomic(fifo, "one,"));
    ASSERT_TRUE(write_file_atomic(dir / "to-fifo", "two"));
    auto never = write_file_atomic(fifo, "three", Replace::Never);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().error_number, EEXIST);
    auto streamed = AtomicFile::create(fifo);
    ASSERT_FALSE(streamed) << "a file written piece by piece is only ever a new regular file";
    EXPECT_EQ(streamed.error().message(), fifo.string() + " is not a regular file");
    EXPECT_EQ(drain(reader), "one,two");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "sub", "to-fifo"}));
}

TEST_F(FileWrites, ReplacementKeepsModeAndOwnerAndReadOnlyFilesAreRefused) {
    const fs::path file = dir / "sub" / "f.txt";
    for (mode_t mode : {0600, 0640, 0755, 02750}) {
        put(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(write_file_atomic(file, "new"));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(*read_file(file), "new");
    }
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
        ASSERT_TRUE(write_file_atomic(file, "owned"));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }

    fs::create_symlink("sub/f.txt", dir / "link");
    for (mode_t mode : {0444, 0400, 0}) {
        put(file, "kept");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        for (const fs::path& path : {file, dir / "link"}) {
            auto refused = write_file_atomic(path, "lost");
            ASSERT_FALSE(refused) << path << " mode " << mode;
            EXPECT_EQ(refused.error().message(), path.string() + " is read-only");
            EXPECT_EQ(check_replaceable(path).error().message(), path.string() + " is read-only");
        }
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(*read_file(file), "kept");
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"link", "sub", "sub/f.txt"}));
}

// The unsynced write still replaces by a rename (a reader holding the old file keeps reading the
// old bytes), follows links, keeps the mode, and refuses what it cannot replace, leaving nothing.
TEST_F(FileWrites, AVisibleWriteReplacesByRenameAndRefusesWhatItCannotReplace) {
    const fs::path file = dir / "sub" / "dump.json";
    ASSERT_TRUE(write_file_visible(file, "first"));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fs::create_symlink("sub/dump.json", dir / "link");
    ASSERT_TRUE(write_file_visible(dir / "link", "second, longer"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(*read_file(file), "second, longer");
    EXPECT_EQ(drain(reader), "first");
    ::close(reader);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    for (const fs::path& refused : {file, dir / "fifo", dir / "sub"}) EXPECT_FALSE(write_file_visible(refused, "no")) << refused;
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(*read_file(file), "second, longer");
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "link", "sub", "sub/dump.json"}));
}

// A writer that makes its own file (an encoder) replaces a destination as AtomicFile does: links
// followed, mode kept, read-only files and devices refused, nothing left beside it, and what a killed
// one left goes with the next replacement there.
TEST_F(FileWrites, AFileMadeByItsOwnWriterReplacesLikeAnyOther) {
    put(dir / "sub" / "real.wav", "old");
    ASSERT_EQ(::chmod((dir / "sub" / "real.wav").c_str(), 0640), 0);
    fs::create_symlink("sub/real.wav", dir / "link.flac");
    put(dir / "plain.wav", "old");
    put(dir / "locked.wav", "kept");
    ASSERT_EQ(::chmod((dir / "locked.wav").c_str(), 0444), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    put(dir / ".plain.wav.orvo-replace.wav", "the user's own");  // the name an earlier form took
    const auto before = names();
    struct Case {
        fs::path destination, lands;
        bool replaced;
    };
    for (const Case& c : std::vector<Case>{{dir / "plain.wav", dir / "plain.wav", true},
                                           {dir / "link.flac", dir / "sub" / "real.wav", true},
                                           {dir / "locked.wav", dir / "locked.wav", false},
                                           {dir / "fifo.wav", dir / "fifo.wav", false}}) {
        const std::string old = fs::is_regular_file(c.lands) ? *read_file(c.lands) : "";
        auto replacement = ReplacementFile::create(c.destination);
        ASSERT_EQ(bool(replacement), c.replaced) << c.destination;
        if (!replacement) continue;
        EXPECT_EQ(replacement->path().filename(), c.destination.filename());
        EXPECT_FALSE(replacement->written());
        put(replacement->path(), "new " + c.destination.filename().string());
        ASSERT_TRUE(replacement->commit()) << c.destination;
        EXPECT_EQ(*read_file(c.lands), "new " + c.destination.filename().string());
        EXPECT_NE(old, *read_file(c.lands));
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.flac"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "sub" / "real.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(*read_file(dir / "locked.wav"), "kept");
    EXPECT_EQ(*read_file(dir / ".plain.wav.orvo-replace.wav"), "the user's own");
    {
        auto abandoned = ReplacementFile::create(dir / "plain.wav");
        ASSERT_TRUE(abandoned);
        put(abandoned->path(), "half");
    }
    EXPECT_EQ(*read_file(dir / "plain.wav"), "new plain.wav");
    EXPECT_EQ(names(), before);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        auto replacement = ReplacementFile::create(dir / "plain.wav");
        if (!replacement) ::_exit(2);
        put(replacement->path(), "half");
        if (::write(ready[1], "w", 1) != 1) ::_exit(2);
        ::pause();  // until killed
        ::_exit(3);
    }
    ::close(ready[1]);
    char written = 0;
    EXPECT_EQ(::read(ready[0], &written, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    EXPECT_NE(names(), before);
    ASSERT_TRUE(ReplacementFile::create(dir / "plain.wav"));
    EXPECT_EQ(names(), before);
    EXPECT_EQ(*read_file(dir / "plain.wav"), "new plain.wav");
}

// Whether another open file description could take the lock on what `path` names now.
bool lock_is_free(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
}

TEST_F(FileWrites, LockFollowsTheFileAcrossReplacement) {
    const fs::path file = dir / "sub" / "p.orvo";
    put(file, "one");
    fs::create_symlink("sub/p.orvo", dir / "link.orvo");
    {
        auto held = FileLock::acquire(dir / "link.orvo");
        ASSERT_TRUE(held && held->holds_file());
        EXPECT_FALSE(lock_is_free(file)) << "the link and its target share one lock";
        // A save by the holder replaces the file: the lock stays on the old one, so the next
        // writer must look again after waiting.
        ASSERT_TRUE(write_file_atomic(file, "two"));
        EXPECT_TRUE(lock_is_free(file));
        auto next = FileLock::acquire(file);
        ASSERT_TRUE(next && next->holds_file());
        EXPECT_FALSE(lock_is_free(file));
    }
    EXPECT_TRUE(lock_is_free(file));
    auto nothing = FileLock::acquire(dir / "missing.orvo");
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->holds_file());
}

TEST_F(FileWrites, AWriteSweepsOnlyWhatKilledWritersOfItsFileLeft) {
    const std::string dead = std::to_string(daw::testsupport::ended_process()), alive = std::to_string(::getpid());
    struct Planted {
        std::string name;
        int days_old;
        bool swept;
    };
    std::vector<Planted> planted = {
        {"song.orvo.tmp-" + dead + "-3", 0, true},  // its process is gone
        {"song.orvo.tmp-" + alive + "-9", 0, false},  // its process runs
        {"song.orvo.tmp-" + alive + "-4", 2, false},  // however old
        {"song.orvo.partial" + dead + "-2", 0, true},  // a prefix of the writer's own
        {"song.orvo.partial." + dead, 0, true},  // an export's archive
        {"song.orvo.partial." + dead + ".Ab12Cd", 0, true},  // the archive library's own
        {"song.orvo.partial." + alive + ".Xy34Zw", 0, false},
        {"song.orvo.partial.Rt56Yu", 2, false},  // no writer named
        {own("export", "Ab12Cd"), 0, true},  // the program's own hidden name, held by no writer
        {own("export", "Cd34Ef"), 3, true},
        {own("null-audio", "Zz90Yy"), 0, true},
        {".orvo-export-Ab12" + std::string(kOwnTemporaryTag), 0, false},  // not that pattern
        {".orvo-Ab12Cd" + std::string(kOwnTemporaryTag), 0, false},
        {".export-Ab12Cd" + std::string(kOwnTemporaryTag), 0, false},
        // The user's own files that only look like temporaries of other files, old and new.
        {"other.orvo.tmp-" + dead + "-1", 0, false},
        {"Interview.partial.2024", 0, false},
        {"Notes.partial.12345", 0, false},
        {"Notes.partial." + dead, 3, false},
        {"Vocal.tmp-" + dead + "-2", 0, false},
        {"Interview.partial.abcdef", 3, false},
        {"mix.tmp-" + dead + "-2", 3, false},
        {"song.orvo.tmp-" + dead, 0, false},
        {"song.orvo.partial." + dead + "-x", 0, false},
        {"take.wav", 5, false},
    };
    for (const Planted& p : planted) {
        put(dir / p.name, "left over");
        if (p.days_old > 0) age_by_days(dir / p.name, p.days_old);
    }
    // Another user's file in a shared folder stays, even when the writer is root.
    const std::string others = "song.orvo.tmp-" + dead + "-7";
    put(dir / others, "someone else's");
    if (::chown((dir / others).c_str(), 65534, 65534) == 0) planted.push_back({others, 0, false});
    // Made read-only by the user to keep it, which no writer does to its temporary.
    for (const std::string& locked : {"song.orvo.tmp-" + dead + "-8", own("export", "Rd0nly")}) {
        put(dir / locked, "kept on purpose");
        ASSERT_EQ(::chmod((dir / locked).c_str(), 0444), 0);
        planted.push_back({locked, 0, false});
    }
    fs::create_directory(dir / ("song.orvo.tmp-" + dead + "-1"));
    fs::create_symlink(dir / "take.wav", dir / ("song.orvo.tmp-" + dead + "-2"));
    // Live writers' temporaries, however old, are never touched.
    auto live = AtomicFile::create(dir / "song.orvo");
    auto rendering = AtomicFile::create_random(dir / "out.wav", ".orvo-export-");
    ASSERT_TRUE(live && rendering);
    ASSERT_TRUE(live->write("being written"));
    age_by_days(live->temp_path(), 3);
    age_by_days(rendering->temp_path(), 3);

    ASSERT_TRUE(write_file_atomic(dir / "song.orvo", "saved"));
    for (const Planted& p : planted) EXPECT_EQ(fs::exists(dir / p.name), !p.swept) << p.name;
    EXPECT_TRUE(fs::is_directory(dir / ("song.orvo.tmp-" + dead + "-1")));
    EXPECT_TRUE(fs::is_symlink(dir / ("song.orvo.tmp-" + dead + "-2")));
    EXPECT_TRUE(fs::exists(live->temp_path()));
    EXPECT_TRUE(fs::exists(rendering->temp_path()));
    ASSERT_TRUE(live->commit());
    EXPECT_EQ(read_file(dir / "song.orvo", 100)->size(), 13u);

    // The sweep on its own, as the window does for a project it opens.
    put(dir / ("song.orvo.tmp-" + dead + "-5"), "left over");
    sweep_dead_temporaries(dir / "song.orvo");
    EXPECT_FALSE(fs::exists(dir / ("song.orvo.tmp-" + dead + "-5")));
    EXPECT_TRUE(fs::exists(dir / ("Vocal.tmp-" + dead + "-2")));
}

TEST_F(FileWrites, AHiddenTemporaryGoesOnceItsWriterIsKilled) {
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        auto file = AtomicFile::create_random(dir / "out.wav", ".orvo-export-");
        if (!file || !file->write("half a render")) ::_exit(2);
        const std::string name = file->temp_path().filename().string();
        if (::write(ready[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(2);
        ::close(ready[1]);
        char c;
        [[maybe_unused]] auto got = ::read(hold[0], &c, 1);  // until killed
        ::_exit(3);
    }
    ::close(ready[1]);
    const std::string name = drain(ready[0]);
    ::close(ready[0]);
    ASSERT_FALSE(name.empty());
    // A second writer in the folder while the first one runs leaves its file alone.
    auto other = AtomicFile::create_random(dir / "other.wav", ".orvo-export-");
    ASSERT_TRUE(other);
    other->discard();
    EXPECT_TRUE(fs::exists(dir / name));

    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    ::close(hold[1]);
    ::close(hold[0]);
    auto next = AtomicFile::create_random(dir / "out.wav", ".orvo-export-");
    ASSERT_TRUE(next);
    next->discard();
    EXPECT_EQ(names(), std::vector<std::string>{"sub"});
}

TEST_F(FileWrites, NamesOnlyLikeTheProgramsOwnStayWithWhatTheyHold) {
    struct Planted {
        std::string name;
        bool folder;
        std::vector<std::string> inside;
        bool swept;
    };
    const std::string tag(kOwnTemporaryTag);
    const std::vector<Planted> planted = {
        {".orvo-photos-Summer", true, {"beach.jpg"}, false},  // a user's folder, however like ours
        {".orvo-old-backup", false, {}, false},
        {".orvo-notes-draft1", false, {}, false},
        {".orvo-export-Ab12Cd", false, {}, false},  // an earlier form, which cannot be told from a user's
        {".orvo-import-Xy34Zw", true, {"a.wav"}, false},
        {".orvo-photos-Summer" + tag, true, {"beach.jpg"}, false},  // the tag, but no word of ours
        {".orvo-photos-Ab12Cd" + tag, false, {}, false},
        {own("export", "Ab12Cd") + ".wav", false, {}, false},
        {"x" + own("export", "Ab12Cd"), false, {}, false},
        {own("pitch", "Ab12Cd"), true, {"pitch.csv", "notes.csv"}, true},  // a killed writer's folder
        {own("pitch", "Cd34Ef"), true, {}, true},
        {own("pitch", "Ef56Gh"), true, {"pitch.csv", "sub/"}, false},  // holds more than files
        {own("sound", "Gh78Ij"), false, {}, true},
    };
    for (const Planted& p : planted) {
        if (!p.folder) {
            put(dir / p.name, "kept");
            continue;
        }
        fs::create_directory(dir / p.name);
        for (const std::string& entry : p.inside) {
            if (entry.ends_with('/'))
                fs::create_directory(dir / p.name / entry);
            else
                put(dir / p.name / entry, "kept");
        }
    }
    ASSERT_TRUE(write_file_atomic(dir / "song.orvo", "saved"));
    auto render = AtomicFile::create_random(dir / "mix.wav", ".orvo-export-");
    ASSERT_TRUE(render);
    EXPECT_TRUE(is_own_temporary_name(render->temp_path().filename().string()));
    ASSERT_TRUE(render->commit());
    for (const Planted& p : planted) {
        EXPECT_EQ(fs::exists(dir / p.name), !p.swept) << p.name;
        if (p.swept) continue;
        for (const std::string& entry : p.inside) EXPECT_TRUE(fs::exists(dir / p.name / entry)) << p.name << entry;
    }
}

// A writer whose temporaries wait closed (an import's, until they decode) holds their folder, and
// no sweep of any writer takes them meanwhile.
TEST_F(FileWrites, AHeldFolderKeepsItsClosedTemporariesFromEverySweep) {
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    auto made = create_own_temporary(folder, ".orvo-import-", 0644);
    ASSERT_TRUE(made);
    ASSERT_TRUE(hold_own_temporaries(folder));
    ::close(made->fd);
    ASSERT_TRUE(write_file_atomic(dir / "song.orvo", "saved"));
    auto render = AtomicFile::create_random(dir / "mix.wav", ".orvo-export-");
    ASSERT_TRUE(render);
    render->discard();
    sweep_own_temporaries(folder);
    auto staging = create_own_folder(dir, ".orvo-pitch-");
    ASSERT_TRUE(staging);
    ::close(staging->fd);
    fs::remove(dir / staging->name);
    EXPECT_TRUE(fs::exists(dir / made->name));
    ::close(folder);
    sweep_dead_temporaries(dir / "song.orvo");
    EXPECT_FALSE(fs::exists(dir / made->name));
}

// A write between its temporary's close and its rename is still a live writer's to every sweep:
// renders commit beside a folder another process sweeps all the while, and none loses its file.
TEST_F(FileWrites, ASweepBesideNeverTakesATemporaryBeingCommitted) {
    std::atomic<bool> writing{true};
    std::thread sweeper([&] {
        while (writing.load()) sweep_dead_temporaries(dir / "song.orvo");
    });
    int lost = 0;
    for (int i = 0; i < 2000 && lost == 0; ++i) {
        const fs::path mix = dir / fmt::format("mix{}.wav", i);
        auto render = AtomicFile::create_random(mix, ".orvo-export-");
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->write("RIFF"));
        const auto committed = render->commit(AtomicFile::Sync::None);
        if (!committed || !fs::exists(mix)) {
            ++lost;
            ADD_FAILURE() << (committed ? "gone after its commit" : committed.error().message());
        }
    }
    writing.store(false);
    sweeper.join();
    EXPECT_EQ(lost, 0);
}

TEST_F(FileWrites, InterruptedWriteRemovesItsTemporaryFile) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(signal_number, SIG_DFL);
            auto file = AtomicFile::create(dir / "out.wav", ".orvo-export-");
            if (!file || !file->write("partial")) ::_exit(2);
            ::raise(signal_number);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process; exit status " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(names(), std::vector<std::string>{"sub"}) << "signal " << signal_number;
    }
}

}  // namespace
