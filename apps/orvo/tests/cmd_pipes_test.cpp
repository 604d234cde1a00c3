// send, sessions and cancel against fake windows: each serves its control socket on a thread of
// this test, in a socket folder that the child orvo finds through $XDG_RUNTIME_DIR.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "cli_support.hpp"
#include "orvo/commands.hpp"
#include "platform/local_socket.hpp"
#include "testsupport/ended_process.hpp"
#include "testsupport/manual_clock.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/socket_folder.hpp"

namespace {

using namespace std::chrono_literals;
using orvo::test::run_orvo;
using orvo::test::TempDir;
namespace platform = daw::platform;

// The temporary stream is closed at the end of the statement, so the whole text is on disk before
// a child orvo opens the file. Binary mode keeps bytes such as \xEF\xBB\xBF and \xE9 exactly as
// given.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What the child prints when its arguments are refused with the general usage text. It is compared
// whole, so the prefix and the final newline count too.
std::string usage_error() { return "Error: " + std::string(orvo::usage_text()) + "\n"; }

using daw::testsupport::SocketFolder;

// What a handler gives back. The status goes out as one raw byte ahead of the text; the tests
// below expect 0 to make send succeed, and 1 or 2 to make it exit with 1.
struct Answer {
    std::uint8_t status = 0;
    std::string text;
};

// A window's control socket: answers each request frame with a status byte and a reply frame.
class FakeWindow {
public:
    using Handler = std::function<Answer(const std::string&)>;
    // Listens on the constructing thread and only then starts serving, so a child started after
    // the constructor returns already finds the socket. The socket folder must be in place first,
    // which is why the tests declare their SocketFolder before any window.
    FakeWindow(const std::string& socket_name, Handler handler) : handler_(std::move(handler)) {
        auto listener = platform::LocalListener::listen(socket_name);
        // A fatal ASSERT_ cannot be used in a constructor, so the failure is recorded here and the
        // next line returns. thread_ then stays empty and the destructor has nothing to join.
        EXPECT_TRUE(listener) << listener.error().message();
        if (!listener) return;
        // Started in the body and not in the initializer list: serve() uses stop_, mutex_ and
        // requests_, which are declared after thread_ and so are initialized later. The thread
        // owns the listener from here on.
        thread_ = std::thread([this, l = std::move(*listener)]() mutable { serve(l); });
    }
    // A window that describes itself with `info` and answers every other request with `other`.
    static Handler describing(std::string info, Answer other = {0, "ok"}) {
        // Both values are captured by copy, because the handler outlives the arguments of this
        // call.
        return [info, other](const std::string& request) {
            // The request must match this text byte for byte; last_script() skips the same text
            // when it looks for a script.
            return request == "session_info().to_json()" ? Answer{0, info} : other;
        };
    }
    // The flag is set before the join, or serve() would loop forever. An idle window ends within
    // about the 20 ms of its accept deadline; one in the middle of a connection first finishes it
    // or runs into its 5 s deadlines.
    ~FakeWindow() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Returns a copy made under the lock, since the window's thread may append while the test
    // reads.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string last_script() {
        std::lock_guard lock(mutex_);
        // Searches from the newest request backwards, skipping the questions about the session. An
        // empty result means either that no script came or that the last one was empty.
        for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
            if (*it != "session_info().to_json()") return *it;
        return {};
    }

private:
    // Serves one connection at a time and one request on each: read a frame, record it, ask the
    // handler, write the status and the text. The connection closes when `conn` goes out of scope
    // at the end of the round.
    void serve(platform::LocalListener& listener) {
        while (!stop_) {
            // The short deadline is what lets the loop look at stop_ again when nobody connects. A
            // timeout and a failed accept are treated alike: try again.
            auto conn = listener.accept(platform::deadline_after(20ms));
            if (!conn || !*conn) continue;
            platform::LocalSocket& socket = **conn;
            // Probes that only check for a listener close without a request.
            auto request = platform::read_frame(socket, 1 << 20, platform::deadline_after(5s));
            // A connection that brings no frame is dropped without being recorded, so requests()
            // counts questions and not connections.
            if (!request) continue;
            {
                std::lock_guard lock(mutex_);
                // Recorded before the reply is written. Once a child has its answer and has
                // exited, the test can therefore rely on seeing the request.
                requests_.push_back(*request);
            }
            // Runs without mutex_ held, on the window's own thread. State that a handler shares
            // with the test needs its own protection, as the mutex and the atomic in the tests
            // below show.
            Answer answer = handler_(*request);
            std::string status(1, static_cast<char>(answer.status));
            // The text is sent only if the status byte went out. A client that has already hung up
            // is no failure of the window, so the result of the second write is dropped.
            if (socket.write_all(status, platform::deadline_after(5s)))
                (void)platform::write_frame(socket, answer.text, platform::deadline_after(5s));
        }
    }

