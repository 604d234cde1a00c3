// Playback through the sound server's own interface, against a private PulseAudio server with a
// null sink: skipped where the server program is not installed.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_host.hpp"
#include "engine/pulse_output.hpp"
#include "testsupport/temp_folder.hpp"
#include "testsupport/wait.hpp"

// The spawned server is given this environment, so the variables PrivateServer sets beforehand
// reach the child as well as the client library in this process.
extern char** environ;

namespace daw::engine {
namespace {

namespace fs = std::filesystem;

// Looks in two fixed folders, while the spawn below searches PATH: a server installed elsewhere
// makes the test skip.
bool have_server_program() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"})
        if (fs::exists(fs::path(dir) / "pulseaudio")) return true;
    return false;
}

// An environment variable set for the test's time and then put back.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so it must outlive this object, as a string literal
    // does. The old value is copied before setenv, which may invalidate what getenv returned.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* was = std::getenv(name)) kept_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // The optional tells a variable that was unset from one that was set but empty, so each
        // goes back to what it was.
        if (kept_) ::setenv(name_, kept_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> kept_;
};

// A server of this test's own, reached through PULSE_SERVER, ended with the test.
class PrivateServer {
public:
    explicit PrivateServer(const fs::path& folder)
        : socket_(folder / "native"),
          runtime_("PULSE_RUNTIME_PATH", folder.string()),
          state_("PULSE_STATE_PATH", folder.string()),
          server_("PULSE_SERVER", "unix:" + socket_.string()) {
        const std::string module = "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1";
        // With -n no default modules load, only the two named here. Staying in the foreground
        // keeps pid_ the server's own process, which the destructor signals and waits for, and the
        // idle time of -1 stops it from quitting while no client is connected.
        std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                      "--log-target=file:" + (folder / "log").string(), "-L",
                                      "module-null-sink sink_name=test rate=48000", "-L", module};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so they are taken once that vector is
        // complete: growing it later could move the strings.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A failed spawn leaves -1, which the destructor must not pass to kill: there it would
        // signal every process it may reach.
        if (::posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    // The server is waited for before the members go, so it has ended by the time the variables
    // are put back and the test's folder, declared before it, goes away.
    ~PrivateServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    const fs::path& socket() const { return socket_; }

private:
    // Declared before server_, whose value is built from it: members are initialised in this
    // order.
    fs::path socket_;
    ScopedEnv runtime_, state_, server_;
    pid_t pid_ = -1;
};

// Written on the playback thread while the test thread polls, hence the atomics. Each call
// overwrites policy, samples and named, while ordered stays false after one bad call.
struct Seen {
    std::atomic<int> calls{0};
    std::atomic<std::size_t> samples{0};
    std::atomic<int> policy{-1};
    std::atomic<bool> named{false};
    std::atomic<bool> ordered{true};
};

OutputCallback watching(const std::shared_ptr<Seen>& seen) {
    return [seen](SampleBuffer buffer, const OutputTimes& times) {
        char name[16] = {};
        // Linux allows a thread name 15 characters and the closing zero, which the buffer of 16
        // holds.
        pthread_getname_np(pthread_self(), name, sizeof name);
        int policy = -1;
        sched_param param{};
        if (pthread_getschedparam(pthread_self(), &policy, &param) == 0) seen->policy.store(policy);
        seen->named.store(std::string(name) == "daw-pulse-out");
        seen->samples.store(buffer.samples);
        if (times.playback < times.callback) seen->ordered.store(false);
        for (float& v : buffer.as<float>()) v = 0.1f;
        // Counted last, so once the test sees a count, the other fields have been stored by at
        // least that many calls.
        seen->calls.fetch_add(1);
    };
}

TEST(PulseOutput, TheSoundServersPcmPlaysThroughItsOwnInterfaceOnARealTimeThread) {
    if (!have_server_program()) GTEST_SKIP() << "no PulseAudio server program here";
    const testsupport::TempFolder folder{"daw-pulse-out"};
    PrivateServer server(folder.path);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(testsupport::eventually([&] { return fs::exists(server.socket()); }));

    auto seen = std::make_shared<Seen>();
    StreamBox stream;
    // The socket appears a moment before the server takes connections.
    ASSERT_TRUE(testsupport::eventually([&] {
        // Both callbacks are made anew at each attempt, so a retry does not depend on what an
        // earlier one did with them.
        OutputCallback data = watching(seen);
        ErrorCallback error = [](std::string_view) {};
        auto built = build_pulse_output_stream(StreamParams{2, 48000, 128, SampleFormat::F32}, data, error);
        if (built) stream = std::move(*built);
        return bool(built);
    }));
    ASSERT_TRUE(stream->play());
    ASSERT_TRUE(testsupport::eventually([&] { return seen->calls.load() >= 50; }));
    stream.reset();
    EXPECT_TRUE(seen->named.load());
    // The buffer counts samples over both channels: 2 x 128 frames gives 256.
    EXPECT_EQ(seen->samples.load(), 256u) << "one device buffer of 128 frames a call";
    EXPECT_TRUE(seen->ordered.load());
    bool granted = false;
    // Asked on a short-lived thread, so the test's own scheduling stays as it is. The answer tells
    // whether this machine grants real-time scheduling, and so which policy the playback thread
    // should have had.
    std::thread([&] { granted = request_realtime_scheduling(); }).join();
    EXPECT_EQ(seen->policy.load(), granted ? SCHED_FIFO : SCHED_OTHER);

    // The ALSA device of the sound server takes the same route.
    auto via_alsa = std::make_shared<Seen>();
    auto output = alsa_device("pulse")->build_output_stream(StreamParams{2, 48000, 64, SampleFormat::F32},
                                                            watching(via_alsa), [](std::string_view) {});
    ASSERT_TRUE(output) << output.error();
    ASSERT_TRUE((*output)->play());
    ASSERT_TRUE(testsupport::eventually([&] { return via_alsa->calls.load() >= 20; }));
    output->reset();
    EXPECT_TRUE(via_alsa->named.load());
}

TEST(PulseOutput, WithoutAServerItFailsAndLeavesTheCallbacksWithTheCaller) {
    const testsupport::TempFolder folder{"daw-pulse-none"};
    std::expected<StreamBox, std::string> built = std::unexpected(std::string());
    OutputCallback data = [](SampleBuffer, const OutputTimes&) {};
    ErrorCallback error = [](std::string_view) {};
    {
        // Nothing creates this socket, and the variable points to it only while the stream is
        // built.
        const ScopedEnv nobody("PULSE_SERVER", "unix:" + (folder.path / "nobody").string());
        built = build_pulse_output_stream(StreamParams{2, 48000, 128, SampleFormat::F32}, data, error);
    }
    if (!built && built.error().starts_with("the sound server library could not be loaded")) GTEST_SKIP() << built.error();
    ASSERT_FALSE(built);
    EXPECT_FALSE(built.error().empty());
    // A failed build must not have moved the callbacks away, or a caller could not hand them to
    // another output.
    EXPECT_TRUE(data && error);
    auto refused = build_pulse_output_stream(StreamParams{2, 48000, 128, SampleFormat::F64}, data, error);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the sound server does not play this sample format");
}

}  // namespace
}  // namespace daw::engine
