/*
 * Exercises length-prefixed frames over socket pairs, and named local sockets over real files,
 * threads and processes. Tests of named sockets redirect the environment to temporary folders
 * first, because the socket functions choose their folder from it. Stale files come from binding
 * without listening; peers of another user come from forked children that drop root, so those
 * tests skip without it. Retry timing runs on a manual clock, while deadlines on sockets use real
 * time with generous upper bounds.
 */
#include "platform/local_socket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport/ended_process.hpp"
#include "testsupport/manual_clock.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::platform {
namespace {

using namespace std::chrono_literals;

// Points the socket folder at a fresh private folder for one test.
struct SocketFolder {
    // The folder member is built before this body runs, so its path exists. Mode 0700 is needed
    // because a runtime folder open to others is passed over. The old value is copied into a
    // string since setenv may invalidate what getenv returned.
    SocketFolder() {
        ::chmod(path.c_str(), 0700);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved = old;
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    // Runs before the members are destroyed, so the environment stops naming the folder before the
    // folder object goes. An unset variable is unset again rather than left empty.
    ~SocketFolder() {
        if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
    testsupport::TempFolder folder{"platform-test"};
    // Refers to the member above, so it must be declared after it.
    const std::filesystem::path& path = folder.path;
    std::optional<std::string> saved;
};

// A socket file with no listener behind it, as a window that crashed leaves behind.
void make_stale_socket(const std::filesystem::path& path) {
    // Bound but not listening: closing the descriptor leaves the file in place, and connecting to
    // it then gives ECONNREFUSED.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The structure is zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
}

// Lowest byte first, whatever the machine's own order: 300000 is 0x000493E0 and becomes E0 93 04
// 00. The list of characters keeps zero bytes, which a C string would end at.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}

TEST(Frames, RoundTripInLittleEndianIncludingEmptyAndLarge) {
    auto pair = socket_pair();
    ASSERT_TRUE(pair);
    auto& [a, b] = *pair;
    std::string large(300'000, 'x');
    // An embedded zero byte shows that the body goes by its length and not by a terminator.
    large[123'456] = '\0';
    // Writing has its own thread because the large frame may not fit the socket's buffer; on one
    // thread the write could wait for a read that comes after it.
    std::thread writer([&] {
        ASSERT_TRUE(write_frame(a, "abc", deadline_after(5s)));
        ASSERT_TRUE(write_frame(a, "", deadline_after(5s)));
        ASSERT_TRUE(write_frame(a, large, deadline_after(5s)));
    });
    // Read raw, four length bytes plus three of body, so the byte order is checked without relying
    // on read_frame to undo a matching mistake.
    EXPECT_EQ(b.read_exact(7, deadline_after(5s)).value(), le32(3) + "abc");
    // The limit is inclusive: an empty frame passes a limit of 0, and the next one passes a limit
    // equal to its own size.
    EXPECT_EQ(read_frame(b, 0, deadline_after(5s)).value(), "");
    EXPECT_EQ(read_frame(b, large.size(), deadline_after(5s)).value(), large);
    writer.join();
}

TEST(Frames, LengthAboveTheLimitFailsBeforeReadingTheBody) {
    auto pair = socket_pair();
    ASSERT_TRUE(pair);
    auto& [a, b] = *pair;
    // Three pieces go out: a length of 11, its 11-byte body, and a second length with nothing
    // behind it.
    ASSERT_TRUE(a.write_all(le32(11) + "hello world" + le32(0xFFFFFFFF), deadline_after(1s)));
    // 11 announced against a limit of 10 is the smallest length that must be refused.
    auto refused = read_frame(b, 10, deadline_after(1s));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SocketError::Kind::TooLarge);
    EXPECT_EQ(refused.error().message(), "frame exceeds the limit");
    // The body is still unread.
    EXPECT_EQ(b.read_exact(11, deadline_after(1s)).value(), "hello world");
    // A huge announced length with no data behind it costs nothing and ends at the end of stream.
    a.shutdown_write();
    auto cut = read_frame(b, kMaxFrameBytes, deadline_after(1s));
    ASSERT_FALSE(cut);
    // Closed rather than TooLarge: the announced length is within kMaxFrameBytes, so the read gets
    // as far as looking for the body.
    EXPECT_EQ(cut.error().kind, SocketError::Kind::Closed);
}

TEST(Frames, ShortReadsAndSilentPeersFail) {
    struct Case {
        std::string sent;
        bool close_after;
        SocketError::Kind kind;
    };
    // The first three cases close the sender, so the missing bytes show up as Closed. The last two
    // leave it open and silent, so the same shortage must run into the deadline.
    for (const Case& c : std::vector<Case>{
             {"", true, SocketError::Kind::Closed},
             {"\x05\x00", true, SocketError::Kind::Closed},
             {le32(5) + "abc", true, SocketError::Kind::Closed},
             {"", false, SocketError::Kind::TimedOut},
             {le32(5) + "abc", false, SocketError::Kind::TimedOut},
         }) {
        auto pair = socket_pair();
        ASSERT_TRUE(pair);
        auto& [a, b] = *pair;
        ASSERT_TRUE(a.write_all(c.sent, deadline_after(1s)));
        if (c.close_after) a.close();
        auto start = Clock::now();
        auto got = read_frame(b, 100, deadline_after(100ms));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, c.kind);
        // Far above the 100 ms deadline to allow for a slow machine; it catches a read that
        // ignores its deadline.
        EXPECT_LT(Clock::now() - start, 2s);
    }
    // Code 0 carries no system error here, so the text has to come from the kind.
    EXPECT_EQ((SocketError{SocketError::Kind::TimedOut, 0, {}}.message()), "Connection timed out");
}

// An unhandled SIGPIPE would end the test program, so reaching the checks shows that the failure
// arrives as EPIPE instead.
TEST(Frames, WritingToAClosedPeerFailsWithoutSignal) {
    auto pair = socket_pair();
    ASSERT_TRUE(pair);
    auto& [a, b] = *pair;
    b.close();
    auto w = write_frame(a, "hello", deadline_after(1s));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().code, EPIPE);
}

TEST(Frames, AFullPeerTimesOutTheWriter) {
    auto pair = socket_pair();
    ASSERT_TRUE(pair);
    auto& [a, b] = *pair;
    // 16 << 20 is 16777216 bytes. Nobody reads from b, so the buffers fill and the write has to
    // wait until its deadline.
    auto w = a.write_all(std::string(16 << 20, 'x'), deadline_after(100ms));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, SocketError::Kind::TimedOut);
}

TEST(LocalSockets, ConnectExchangeAndPrivateModes) {
    SocketFolder folder;
    auto listener = LocalListener::listen("plovatek-sonavel-42");
    ASSERT_TRUE(listener) << listener.error().message();
    struct stat st {};
    ASSERT_EQ(::lstat((folder.path / "plovatek-sonavel-42").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::thread server([&] {
        auto conn = listener->accept(deadline_after(5s));
        // Two layers: the result says whether accepting failed, the optional inside whether
        // anybody came.
        ASSERT_TRUE(conn && *conn);
        auto request = read_frame(**conn, 1 << 20, deadline_after(5s));
        ASSERT_TRUE(request);
        ASSERT_TRUE(write_frame(**conn, "echo:" + *request, deadline_after(5s)));
    });
    auto client = connect_local("plovatek-sonavel-42", deadline_after(5s));
    ASSERT_TRUE(client) << client.error().message();
    ASSERT_TRUE(write_frame(*client, "hi", deadline_after(5s)));
    EXPECT_EQ(read_frame(*client, 100, deadline_after(5s)).value(), "echo:hi");
    server.join();

    // Nobody connecting: accept gives nothing once its time is up.
    auto none = listener->accept(deadline_after(50ms));
    // Running out of time is not an error: the result holds a value, and that value is an empty
    // optional.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    // The file goes with its listener.
    *listener = std::move(*LocalListener::listen("other"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "plovatek-sonavel-42"));
}

TEST(LocalSockets, StaleFilesAreSkippedAndReplacedLiveOnesAreKept) {
    SocketFolder folder;
    make_stale_socket(folder.path / "plovatek-sonavel-7");
    auto live = LocalListener::listen("plovatek-sonavel-9");
    ASSERT_TRUE(live);
    // A folder and a plain file whose names match the prefix; listing must judge what an entry is
    // as well as what it is called.
    std::filesystem::create_directory(folder.path / "plovatek-sonavel-8");
    { std::ofstream(folder.path / "plovatek-sonavel-10") << "not a socket"; }
    make_stale_socket(folder.path / "unrelated");

    EXPECT_EQ(list_live_sockets("plovatek-sonavel-"), std::vector<std::string>{"plovatek-sonavel-9"});

    auto stale = connect_local("plovatek-sonavel-7", deadline_after(1s));
    ASSERT_FALSE(stale);
    // The three failures stay distinct: a file without a listener is ECONNREFUSED, no file is
    // ENOENT, and something that is not a socket is NotOurs.
    EXPECT_EQ(stale.error().code, ECONNREFUSED);
    auto missing = connect_local("plovatek-sonavel-6", deadline_after(1s));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    auto not_socket = connect_local("plovatek-sonavel-10", deadline_after(1s));
    ASSERT_FALSE(not_socket);
    EXPECT_EQ(not_socket.error().kind, SocketError::Kind::NotOurs);

    // A name with a live listener is refused, while the stale one below is taken over and must
    // accept connections afterwards.
    auto second = LocalListener::listen("plovatek-sonavel-9");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EADDRINUSE);
    auto replaced = LocalListener::listen("plovatek-sonavel-7");
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_TRUE(connect_local("plovatek-sonavel-7", deadline_after(1s)));
}

// Windows starting together over a stale shared socket: one of them gets it and the others are
// told it is in use, never two that each think they hold it while one listens on a file unlinked.
TEST(LocalSockets, OfListenersStartingAtOnceExactlyOneHoldsTheName) {
    SocketFolder folder;
    constexpr int kListeners = 6;
    for (int round = 0; round < 100; ++round) {
        // Each round starts from a stale file again. The previous round's holder has been
        // destroyed by then and its file with it, so this bind finds the name free.
        make_stale_socket(folder.path / "plovatek-sonavel");
        std::atomic<int> ready{0};
        // Sized up front, with each thread writing its own slot, so no lock is needed.
        std::vector<std::optional<LocalListener>> held(kListeners);
        std::vector<std::thread> threads;
        for (int i = 0; i < kListeners; ++i)
            threads.emplace_back([&, i] {
                // A spinning start line: nobody calls listen until all six threads are here, which
                // makes the calls overlap as much as possible.
                ready.fetch_add(1);
                while (ready.load() < kListeners) {
                }
                // Keeping the listener beyond the thread's end matters. Released early, it would
                // free the name and a later thread could rightly win it too, spoiling the count.
                if (auto listener = LocalListener::listen("plovatek-sonavel")) held[static_cast<std::size_t>(i)] = std::move(*listener);
                else EXPECT_EQ(listener.error().code, EADDRINUSE) << listener.error().message();
            });
        for (std::thread& t : threads) t.join();
        const auto holders = std::count_if(held.begin(), held.end(), [](const auto& l) { return l.has_value(); });
        ASSERT_EQ(holders, 1) << "round " << round;
        // Connecting by name and accepting on the holder proves that the file on disk is the
        // holder's own; a listener whose file had been replaced would get no connection.
        auto client = connect_local("plovatek-sonavel", deadline_after(5s));
        ASSERT_TRUE(client) << "round " << round;
        for (auto& listener : held) {
            if (listener) {
                EXPECT_TRUE(listener->accept(deadline_after(5s)).value_or(std::nullopt)) << "round " << round;
            }
        }
    }
}

TEST(LocalSockets, StaleWindowSocketsOfEndedProcessesAreRemovedAndNothingElse) {
    SocketFolder folder;
    const auto named = [](pid_t id) { return "plovatek-sonavel-" + std::to_string(id); };
    // Numbers of processes that have ended, so a socket file named after one is a candidate for
    // removal.
    const pid_t ended = testsupport::ended_process(), other_ended = testsupport::ended_process();
    make_stale_socket(folder.path / named(ended));
    // Its process runs: a window that has made its socket and does not listen yet.
    make_stale_socket(folder.path / named(::getpid()));
    // Named after an ended process but answering, so it has to stay: the number alone does not
    // condemn a file.
    auto live = LocalListener::listen(named(other_ended));
    ASSERT_TRUE(live);
    // No process number can be taken from these: no suffix, a letter before the digit, another
    // prefix, and hexadecimal.
    const std::vector<std::string> kept_names = {"plovatek-sonavel", "plovatek-sonavel-x1", "unrelated",
                                                 "plovatek-sonavel-0x1"};
    for (const std::string& name : kept_names) make_stale_socket(folder.path / name);
    // Three more ended processes, whose names go to a folder, a plain file and a link. The link
    // points at the stale socket itself, so following links would wrongly make it count as one.
    const pid_t gone[] = {testsupport::ended_process(), testsupport::ended_process(), testsupport::ended_process()};
    std::filesystem::create_directory(folder.path / named(gone[0]));
    { std::ofstream(folder.path / named(gone[1])) << "not a socket"; }
    std::filesystem::create_symlink(folder.path / named(ended), folder.path / named(gone[2]));
    if (::geteuid() == 0) {
        // Another user's socket in our folder is not ours to judge.
        const pid_t stranger = testsupport::ended_process();
        make_stale_socket(folder.path / named(stranger));
        ASSERT_EQ(::lchown((folder.path / named(stranger)).c_str(), 65534, 65534), 0);
    }

    // Just the first stale socket qualifies out of everything set up above.
    EXPECT_EQ(remove_stale_window_sockets(), 1u);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) left.insert(entry.path().filename());
    EXPECT_FALSE(left.contains(named(ended)));
    for (const std::string& name : kept_names) EXPECT_TRUE(left.contains(name)) << name;
    for (pid_t id : {::getpid(), other_ended, gone[0], gone[1], gone[2]}) EXPECT_TRUE(left.contains(named(id))) << id;
    // Four kept names and five numbered ones make 9, or 10 as root with the stranger's socket. The
    // total catches leftovers the checks by name would miss.
    EXPECT_EQ(left.size(), kept_names.size() + 5u + (::geteuid() == 0 ? 1u : 0u));
    EXPECT_TRUE(connect_local(named(other_ended), deadline_after(1s)));
    // A second pass finds nothing more, so the entries left were spared on purpose and not merely
    // missed.
    EXPECT_EQ(remove_stale_window_sockets(), 0u);
}

TEST(LocalSockets, ConnectingWithinAWindowRetriesUntilAListenerAppears) {
    using std::chrono::milliseconds;
    SocketFolder folder;
    make_stale_socket(folder.path / "plovatek-sonavel-7");
    // No listener: tried every 50 ms until three seconds passed, then the last error.
    for (const char* name : {"plovatek-sonavel-6", "plovatek-sonavel-7"}) {
        // A fresh clock for each name, so time and sleeps count from zero; the three seconds pass
        // without real waiting.
        testsupport::ManualClock clock;
        auto absent = connect_local_within(name, 3s, clock);
        ASSERT_FALSE(absent);
        EXPECT_EQ(absent.error().code, std::string(name).ends_with('6') ? ENOENT : ECONNREFUSED);
        EXPECT_EQ(clock.elapsed(), 3s);
        // 3000 ms in steps of 50 ms is 60 sleeps.
        EXPECT_EQ(clock.sleeps(), 60u);
    }

    // A window that starts listening within the three seconds is reached.
    testsupport::ManualClock clock;
    std::optional<LocalListener> late;
    // The listener appears during the 59th sleep, 59 times 50 ms being 2950 ms. The next attempt
    // reaches it, so the clock must stop there and not run on to 3000.
    clock.on_sleep = [&] {
        if (clock.elapsed() == milliseconds(2950)) late.emplace(std::move(*LocalListener::listen("plovatek-sonavel-6")));
    };
    EXPECT_TRUE(connect_local_within("plovatek-sonavel-6", 3s, clock));
    EXPECT_EQ(clock.elapsed(), milliseconds(2950));

    // Anything other than a missing listener or a full queue fails at once.
    { std::ofstream(folder.path / "plovatek-sonavel-10") << "not a socket"; }
    testsupport::ManualClock impatient;
    EXPECT_EQ(connect_local_within("plovatek-sonavel-10", 3s, impatient).error().kind, SocketError::Kind::NotOurs);
    // No sleep at all shows the error was returned from the first attempt.
    EXPECT_EQ(impatient.sleeps(), 0u);
}

TEST(LocalSockets, AFolderOthersCanReachIsPassedOverForAPrivateOne) {
    // Made before the cases, so it outlives each case's own folder and serves as the runtime
    // folder that gets refused.
    SocketFolder xdg;
    std::optional<std::string> saved_tmpdir;
    if (const char* t = std::getenv("TMPDIR")) saved_tmpdir = t;
    const std::string uid = std::to_string(::geteuid());
    // How the first fallback name is found in the shared temporary folder, and where the sockets
    // then go.
    enum class Found { Nothing, Private, OpenToOthers, OthersFolder, Link, File };
    struct Case {
        Found first;
        std::string folder;
        std::string refused;  // why the first name was passed over
    };
    // The first two cases use the plain name, newly made or already private. The other four spoil
    // it in one way each, and the sockets must move on to the name ending in -1.
    for (const Case& c : std::vector<Case>{{Found::Nothing, "sonavel-" + uid, ""},
                                           {Found::Private, "sonavel-" + uid, ""},
                                           {Found::OpenToOthers, "sonavel-" + uid + "-1", "it is open to other users (mode 0755)"},
                                           {Found::OthersFolder, "sonavel-" + uid + "-1", "it belongs to user 65534"},
                                           {Found::Link, "sonavel-" + uid + "-1", "it is a link"},
                                           {Found::File, "sonavel-" + uid + "-1", "it is not a folder"}}) {
        // TMPDIR still names the previous case's folder at this point, so it is put back before a
        // new temporary folder is made.
        if (saved_tmpdir) ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
        SocketFolder tmp;
        ::setenv("TMPDIR", tmp.path.c_str(), 1);
        ::chmod(xdg.path.c_str(), 0750);  // a runtime folder open to the group is no place either
        ::setenv("XDG_RUNTIME_DIR", xdg.path.c_str(), 1);
        const std::filesystem::path first = tmp.path / ("sonavel-" + uid);
        switch (c.first) {
            case Found::Nothing: break;
            case Found::Private: std::filesystem::create_directory(first), ::chmod(first.c_str(), 0700); break;
            case Found::OpenToOthers: std::filesystem::create_directory(first), ::chmod(first.c_str(), 0755); break;
            case Found::OthersFolder:
                // Inside the switch, continue applies to the loop, so without root the whole case
                // is skipped.
                if (::geteuid() != 0) continue;  // only root can give a folder away
                std::filesystem::create_directory(first), ::chmod(first.c_str(), 0700);
                ASSERT_EQ(::chown(first.c_str(), 65534, 65534), 0);
                break;
            case Found::Link:
                // The link's target is private and ours, so being a link is the sole ground for
                // refusing it.
                std::filesystem::create_directory(tmp.path / "elsewhere");
                ::chmod((tmp.path / "elsewhere").c_str(), 0700);
                std::filesystem::create_directory_symlink(tmp.path / "elsewhere", first);
                break;
            case Found::File: std::ofstream(first) << "x"; break;
        }
        auto folder = socket_folder();
        ASSERT_TRUE(folder) << folder.error().message();
        EXPECT_EQ(*folder, tmp.path / c.folder);
        // The choice is made again here, after socket_folder has already picked a folder, and must
        // give the same refusals.
        std::vector<std::string> reasons;
        for (const RefusedFolder& r : choose_socket_folder().refused) reasons.push_back(r.reason());
        // Refusals come in the order the places were tried: the runtime folder first, then the
        // temporary name if this case spoiled it.
        std::vector<std::string> expected{"it is open to other users (mode 0750)"};  // the runtime folder
        if (!c.refused.empty()) expected.push_back(c.refused);
        EXPECT_EQ(reasons, expected);
        struct stat st {};
        ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
        // Checked with lstat, so a link in the folder's place would show its own mode and not its
        // target's.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The window and a client meet there.
        auto listener = LocalListener::listen("plovatek-sonavel-7");
        ASSERT_TRUE(listener) << listener.error().message();
        EXPECT_EQ(listener->path().parent_path(), *folder);
        EXPECT_EQ(list_live_sockets("plovatek-"), std::vector<std::string>{"plovatek-sonavel-7"});
        EXPECT_TRUE(connect_local("plovatek-sonavel-7", deadline_after(1s)));
    }
    if (saved_tmpdir) ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else ::unsetenv("TMPDIR");
}

// Only root can give folders away.
TEST(LocalSockets, WhenAnotherUserHoldsEveryTemporaryNameTheSocketsGoUnderTheHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        bool state_home;  // XDG_STATE_HOME set
        std::string folder;  // below the test's folder
    };
    // Without XDG_STATE_HOME the state folder is .local/state under HOME; with it, the variable's
    // folder takes that place.
    for (const Case& c : {Case{false, "home/.local/state/sonavel/sockets"}, Case{true, "state/sonavel/sockets"}}) {
        testsupport::TempFolder root{"platform-test"};
        std::filesystem::create_directories(root.path / "tmp");
        std::filesystem::create_directories(root.path / "home");
        testsupport::ScopedEnv env;
        env.set("TMPDIR", (root.path / "tmp").string());
        env.unset("XDG_RUNTIME_DIR");
        env.set("HOME", (root.path / "home").string());
        if (c.state_home) env.set("XDG_STATE_HOME", (root.path / "state").string());
        else env.unset("XDG_STATE_HOME");
        std::vector<std::filesystem::path> squatted;
        // Takes the plain name and the suffixes -1 to -15, 16 names in all, so that no temporary
        // name is left to use.
        for (int n = 0; n < 16; ++n) {
            squatted.push_back(root.path / "tmp" / (n == 0 ? "sonavel-" + uid : "sonavel-" + uid + "-" + std::to_string(n)));
            std::filesystem::create_directory(squatted.back());
            ASSERT_EQ(::chown(squatted.back().c_str(), 12345, 12345), 0);
            ::chmod(squatted.back().c_str(), 0777);
        }
        const SocketFolderChoice choice = choose_socket_folder();
        EXPECT_EQ(choice.folder, root.path / c.folder);
        // Exactly the 16 squatted names: the unset runtime folder adds no refusal of its own.
        ASSERT_EQ(choice.refused.size(), squatted.size());
        for (std::size_t i = 0; i < squatted.size(); ++i) {
            EXPECT_EQ(choice.refused[i].path, squatted[i]);
            // The folders are also open to everybody, yet the owner is the reason given, so
            // ownership is reported ahead of the mode.
            EXPECT_EQ(choice.refused[i].reason(), "it belongs to user 12345");
        }
        struct stat st {};
        ASSERT_EQ(::lstat(choice.folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        auto listener = LocalListener::listen("plovatek-sonavel-7");
        ASSERT_TRUE(listener) << listener.error().message();
        EXPECT_EQ(listener->path().parent_path(), choice.folder);
        EXPECT_EQ(list_live_sockets("plovatek-"), std::vector<std::string>{"plovatek-sonavel-7"});
        EXPECT_TRUE(connect_local("plovatek-sonavel-7", deadline_after(1s)));
    }
}

// Only meaningful with the right to become another user.
TEST(LocalSockets, AListenerOfAnotherUserBehindOurFileGetsNoScript) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
    SocketFolder folder;
    const std::filesystem::path path = folder.path / "plovatek-sonavel-4";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    // Bound while still root, which makes the file ours. Just the listening is left to the child,
    // so a check of the file's owner alone would be fooled.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);  // the file is ours
    int up[2], down[2];  // the child says it listens; the parent's closing lets it end
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    pid_t child = ::fork();
    // The child leaves through _exit on both paths, so it does not run the test's destructors or
    // the rest of the test program.
    if (child == 0) {
        ::close(up[0]);
        ::close(down[1]);
        // The group goes first, because after setuid the right to change it is gone. Listening
        // comes last: Linux records the peer's identity at listen, and that is what a connecting
        // client sees.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0) ::_exit(2);
        (void)::write(up[1], "x", 1);
        char byte = 0;
        (void)::read(down[0], &byte, 1);
        ::_exit(0);
    }
    ::close(fd);
    ::close(up[1]);
    ::close(down[0]);
    char byte = 0;
    // Blocks until the child listens. If the child gave up, its end of the pipe closes and read
    // returns 0; that works because our copy of the write end was closed above.
    ASSERT_EQ(::read(up[0], &byte, 1), 1) << "the stranger did not listen";
    auto socket = connect_local("plovatek-sonavel-4", deadline_after(1s));
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().kind, SocketError::Kind::NotOurs);
    ::close(down[1]);
    ::close(up[0]);
    // Closing down[1] ended the child's read, so this wait is short and the child does not stay
    // behind as a zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST(LocalSockets, AFullQueueIsWaitedForUntilTheDeadlineAndCountsAsLive) {
    SocketFolder folder;
    std::filesystem::path path = folder.path / "plovatek-sonavel-3";
    // Non-blocking so that accept in the loop further down returns at once when nothing is there,
    // leaving the deadline in charge.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // A backlog of 0 keeps the queue as short as the system allows, so a few connections fill it.
    ASSERT_EQ(::listen(fd, 0), 0);
    std::vector<LocalSocket> queued;
    SocketResult<LocalSocket> next;
    Clock::time_point tried;
    // How many connections fit is left open: the loop goes on until one fails, and eight tries are
    // expected to be enough.
    for (int i = 0; i < 8; ++i) {
        tried = Clock::now();
        if (!(next = connect_local("plovatek-sonavel-3", deadline_after(100ms)))) break;
        // Held open so the earlier clients are still there while the full queue is tested.
        queued.push_back(std::move(*next));
    }
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().code, EAGAIN);
    EXPECT_GE(Clock::now() - tried, 100ms);  // not refused at once: the queue was waited for
    // A full queue still means somebody listens, so the listing must include it.
    EXPECT_EQ(list_live_sockets("plovatek-"), std::vector<std::string>{"plovatek-sonavel-3"});

    // A client with time to wait gets in once the listener takes one from the queue.
    std::optional<SocketResult<LocalSocket>> patient;
    std::thread client([&] { patient = connect_local("plovatek-sonavel-3", deadline_after(60s)); });
    int accepted = -1;
    // Accepting one queued connection frees a place for the waiting client. A failed accept leaves
    // -1, and the loop tries again for up to 60 s.
    for (auto end = deadline_after(60s); accepted < 0 && Clock::now() < end;) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 1000);
        accepted = ::accept(fd, nullptr, nullptr);
    }
    client.join();
    ASSERT_TRUE(patient);
    EXPECT_TRUE(*patient) << patient->error().message();
    ::close(accepted);
    ::close(fd);
}