    Handler handler_;
    std::thread thread_;
    // Written by the destroying thread and polled by serve(), hence atomic.
    std::atomic<bool> stop_{false};
    // Guards requests_, which the window's thread fills and the test's thread reads.
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A socket file whose window is gone.
void make_stale_socket(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves the last byte of the zeroed struct as the
    // terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    // Binding creates the file, and closing the descriptor does not remove it. As nothing ever
    // listens on it, a later connection attempt is refused while the file still exists.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
}

// Stale files of both kinds, a numbered one and the shared one, must count as no window for each
// of the commands.
TEST(PipeCommands, WithoutAnyWindow) {
    SocketFolder folder;
    make_stale_socket(folder.dir / "plovatek-sonavel-5");
    make_stale_socket(folder.dir / "plovatek-sonavel");

    auto plain = run_orvo({"sessions"});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out, "No Sonavel window is running.\n");
    auto json = run_orvo({"sessions", "--json"});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.out, "[]\n");
    auto bad = run_orvo({"sessions", "--all"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, usage_error());

    // The shared socket is tried for three seconds; a stale file counts as no window.
    daw::testsupport::ManualClock clock;
    // Called in this process and not through run_orvo, so that the test can pass its own clock and
    // read from it how long the command kept trying.
    auto send = orvo::cmd_send_with_clock({"-e", "1"}, clock);
    ASSERT_FALSE(send);
    // The error is the bare message; the "Error: " in front and the newline after it appear only
    // in the output of the child program.
    EXPECT_EQ(send.error(), "Sonavel is not running (no control channel); start a window (sonavel [project.orvo]) and try again");
    EXPECT_EQ(clock.elapsed(), 3s);

    // The ID is read as a number: the plus sign and the leading zeros vanish, and the message says
    // 99.
    auto cancel = run_orvo({"cancel", "--session", "+0099"});
    EXPECT_EQ(cancel.exit_code, 1);
    EXPECT_EQ(cancel.err, "Error: no Sonavel window with session 99: no window is open\n");
    // A value that is no number is looked up as a project name, which gives a different message
    // with the list of windows on the lines after it.
    auto by_name = run_orvo({"send", "--session", "nosuch", "-e", "1"});
    EXPECT_EQ(by_name.err, "Error: no Sonavel window has project nosuch:\nno window is open\n");
}

