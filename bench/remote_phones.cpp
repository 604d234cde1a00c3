// The phone remote under load, all on loopback: building and publishing "state" for a 100-track
// project (the control worker's cost per pass); 20 paired phones receiving a state that changes
// on every 40 ms turn, as while playing (CPU of the whole process, the phones' readers included,
// per second of wall time); 20 phones on the real control worker while its session plays on the
// null audio host at the device's pace (the delay from a state's publication to each phone's
// frame, the CPU of the server's and the worker's threads, and the audio callbacks that overran
// or came late); and the latency from a fader message leaving a phone to its window command
// arriving on the worker's channel.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/null_backend.hpp"
#include "graph/wav_writer.hpp"
#include "gui/worker.hpp"
#include "remote/server.hpp"
#include "remote/state.hpp"

namespace {

namespace engine = daw::engine;
namespace graph = daw::graph;
namespace gui = daw::gui;
namespace model = daw::model;
namespace remote = daw::remote;

// A phone: a blocking socket that pairs and then reads frames.
class Phone {
public:
    // Connects, upgrades the connection to WebSocket and pairs, all before the constructor
    // returns, so a Phone that exists has been welcomed. A refused connection, upgrade or code
    // ends the whole benchmark through abort.
    explicit Phone(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
        // Sends small messages at once instead of letting the kernel hold them back to join them,
        // which would distort the fader latency.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        // The reply's head is read one byte at a time so that recv stops exactly at the blank
        // line; a larger read could swallow the start of the first WebSocket frame, which
        // read_frame expects to find.
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n") && ::recv(fd_, &c, 1, 0) == 1) head += c;
        // The code has to match the one loopback() puts in the settings.
        send_text(R"({"t":"hello","code":"1234"})");
        if (read_frame().find("welcome") == std::string::npos) std::abort();
    }
    ~Phone() { ::close(fd_); }

    // Builds one unfragmented text frame. The second byte holds the mask bit and a 7-bit length,
    // so the text may have at most 125 bytes: 126 and 127 announce a longer length field. The
    // 27-byte hello gives 0x80 | 27 = 0x9B.
    void send_text(std::string_view text) {
        std::string frame;
        frame += static_cast<char>(0x81);
        frame += static_cast<char>(0x80 | text.size());  // short messages only
        frame.append(4, '\0');                           // a zero mask leaves the bytes as they are
        frame += text;
        write(frame);
    }
    // Returns the payload of the next frame, whatever its type, or an empty string once the
    // connection has closed or failed. The reader threads use that empty string as their signal to
    // finish.
    std::string read_frame() {
        unsigned char h[2];
        if (!read_exact(reinterpret_cast<char*>(h), 2)) return {};
        std::uint64_t n = h[1] & 0x7F;
        if (n >= 126) {
            unsigned char ext[8];
            // A length of 126 means that the real one follows in 2 bytes, 127 in 8, most
            // significant byte first. The bytes 0x01 0x2C give 1 * 256 + 44 = 300.
            const std::size_t k = n == 126 ? 2 : 8;
            if (!read_exact(reinterpret_cast<char*>(ext), k)) return {};
            n = 0;
            for (std::size_t i = 0; i < k; ++i) n = (n << 8) | ext[i];
        }
        std::string payload(n, '\0');
        if (!read_exact(payload.data(), n)) return {};
        return payload;
    }
    int fd() const { return fd_; }

private:
    // On a blocking socket a short count means failure, so it aborts. MSG_NOSIGNAL turns a write
    // to a closed connection into an error result instead of a SIGPIPE.
    void write(std::string_view bytes) {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) std::abort();
    }
    // TCP keeps no message borders and recv may hand over fewer bytes than asked, so this loops
    // until n have arrived. It returns false when the peer closes or an error comes first.
    bool read_exact(char* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::recv(fd_, out + done, n - done, 0);
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        }
        return true;
    }
    int fd_ = -1;
};

// Sets no port; the benchmarks that connect phones take the one to use from the status that
// start_remote_server returns.
remote::RemoteSettings loopback() {
    remote::RemoteSettings s;
    s.code = "1234";
    s.bind_address = "127.0.0.1";
    return s;
}

