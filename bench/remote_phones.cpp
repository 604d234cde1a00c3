// The phone remote under load, all on loopback: building and publishing "state" for a 100-track
// project (the control worker's cost per pass); 20 paired phones receiving a state that changes
// on every 40 ms turn, as while playing (CPU of the whole process, the phones' readers included,
// per second of wall time); and the latency from a fader message leaving a phone to its window
// command arriving on the worker's channel.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "remote/server.hpp"
#include "remote/state.hpp"

namespace {

using namespace daw;

// A phone: a blocking socket that pairs and then reads frames.
class Phone {
public:
    explicit Phone(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        write("GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n") && ::recv(fd_, &c, 1, 0) == 1) head += c;
        send_text(R"({"t":"hello","code":"1234"})");
        if (read_frame().find("welcome") == std::string::npos) std::abort();
    }
    ~Phone() { ::close(fd_); }

    void send_text(std::string_view text) {
        std::string frame;
        frame += static_cast<char>(0x81);
        frame += static_cast<char>(0x80 | text.size());  // short messages only
        frame.append(4, '\0');                           // a zero mask leaves the bytes as they are
        frame += text;
        write(frame);
    }
    std::string read_frame() {
        unsigned char h[2];
        if (!read_exact(reinterpret_cast<char*>(h), 2)) return {};
        std::uint64_t n = h[1] & 0x7F;
        if (n >= 126) {
            unsigned char ext[8];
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
    void write(std::string_view bytes) {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) std::abort();
    }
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

remote::RemoteSettings loopback() {
    remote::RemoteSettings s;
    s.code = "1234";
    s.bind_address = "127.0.0.1";
    return s;
}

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
        const std::uint64_t got0 = received.load();
        for (int pass = 0; pass < 50; ++pass) {  // two seconds
            update.playback->frame += 1920;
            remote::publish_remote_pass(*server, update);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["cpu_percent"] = 100.0 * (process_cpu_seconds() - cpu0) / wall;
        state.counters["messages_per_s"] = static_cast<double>(received.load() - got0) / wall;
    }
    remote::stop_remote_server();
    for (auto& t : readers) t.join();
}
BENCHMARK(BM_TwentyPhonesReceivingState)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// From a fader message written by a phone to its command taken off the worker's channel.
void BM_FaderMessageToCommand(benchmark::State& state) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(64);
    auto status = remote::start_remote_server(loopback(), tx);
    if (!status) std::abort();
    Phone phone(status->port);
    for (auto _ : state) {
        phone.send_text(R"({"t":"fader","track":2,"db":-6})");
        auto command = rx.recv();
        benchmark::DoNotOptimize(command);
    }
    remote::stop_remote_server();
}
BENCHMARK(BM_FaderMessageToCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