TEST(PipeCommands, SessionsRemoveTheSocketsThatKilledWindowsLeft) {
    SocketFolder folder;
    // Unlike the fixed numbers used elsewhere, this suffix comes from ended_process(): the file is
    // expected to be removed because the process it names is gone.
    const std::string killed = "plovatek-sonavel-" + std::to_string(daw::testsupport::ended_process());
    make_stale_socket(folder.dir / killed);
    make_stale_socket(folder.dir / "plovatek-sonavel");
    FakeWindow live("plovatek-sonavel-12", FakeWindow::describing(R"({"id":12,"name":"Song"})"));
    auto run = run_orvo({"sessions"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "12\tSong\t(not saved)\n");
    // symlink_status looks at the entry itself and reports a missing one as "not found" without
    // throwing, so the check holds only if the file is really gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.dir / killed)));
    // The shared socket's file is left to the next window that takes the name.
    EXPECT_TRUE(std::filesystem::is_socket(folder.dir / "plovatek-sonavel"));
    EXPECT_TRUE(std::filesystem::is_socket(folder.dir / "plovatek-sonavel-12"));
}

// Only root can give folders to another user.
TEST(PipeCommands, SessionsSayWhichSocketFoldersWereRefusedAndFindTheWindowBeyondThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
    TempDir root;
    std::filesystem::create_directories(root.path / "tmp");
    std::filesystem::create_directories(root.path / "home");
    daw::testsupport::ScopedEnv env;
    env.set("TMPDIR", (root.path / "tmp").string());
    env.set("HOME", (root.path / "home").string());
    // Without these two variables the search goes through the names under TMPDIR and ends in
    // .local/state under HOME, as the last note expects.
    env.unset("XDG_RUNTIME_DIR");
    env.unset("XDG_STATE_HOME");
    // A second user made every name in the shared temporary folder first.
    const std::string uid = std::to_string(::geteuid());
    std::string notes;
    // Takes all sixteen names, for root "sonavel-0", then "sonavel-0-1" up to "sonavel-0-15". The
    // notes are collected in the same order, since the output is compared as one string.
    for (int n = 0; n < 16; ++n) {
        const auto folder = root.path / "tmp" / (n == 0 ? "sonavel-" + uid : "sonavel-" + uid + "-" + std::to_string(n));
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
        ::chmod(folder.c_str(), 0777);
        notes += "Note: " + folder.string() + " was refused for the control sockets: it belongs to user 12345\n";
    }
    notes += "Note: the control sockets are in " + (root.path / "home/.local/state/sonavel/sockets").string() + "\n";
    // Created only after the environment is set and the folders are taken: this process must
    // settle on the same fallback folder as the child, or the child would not find window 12.
    FakeWindow window("plovatek-sonavel-12", FakeWindow::describing(R"({"id":12,"name":"Song"})"));
    for (const auto& [args, out] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"sessions"}, "12\tSong\t(not saved)\n"}, {{"sessions", "--json"}, "[\n  {\n    \"id\": 12,"}}) {
        auto run = run_orvo(args);
        EXPECT_EQ(run.exit_code, 0);
        // Only the beginning is compared, because the JSON case gives just its first lines.
        EXPECT_TRUE(run.out.starts_with(out)) << run.out;
        // The notes go to standard error, so the JSON on standard output stays free of them.
        EXPECT_EQ(run.err, notes);
    }
}

// No window is open in this test, so each message about the arguments or the file also shows that
// it is checked before any window is looked for.
TEST(PipeCommands, ArgumentFormsOutsideTheUsageFail) {
    SocketFolder folder;
    const std::string send_usage = orvo::command_usage("send");
    const std::string nothing = "missing the script: a file, -e <code> or - (standard input)";
    // Options count only ahead of the script: after "script.rhai" even "--batch" is taken for a
    // second script. That file does not exist, yet the complaint is about the extra argument, so
    // the arguments are checked before the file is read.
    for (const auto& [args, problem] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"send"}, nothing},
             {{"send", "--batch"}, nothing},
             {{"send", "-e"}, "-e needs the code to run"},
             {{"send", "script.rhai", "--batch"}, "one script only, not also '--batch'"},
             {{"send", "-e", "a", "b"}, "one script only, not also 'b'"},
             {{"send", "--session", "1", "a.rhai", "b.rhai"}, "one script only, not also 'b.rhai'"},
         }) {
        auto run = run_orvo(args);
        EXPECT_EQ(run.exit_code, 1) << args.back();
        EXPECT_EQ(run.err, "Error: orvo send: " + problem + "\n" + send_usage + "\n") << args.back();
    }
    const std::string cancel_usage = orvo::command_usage("cancel");
    for (const auto& [args, problem] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"cancel", "--session"}, "--session needs a session ID or a project"},
             {{"cancel", "x", "y"}, "unknown argument 'x'"},
         }) {
        auto run = run_orvo(args);
        EXPECT_EQ(run.exit_code, 1) << args.back();
        EXPECT_EQ(run.err, "Error: orvo cancel: " + problem + "\n" + cancel_usage + "\n") << args.back();
    }
    auto missing = run_orvo({"send", (folder.dir / "none.rhai").string()});
    EXPECT_EQ(missing.err, "Error: " + (folder.dir / "none.rhai").string() + ": No such file or directory\n");
    // \xE9 would have to start a three-byte UTF-8 sequence, but "t" follows. A file like this is
    // refused, whereas invalid bytes given with -e are replaced, as the next test shows.
    write(folder.dir / "latin1.rhai", "\xe9t\xe9");
    auto latin1 = run_orvo({"send", (folder.dir / "latin1.rhai").string()});
    EXPECT_EQ(latin1.err, "Error: " + (folder.dir / "latin1.rhai").string() + ": stream did not contain valid UTF-8\n");
}