// Everything a pass needs, made by hand without a worker: the project snapshot, a playing position
// and one peak entry per track, with the same ids 1 to 100 in the tracks and the peaks.
gui::GuiUpdate hundred_tracks() {
    model::Project p = model::project_new("Bench", 48000, 120.0);
    for (std::uint64_t i = 1; i <= 100; ++i) p.tracks.push_back(model::track_new(model::TrackId{i}, "Track " + std::to_string(i)));
    gui::GuiUpdate update;
    update.snapshot = std::make_shared<const model::Project>(std::move(p));
    engine::PlaybackState playback;
    playback.sample_rate = 48000;
    playback.playing = true;
    update.playback = playback;
    for (std::uint64_t i = 1; i <= 100; ++i) update.track_peaks.push_back({model::TrackId{i}, 0.5f, 0.25f});
    return update;
}

// User plus system time of all threads of the process. Callers subtract two readings to get the
// cost of a stretch of time.
double process_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The worker's pass: "state" built, serialised and compared with the last one (playing, so the
// position moves and the text changes every pass).
void BM_StatePassHundredTracks(benchmark::State& state) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(64);
    remote::RemoteServer server(loopback(), tx);
    gui::GuiUpdate update = hundred_tracks();
    for (auto _ : state) {
        // 1600 frames at 48000 Hz are a thirtieth of a second. Without this step the text would
        // stay the same from pass to pass.
        update.playback->frame += 1600;
        remote::publish_remote_pass(server, update);
    }
}
BENCHMARK(BM_StatePassHundredTracks)->Unit(benchmark::kMicrosecond);

// Twenty phones paired; a new "state" every 40 ms for the benchmark's time.
void BM_TwentyPhonesReceivingState(benchmark::State& state) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(64);
    auto status = remote::start_remote_server(loopback(), tx);
    if (!status) std::abort();
    auto server = remote::running_remote_server();
    std::vector<std::unique_ptr<Phone>> phones;
    // Each constructor waits for its welcome, so all twenty phones are paired before the first
    // state goes out.
    for (int i = 0; i < 20; ++i) phones.push_back(std::make_unique<Phone>(status->port));
    std::atomic<std::uint64_t> received{0};
    std::vector<std::thread> readers;
    for (auto& phone : phones)
        readers.emplace_back([&received, p = phone.get()] {
            while (!p->read_frame().empty()) received.fetch_add(1);
        });
    gui::GuiUpdate update = hundred_tracks();
    for (auto _ : state) {
        const double cpu0 = process_cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        // Frames that arrived before the measured stretch, to be taken off the count below.
        const std::uint64_t got0 = received.load();
        for (int pass = 0; pass < 50; ++pass) {  // two seconds
            // 1920 frames at 48000 Hz are 40 ms, the length of the sleep below, so the position
            // moves at playing speed.
            update.playback->frame += 1920;
            remote::publish_remote_pass(*server, update);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        // The time really taken, as the publishing comes on top of the 50 sleeps of 40 ms.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // 100 stands for one core kept busy: 0.3 CPU seconds in 2 seconds of wall time give 15.
        // Several threads together can pass 100.
        state.counters["cpu_percent"] = 100.0 * (process_cpu_seconds() - cpu0) / wall;
        // If each of the 25 publications per second reaches the 20 phones as one frame, this comes
        // to about 500.
        state.counters["messages_per_s"] = static_cast<double>(received.load() - got0) / wall;
    }
    // Stopping the server has to come before the joins: the readers sit in a blocking recv and
    // leave their loops when the connection ends.
    remote::stop_remote_server();
    for (auto& t : readers) t.join();
}
// One iteration already holds 50 passes, so the library is kept from choosing its own count. Real
// time is used because this thread mostly sleeps.
BENCHMARK(BM_TwentyPhonesReceivingState)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// CPU seconds of this process's threads whose kernel name starts with `prefix`.
double threads_cpu_seconds(std::string_view prefix) {
    double total = 0.0;
    // The kernel counts thread time in clock ticks; at 100 ticks per second, 250 ticks are 2.5
    // seconds.
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps 15 bytes of a thread's name, so a longer prefix would match nothing;
        // "sonavel-control" just fits. A thread that ended during the walk gives an empty name and
        // is passed over here.
        if (!name.starts_with(prefix)) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name stands in brackets and may itself contain spaces or brackets, so the fields are
        // counted from the last closing one.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        // Behind ") " comes field 3, the thread's state; counting from 3 keeps the numbers of the
        // proc manual, where 14 is user time and 15 system time.
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) {
                stime = std::atof(field.c_str());
                break;
            }
        }
        total += (utime + stime) / tick;
    }
    return total;
}

