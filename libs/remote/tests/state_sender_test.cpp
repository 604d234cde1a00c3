#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "remote/server.hpp"

namespace daw::remote {
namespace {

using Clock = std::chrono::steady_clock;

// A paired phone on loopback that reads the server's text frames; a read gives up after 30 s so
// that a frame that never comes fails the test instead of hanging it.
class TestPhone {
public:
    explicit TestPhone(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        send_bytes("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n") && ::recv(fd_, &c, 1, 0) == 1) head += c;
        if (!head.starts_with("HTTP/1.1 101")) return;
        send_text(R"({"t":"hello","code":"1234"})");
        const auto welcome = read_text();
        paired_ = welcome && welcome->find("welcome") != std::string::npos;
        if (welcome) welcome_ = *welcome;
    }
    ~TestPhone() { ::close(fd_); }
    bool paired() const { return paired_; }
    const std::string& welcome() const { return welcome_; }

    // The next text frame; none when nothing came within the read's limit.
    std::optional<std::string> read_text() {
        unsigned char h[2];
        if (!read_exact(h, 2)) return std::nullopt;
        std::uint64_t n = h[1] & 0x7F;
        if (n >= 126) {
            unsigned char ext[8];
            const std::size_t k = n == 126 ? 2 : 8;
            if (!read_exact(ext, k)) return std::nullopt;
            n = 0;
            for (std::size_t i = 0; i < k; ++i) n = (n << 8) | ext[i];
        }
        std::string payload(n, '\0');
        if (!read_exact(payload.data(), n)) return std::nullopt;
        return payload;
    }

private:
    void send_text(std::string_view text) {
        std::string frame{static_cast<char>(0x81), static_cast<char>(0x80 | text.size())};
        frame.append(4, '\0');  // a zero mask leaves the bytes as they are
        frame += text;
        send_bytes(frame);
    }
    void send_bytes(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    bool read_exact(void* out, std::size_t n) {
        auto* bytes = static_cast<char*>(out);
        for (std::size_t done = 0; done < n;) {
            const ssize_t r = ::recv(fd_, bytes + done, n - done, 0);
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        }
        return true;
    }

    int fd_ = -1;
    bool paired_ = false;
    std::string welcome_;
};

// Waits (30 s at most) until the paired session's four threads (connection, state sender, view
// and video; kernel names are cut to "sonavel-remote-") all sleep: the state sender is then
// waiting for its next turn, past its first pass. A thread that was merely preempted reads "R".
bool session_threads_sleep() {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < limit) {
        int sleeping = 0, others = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm, stat;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            std::getline(std::ifstream(task.path() / "stat"), stat);
            if (!comm.starts_with("sonavel-remote-")) continue;
            const std::size_t close = stat.rfind(')');
            ++(close != std::string::npos && stat.substr(close + 2, 1) == "S" ? sleeping : others);
        }
        if (sleeping == 4 && others == 0) return true;
        std::this_thread::yield();
    }
    return false;
}

struct RunningServer {
    explicit RunningServer(std::chrono::milliseconds state_period, std::function<std::string()> lang = {}) {
        RemoteSettings s;
        if (lang) s.lang = std::move(lang);
        s.code = "1234";
        s.bind_address = "127.0.0.1";
        s.limits.state_period = state_period;
        auto status = start_remote_server(s, commands.first);
        if (status) port = status->port;
        server = running_remote_server();
    }
    ~RunningServer() { stop_remote_server(); }
    std::pair<gui::Sender<gui::GuiCommand>, gui::Receiver<gui::GuiCommand>> commands =
        gui::make_channel<gui::GuiCommand>(64);
    std::shared_ptr<RemoteServer> server;
    std::uint16_t port = 0;
};

TEST(StateSender, AChangeReachesAPairedPhoneWithoutWaitingForAPeriod) {
    // A period far longer than the read's limit: only a send on the change itself arrives.
    RunningServer running(std::chrono::hours(1));
    ASSERT_TRUE(running.server);
    TestPhone phone(running.port);
    ASSERT_TRUE(phone.paired());
    ASSERT_TRUE(session_threads_sleep()) << "the session's threads never all slept at once";
    running.server->publish("state", R"({"t":"state","n":1})");
    EXPECT_EQ(phone.read_text(), R"({"t":"state","n":1})") << "the first change never reached the phone";
}

TEST(StateSender, APhoneIsWelcomedInTheWindowsLanguageOfTheMomentItPairs) {
    std::mutex mutex;
    std::string language = "ru";
    RunningServer running(std::chrono::hours(1), [&] {
        std::lock_guard lock(mutex);
        return language;
    });
    ASSERT_TRUE(running.server);
    {
        TestPhone first(running.port);
        ASSERT_TRUE(first.paired());
        EXPECT_NE(first.welcome().find(R"("lang":"ru")"), std::string::npos) << first.welcome();
    }
    {
        std::lock_guard lock(mutex);
        language = "en";  // the window switched to English while the server runs
    }
    TestPhone second(running.port);
    ASSERT_TRUE(second.paired());
    EXPECT_NE(second.welcome().find(R"("lang":"en")"), std::string::npos) << second.welcome();
}

TEST(StateSender, ABurstOfChangesIsCoalescedToOnePassAPeriod) {
    constexpr auto kPeriod = std::chrono::milliseconds(500);
    RunningServer running(kPeriod);
    ASSERT_TRUE(running.server);
    TestPhone phone(running.port);
    ASSERT_TRUE(phone.paired());
    const auto text = [](int n) { return R"({"t":"state","n":)" + std::to_string(n) + "}"; };
    const auto start = Clock::now();
    running.server->publish("state", text(1));
    ASSERT_EQ(phone.read_text(), text(1));
    // The burst comes right after a send, so it has to wait.
    constexpr int kChanges = 200;
    for (int n = 2; n <= kChanges; ++n) running.server->publish("state", text(n));
    int received = 1;
    for (std::optional<std::string> got; got != text(kChanges); ++received) {
        got = phone.read_text();
        ASSERT_TRUE(got) << "the last change never reached the phone";
    }
    // One pass at once, then at most one a period: the count bounds the sends whatever the
    // machine's load stretched the time to.
    const auto elapsed = Clock::now() - start;
    EXPECT_LE(received, 2 + static_cast<int>(elapsed / kPeriod)) << received << " messages";
    EXPECT_LT(received, kChanges);
}

}  // namespace
}  // namespace daw::remote