TEST(PipeCommands, SendWrapsAndDeliversTheScript) {
    SocketFolder folder;
    FakeWindow window("plovatek-sonavel-12", FakeWindow::describing(R"({"id":12,"name":"Song"})", {0, "done"}));
    // The literal is split after the mark because "a" is a hexadecimal digit: written together,
    // \xBFa would be read as one escape.
    write(folder.dir / "bom.rhai", "\xEF\xBB\xBF" "add_track(\"A\");");
    const std::string bom_file = (folder.dir / "bom.rhai").string();

    struct Case {
        std::vector<std::string> args;
        std::string sent;
    };
    // --check ends in a rollback and wins over --batch, which commits. Leading byte order marks
    // are removed from a script sent as it is, two in a row included, but stay in a wrapped one. "
    // 12\t" is trimmed to 12, and an empty --session still reaches the only window. The newline
    // before ";format_changes" ends a line comment at the end of the script.
    for (const Case& c : std::vector<Case>{
             {{"send", "--check", "-e", "x()"}, "begin_batch();x()\n;format_changes(rollback_batch())"},
             {{"send", "--batch", "-e", "x()"}, "begin_batch();x()\n;format_changes(commit_batch())"},
             {{"send", "--batch", "--check", bom_file},
              "begin_batch();\xEF\xBB\xBF" "add_track(\"A\");\n;format_changes(rollback_batch())"},
             {{"send", bom_file}, "add_track(\"A\");"},
             {{"send", "--session", " 12\t", "-e", "\xEF\xBB\xBF\xEF\xBB\xBFy"}, "y"},
             {{"send", "--session", "", "-"}, ""},
             {{"send", "-e", "bad \xff"}, "bad \xEF\xBF\xBD"},
         }) {
        auto run = run_orvo(c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "done\n");
        // Every case differs from the one before it, so a script that never arrived would show up
        // as the previous one. This holds for the empty script too, which follows "y".
        EXPECT_EQ(window.last_script(), c.sent);
    }
    // An ID is never matched against project names.
    auto other = run_orvo({"send", "--session", "13", "-e", "x"});
    EXPECT_EQ(other.err, "Error: no Sonavel window with session 13; the open sessions: 12\n");
}