// Ten seconds of a stereo sine to play.
std::filesystem::path sine_file() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench-remote-phones-sine.wav";
    constexpr std::uint32_t kRate = 48000, kFrames = kRate * 10;
    std::vector<float> samples(2 * kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.25f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * i / kRate));
    // The last argument is the size of the sound data: 480000 frames of 2 channels with 4 bytes
    // each, 3,840,000 bytes.
    const auto header = graph::wav_header(graph::RenderFormat::Float32, 2, kRate, kFrames * 8);
    // Written under another name first, so that the final path does not show a half-written file.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    // The block above has closed the stream, so the data has left its buffer before the file takes
    // its final name, replacing one from an earlier run.
    std::filesystem::rename(temporary, path);
    return path;
}

// When each position's "state" was published by the worker's pass, and the delays the phones saw.
struct Latencies {
    // Guards both containers, which the pass hook and the twenty reader threads use at the same
    // time.
    std::mutex mutex;
    // Keyed by the position in seconds. Phones look it up by exact equality, so a number that
    // reads back differently from the text adds no delay.
    std::map<double, std::chrono::steady_clock::time_point> published;
    std::vector<double> delays_ms;
};
// The hook is a plain function without a context argument, so it finds its data through this
// pointer, which must be set before the hook is installed.
Latencies* g_latencies = nullptr;

void timed_pass(gui::GuiBackend&, const gui::GuiUpdate& update) {
    auto server = remote::running_remote_server();
    if (!server) return;
    if (update.playback && update.playback->sample_rate > 0) {
        const double seconds = static_cast<double>(update.playback->frame) / update.playback->sample_rate;
        std::lock_guard lock(g_latencies->mutex);
        // Noted before publishing, so that the entry exists when the fastest phone looks for it,
        // and the delay includes building the text. For a repeated position emplace keeps the
        // first time. The lock is released before the publishing starts.
        g_latencies->published.emplace(seconds, std::chrono::steady_clock::now());
    }
    remote::publish_remote_pass(*server, update);
}

std::optional<double> state_seconds(const std::string& frame) {
    if (frame.find(R"("t":"state")") == std::string::npos) return std::nullopt;
    const std::size_t at = frame.find(R"("seconds":)");
    if (at == std::string::npos) return std::nullopt;
    // The key with its quotes and colon is 10 characters long, so strtod starts right at the
    // number.
    return std::strtod(frame.c_str() + at + 10, nullptr);
}