// Only meaningful with the right to become another user.
TEST(LocalSockets, OtherUsersAreClosedWithoutAWord) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
    SocketFolder folder;
    auto listener = LocalListener::listen("plovatek-sonavel-1");
    ASSERT_TRUE(listener);
    ::chmod(folder.path.c_str(), 0755);
    ::chmod(listener->path().c_str(), 0666);  // let the stranger reach the listener at all
    // The child reports through its exit status: 0 for a clean end of stream, 2 for identity, 3
    // for connect, and 4 if it received a byte or an error.
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, listener->path().c_str(), sizeof(addr.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(3);
        // A listener that kept the connection open would otherwise leave the child waiting for
        // good; after 5 s recv fails and the child exits with 4.
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        char byte = 0;
        ::_exit(::recv(fd, &byte, 1, 0) == 0 ? 0 : 4);  // the end of the stream, nothing else
    }
    // The stranger's connection must be dropped inside accept without counting as a result or an
    // error, so the call runs out its 1.5 s and comes back empty.
    auto none = listener->accept(deadline_after(1500ms));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::chmod(folder.path.c_str(), 0700);
    // Its own user still gets through.
    auto mine = connect_local("plovatek-sonavel-1", deadline_after(1s));
    ASSERT_TRUE(mine);
    // The same listener still works after turning somebody away.
    auto accepted = listener->accept(deadline_after(1s));
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->has_value());
}

TEST(LocalSockets, OverlongNamesAreRefused) {
    SocketFolder folder;
    // 200 characters exceed the 108 bytes Linux gives sun_path, so the name is too long whatever
    // the folder. It has to be refused rather than cut, since a cut name would be a different
    // socket.
    auto listener = LocalListener::listen(std::string(200, 'a'));
    ASSERT_FALSE(listener);
    EXPECT_EQ(listener.error().code, ENAMETOOLONG);
}

}  // namespace
}  // namespace daw::platform