TEST(PipeCommands, SendReportsTheWindowsAnswer) {
    SocketFolder folder;
    // Declared before the window, as is the mutex: the handler refers to both, so they must
    // outlive the window's thread.
    Answer answer;
    std::mutex mutex;
    FakeWindow window("plovatek-sonavel-12", [&](const std::string&) {
        std::lock_guard lock(mutex);
        return answer;
    });
    struct Case {
        std::uint8_t status;
        std::string text;
        int exit_code;
        std::string out, err;
    };
    // The text goes to standard output even when the script failed, with a newline added unless it
    // is empty. In the last case \xE2\x82 is one unfinished character and becomes one mark, \x80
    // becomes a second, and the third is the mark that was already in the text.
    for (const Case& c : std::vector<Case>{
             {1, "boom", 1, "boom\n", "Error: the script failed in Sonavel\n"},
             {0, "", 0, "", ""},
             {2, "", 1, "", "Error: the script failed in Sonavel\n"},
             {0, "a\xffz", 0, "a\xEF\xBF\xBDz\n", ""},
             // A character cut short is one mark; a stray continuation byte is another.
             {0, "a\xE2\x82z\x80\xEF\xBF\xBD", 0, "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\n", ""},
         }) {
        {
            std::lock_guard lock(mutex);
            answer = Answer{c.status, c.text};
        }
        auto run = run_orvo({"send", "-e", "x"});
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(PipeCommands, ScriptsAboveOneMebibyteAreNotSent) {
    SocketFolder folder;
    FakeWindow window("plovatek-sonavel-12", FakeWindow::describing(R"({"id":12,"name":"Song"})"));
    // The limit itself, 1 MiB, so that one more byte is the smallest script to be refused.
    std::string exact(1'048'576, 'a');
    write(folder.dir / "big.rhai", exact + "a");
    auto big = run_orvo({"send", (folder.dir / "big.rhai").string()});
    EXPECT_EQ(big.err, "Error: script exceeds the 1 MiB source limit\n");
    // The size is checked before anything is asked: not a single frame reached the window.
    EXPECT_TRUE(window.requests().empty());

    // The file has 9 + 1,048,576 = 1,048,585 bytes and is still accepted, because the limit
    // applies to what remains once the three marks are removed.
    write(folder.dir / "marks.rhai", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" + exact);
    auto marks = run_orvo({"send", (folder.dir / "marks.rhai").string()});
    EXPECT_EQ(marks.exit_code, 0) << marks.err;
    EXPECT_EQ(window.last_script(), exact);
}

TEST(PipeCommands, WindowsWhoCloseWithoutAnswerAreReported) {
    SocketFolder folder;
    auto listener = platform::LocalListener::listen("plovatek-sonavel-12");
    ASSERT_TRUE(listener);
    // Borrows the listener by reference, so it must be joined before the test returns.
    std::thread server([&] {
        // The probe of the listing, then the request: read it and hang up.
        for (int served = 0; served < 2;) {
            auto conn = listener->accept(platform::deadline_after(10s));
            if (!conn || !*conn) return;
            // A connection that closes without a frame is the probe and is counted. The first one
            // that does bring a frame ends the thread, which closes that connection without an
            // answer. The accept deadline above keeps the thread from waiting forever if the child
            // never connects.
            if (platform::read_frame(**conn, 1 << 20, platform::deadline_after(5s))) return;
            ++served;
        }
    });
    auto run = run_orvo({"send", "-e", "x"});
    // Joined ahead of the checks: a std::thread destroyed while still joinable ends the whole
    // process.
    server.join();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Error: Sonavel closed the control channel: the other end closed the connection\n");
}

TEST(PipeCommands, SessionsListsAndChoosesWindows) {
    SocketFolder folder;
    // The answer has blanks around it, keys that no listing uses and a nested "id"; none of this
    // may disturb the fields that are read.
    FakeWindow song("plovatek-sonavel-12",
                    FakeWindow::describing(R"( {"id":12,"name":"Song","path":"/music/Song.orvo","origin":"",)"
                                           R"("folder":"/music","unsaved":true,"tracks":3,"extra":[{"id":"x"}]} )"
                                           "\n"));
    FakeWindow demo("plovatek-sonavel-7",
                    FakeWindow::describing(R"({"name":"Demo","id":7,"origin":"/in/take.mid"})"));
    FakeWindow bare("plovatek-sonavel-30", FakeWindow::describing(R"({"id":30,"name":"Sketch"})"));
    // This window and the next are open but cannot be described: one answers with a failure, the
    // other gives its ID twice. Both are missing from the listing, yet both count as open further
    // down.
    FakeWindow silent("plovatek-sonavel-40", [](const std::string&) { return Answer{1, "Sonavel is closing"}; });
    FakeWindow broken("plovatek-sonavel-50", FakeWindow::describing(R"({"id":50,"name":"A","id":51})"));

    // Sorted by number, so 7 comes before 12, which sorting the names as text would reverse. A
    // star marks unsaved changes. The last column is the path, else the origin, else "(not
    // saved)".
    const std::string listing =
        "7\tDemo\t(opened from /in/take.mid)\n"
        "12\tSong *\t/music/Song.orvo\n"
        "30\tSketch\t(not saved)";
    auto plain = run_orvo({"sessions"});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out, listing + "\n");

    auto json = run_orvo({"sessions", "--json"});
    // Fields that a window leaves out appear with their empty value: "", false or 0. Keys such as
    // "folder" and "extra" are not passed on.
    EXPECT_EQ(json.out,
              "[\n"
              "  {\n    \"id\": 7,\n    \"name\": \"Demo\",\n    \"path\": \"\",\n    \"origin\": \"/in/take.mid\",\n"
              "    \"unsaved\": false,\n    \"tracks\": 0\n  },\n"
              "  {\n    \"id\": 12,\n    \"name\": \"Song\",\n    \"path\": \"/music/Song.orvo\",\n    \"origin\": \"\",\n"
              "    \"unsaved\": true,\n    \"tracks\": 3\n  },\n"
              "  {\n    \"id\": 30,\n    \"name\": \"Sketch\",\n    \"path\": \"\",\n    \"origin\": \"\",\n"
              "    \"unsaved\": false,\n    \"tracks\": 0\n  }\n"
              "]\n");

    // Other arguments are refused only after every window was asked.
    std::size_t asked = bare.requests().size();
    auto refused = run_orvo({"sessions", "--json", "--all"});
    EXPECT_EQ(refused.err, usage_error());
    EXPECT_EQ(bare.requests().size(), asked + 1);

    auto many = run_orvo({"send", "-e", "x"});
    // Counts all five sockets but lists only the three windows that described themselves.
    EXPECT_EQ(many.err, "Error: 5 Sonavel windows are open; choose one with --session <id>:\n" + listing + "\n");

    // Project names match case-insensitively, then file stems.
    auto by_name = run_orvo({"send", "--session", "  dEMO ", "-e", "named()"});
    EXPECT_EQ(by_name.exit_code, 0) << by_name.err;
    EXPECT_EQ(demo.last_script(), "named()");
    auto unknown = run_orvo({"cancel", "--session", "Nothing"});
    // The name is repeated as it was typed, without a change of case.
    EXPECT_EQ(unknown.err, "Error: no Sonavel window has project Nothing:\n" + listing + "\n");
}

TEST(PipeCommands, ProjectNamesMatchingSeveralWindowsNeedAnId) {
    SocketFolder folder;
    FakeWindow a("plovatek-sonavel-3", FakeWindow::describing(R"({"id":3,"name":"Other","path":"/x/SONG.orvo"})"));
    // A leading dot does not begin an extension, so the stem of "/y/.song" is ".song" and does not
    // match "song". Only window 3, with the stem "SONG", is left.
    FakeWindow b("plovatek-sonavel-4", FakeWindow::describing(R"({"id":4,"name":"Mix","path":"/y/.song"})"));
    auto by_stem = run_orvo({"send", "--session", "song", "-e", "stem()"});
    EXPECT_EQ(by_stem.exit_code, 0) << by_stem.err;
    EXPECT_EQ(a.last_script(), "stem()");

    FakeWindow c("plovatek-sonavel-5", FakeWindow::describing(R"({"id":5,"name":"song"})"));
    FakeWindow d("plovatek-sonavel-6", FakeWindow::describing(R"({"id":6,"name":"SONG","tracks":2})"));
    auto twice = run_orvo({"send", "--session", "Song", "-e", "x"});
    // The list shows every open window, including 4, which does not match the name.
    EXPECT_EQ(twice.err,
              "Error: several windows have project Song; use its session ID:\n"
              "3\tOther\t/x/SONG.orvo\n4\tMix\t/y/.song\n5\tsong\t(not saved)\n6\tSONG\t(not saved)\n");
}

TEST(PipeCommands, OnlyDecimalSocketNamesCountAsWindows) {
    SocketFolder folder;
    // Held by pointer because a window can be neither copied nor moved: its thread keeps its
    // address.
    std::vector<std::unique_ptr<FakeWindow>> windows;
    // "12" and "+7" count as numbers. "x", the empty suffix and "+" have no digits, and 4294967296
    // is one more than the largest 32-bit value.
    for (std::string suffix : {"12", "+7", "x", "", "+", "4294967296"})
        windows.push_back(std::make_unique<FakeWindow>("plovatek-sonavel-" + suffix, FakeWindow::describing("{}")));
    // "+7" is read as window 7, whose own socket never answers: it is tried for three seconds
    // and left out of the list.
    daw::testsupport::ManualClock clock;
    auto send = orvo::cmd_send_with_clock({"-e", "x"}, clock);
    ASSERT_FALSE(send);
    // Nothing follows the colon: window 12 answers "{}", which holds no ID, and window 7 never
    // answers.
    EXPECT_EQ(send.error(), "2 Sonavel windows are open; choose one with --session <id>:\n");
    EXPECT_EQ(clock.elapsed(), 3s);
}

TEST(PipeCommands, CancelAsksTheWindowItself) {
    SocketFolder folder;
    // Changed on the window's thread, so it is atomic; declared first so that it outlives the
    // window.
    std::atomic<bool> rendering{true};
    FakeWindow window("plovatek-sonavel-12", [&](const std::string& request) {
        // The length is given because the literal starts with a zero byte, at which the string
        // would otherwise end. It is that byte and the 13 characters of "cancel-render".
        if (request != std::string("\0cancel-render", 14)) return Answer{1, "unexpected"};
        // exchange() hands out true exactly once, so the first request ends the render and later
        // ones find none running.
        return rendering.exchange(false) ? Answer{0, "cancelled"} : Answer{0, "no render is running"};
    });
    auto first = run_orvo({"cancel"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "Render cancelled\n");
    auto second = run_orvo({"cancel", "--session", "12"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, "No render is running\n");
}

}  // namespace