// Takes a copy because it sorts. With 10 values, 0.5 picks index 5 and 0.99 index 9; 1.0 would
// give 10 and is held at 9, the largest. No values give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Twenty phones on the control worker while the session plays ten seconds of sound on the null
// host at the device's pace.
void BM_TwentyPhonesWhilePlaying(benchmark::State& state) {
    auto host = engine::make_null_host(engine::NullPace::RealTime);
    // Done before the backend and the worker are created, so that the null host is already the
    // default when they start.
    engine::set_default_host(host);
    auto backend = gui::new_gui_backend();
    if (!backend) std::abort();
    auto handle = gui::control_worker_spawn(std::move(*backend), nullptr);
    if (!handle) std::abort();
    (void)handle->commands.try_send(gui::cmd::ImportFile{sine_file()});
    auto status = remote::start_remote_server(loopback(), handle->commands);
    if (!status) std::abort();
    Latencies latencies;
    // The pointer refers to a local that is destroyed before the worker's handle, which is why the
    // hook is taken out again at the end of the function.
    g_latencies = &latencies;
    gui::set_worker_pass_hook(&timed_pass);

    // The latest status record, and waiting for a condition on it.
    std::optional<gui::GuiUpdate> last;
    // Takes updates off the worker's channel until one satisfies the condition, and leaves that
    // one in `last`. A record already there is tested first. A closed channel or 60 seconds
    // without success aborts.
    const auto until = [&](auto done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(last && done(*last))) {
            auto [got, update] = handle->updates.recv_until(limit);
            if (got != gui::RecvStatus::Value) std::abort();
            last = std::move(*update);
        }
    };
    // The import has to have produced a clip before play is pressed, or there would be nothing to
    // play.
    until([](const gui::GuiUpdate& u) { return u.snapshot && !u.snapshot->tracks.empty() && !u.snapshot->tracks[0].clips.empty(); });

    std::vector<std::unique_ptr<Phone>> phones;
    for (int i = 0; i < 20; ++i) phones.push_back(std::make_unique<Phone>(status->port));
    std::vector<std::thread> readers;
    for (auto& phone : phones)
        readers.emplace_back([&latencies, p = phone.get()] {
            for (std::string frame = p->read_frame(); !frame.empty(); frame = p->read_frame()) {
                const auto seconds = state_seconds(frame);
                if (!seconds) continue;
                // Read before taking the lock, so that waiting for other readers does not count as
                // delay.
                const auto now = std::chrono::steady_clock::now();
                std::lock_guard lock(latencies.mutex);
                if (auto at = latencies.published.find(*seconds); at != latencies.published.end())
                    latencies.delays_ms.push_back(std::chrono::duration<double, std::milli>(now - at->second).count());
            }
        });

    (void)handle->commands.try_send(gui::cmd::PlayPause{});
    // Waits for the first audio callback too, so the measurement starts with the stream running.
    until([](const gui::GuiUpdate& u) { return u.playback && u.playback->playing && u.playback->callbacks > 0; });
    for (auto _ : state) {
        // A copy, since `until` replaces `last` while the baseline is still needed.
        const engine::PlaybackState before = *last->playback;
        const double server0 = threads_cpu_seconds("sonavel-remote"), worker0 = threads_cpu_seconds("sonavel-control");
        const double audio0 = threads_cpu_seconds("daw-null-stream"), cpu0 = process_cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(latencies.mutex);
            // Drops the delays gathered while playback was starting; the percentiles cover the
            // measured stretch.
            latencies.delays_ms.clear();
        }
        // Eight seconds of the ten the sine lasts.
        until([&](const gui::GuiUpdate& u) {
            // Also ends if playback stops early; the figures divide by the time measured, not by a
            // fixed eight seconds.
            return !u.playback || !u.playback->playing || std::chrono::steady_clock::now() - wall0 > std::chrono::seconds(8);
        });
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const engine::PlaybackState& after = *last->playback;
        // The callbacks the device's pace calls for: 8 s at 48000 Hz with buffers of 512 frames
        // make 750. An unknown buffer size gives 0 instead of a division by zero.
        const double periods = after.buffer_frames ? wall * after.sample_rate / static_cast<double>(after.buffer_frames) : 0.0;
        state.counters["server_cpu_percent"] = 100.0 * (threads_cpu_seconds("sonavel-remote") - server0) / wall;
        state.counters["worker_cpu_percent"] = 100.0 * (threads_cpu_seconds("sonavel-control") - worker0) / wall;
        state.counters["audio_cpu_percent"] = 100.0 * (threads_cpu_seconds("daw-null-stream") - audio0) / wall;
        state.counters["process_cpu_percent"] = 100.0 * (process_cpu_seconds() - cpu0) / wall;
        state.counters["callback_overloads"] = static_cast<double>(after.overloads - before.overloads);
        // One callback is allowed for the periods cut at both ends of the stretch. With 750.4
        // periods and 745 callbacks, 750 - 745 - 1 = 4 are missing.
        state.counters["callbacks_missing"] =
            std::max(0.0, std::floor(periods) - static_cast<double>(after.callbacks - before.callbacks) - 1.0);
        state.counters["load_peak"] = after.load_peak;
        // The readers are still running and may add delays, so the lock is held while the results
        // are taken.
        std::lock_guard lock(latencies.mutex);
        state.counters["frames"] = static_cast<double>(latencies.delays_ms.size());
        state.counters["frame_ms_p50"] = percentile(latencies.delays_ms, 0.5);
        state.counters["frame_ms_p99"] = percentile(latencies.delays_ms, 0.99);
        state.counters["frame_ms_max"] = percentile(latencies.delays_ms, 1.0);
    }
    // The hook goes first, then the server, whose end releases the readers; the pointer is cleared
    // after the last reader has finished.
    gui::set_worker_pass_hook(nullptr);
    remote::stop_remote_server();
    for (auto& t : readers) t.join();
    g_latencies = nullptr;
}
BENCHMARK(BM_TwentyPhonesWhilePlaying)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// From a fader message written by a phone to its command taken off the worker's channel.
void BM_FaderMessageToCommand(benchmark::State& state) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(64);
    auto status = remote::start_remote_server(loopback(), tx);
    if (!status) std::abort();
    Phone phone(status->port);
    for (auto _ : state) {
        // The next message waits until this one's command has been received, so one is under way
        // at a time and no queueing enters the figure.
        phone.send_text(R"({"t":"fader","track":2,"db":-6})");
        auto command = rx.recv();
        benchmark::DoNotOptimize(command);
    }
    remote::stop_remote_server();
}
// Real time, because the work happens in the server's threads while this one waits.
BENCHMARK(BM_FaderMessageToCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
