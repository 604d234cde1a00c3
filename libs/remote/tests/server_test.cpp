#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/text.hpp"
#include "remote/server.hpp"

namespace daw::remote {
namespace {

// A socket holding a loopback port, TCP or UDP, for as long as it lives.
class HeldPort {
public:
    HeldPort(int type, std::uint16_t port) : fd_(::socket(AF_INET, type, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            (type == SOCK_STREAM && ::listen(fd_, 4) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(addr.sin_port);
    }
    ~HeldPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldPort(HeldPort&& other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
    bool held() const { return fd_ >= 0; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Ten consecutive TCP ports held at once (tries a few free bases), or none.
std::optional<std::vector<HeldPort>> ten_held_ports() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        HeldPort first(SOCK_STREAM, 0);
        if (!first.held() || first.port() > 65500) continue;
        std::vector<HeldPort> ports;
        const std::uint16_t base = first.port();
        ports.push_back(std::move(first));
        for (std::uint16_t p = base + 1; p < base + 10; ++p) {
            HeldPort next(SOCK_STREAM, p);
            if (!next.held()) break;
            ports.push_back(std::move(next));
        }
        if (ports.size() == 10) return ports;
    }
    return std::nullopt;
}

RemoteSettings on_loopback(std::uint16_t port, bool osc) {
    RemoteSettings s;
    s.code = "1234";
    s.port = port;
    s.osc = osc;
    s.bind_address = "127.0.0.1";
    return s;
}

std::string russian_ports(std::string_view english) {
    if (english == "Port {} is not available: {}") return "Порт {} занят или недоступен: {}";
    if (english == "OSC port {} is not available: {}") return "Порт OSC {} занят или недоступен: {}";
    return std::string(english);
}

TEST(ServerPorts, TakenPortsAreSkippedAndAllTakenNamesTheConfiguredOne) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(64);
    {
        HeldPort taken(SOCK_STREAM, 0);
        ASSERT_TRUE(taken.held());
        auto status = start_remote_server(on_loopback(taken.port(), false), tx);
        ASSERT_TRUE(status) << status.error();
        EXPECT_GT(status->port, taken.port());
        EXPECT_LE(status->port, taken.port() + 9);
        EXPECT_EQ(remote_status()->port, status->port);
        stop_remote_server();
        EXPECT_FALSE(remote_status());
    }
    {
        // The UDP side taken: the whole candidate is skipped, OSC shares the TCP port's number.
        HeldPort udp(SOCK_DGRAM, 0);
        ASSERT_TRUE(udp.held());
        auto status = start_remote_server(on_loopback(udp.port(), true), tx);
        ASSERT_TRUE(status) << status.error();
        EXPECT_GT(status->port, udp.port());
        EXPECT_TRUE(status->osc);
        stop_remote_server();
    }
    {
        auto status = start_remote_server(on_loopback(0, true), tx);
        ASSERT_TRUE(status) << status.error();
        EXPECT_NE(status->port, 0);
        HeldPort same_udp(SOCK_DGRAM, status->port);
        EXPECT_FALSE(same_udp.held());  // the server holds the chosen number over UDP too
        stop_remote_server();
    }
    auto ten = ten_held_ports();
    ASSERT_TRUE(ten) << "no ten consecutive free ports on loopback";
    const std::uint16_t base = ten->front().port();
    auto refused = start_remote_server(on_loopback(base, false), tx);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Port " + std::to_string(base) + " is not available: ")) << refused.error();
    EXPECT_FALSE(remote_status());
    // The panel's language: the text goes through the window's translations.
    gui::set_translator(&russian_ports);
    refused = start_remote_server(on_loopback(base, false), tx);
    gui::set_translator(nullptr);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Порт " + std::to_string(base) + " занят или недоступен: ")) << refused.error();
}

// The first line of the server's answer to a page request on loopback `port`; empty when none
// comes.
std::string page_answer(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A socket left listening with nobody to answer would hold the read for ever.
    const timeval limit{30, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[256];
        for (ssize_t n; answer.find("\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// A child of this process between its start and its program: it holds a copy of every open
// socket until it ends.
class ForkedChild {
public:
    ForkedChild() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char byte;
            (void)!::read(fds[0], &byte, 1);
            ::_exit(0);
        }
        ::close(fds[0]);
        release_ = fds[1];
    }
    ~ForkedChild() { end(); }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    bool started() const { return pid_ > 0; }
    void end() {
        if (release_ >= 0) ::close(std::exchange(release_, -1));
        if (pid_ > 0) ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// A restart (OSC switched, a new code) keeps the port phones know, even while a child being
// spawned holds a copy of the server's sockets, so that the old ones are not yet gone.
TEST(ServerPorts, ARestartKeepsItsPortWhileAChildHoldsACopyOfTheSockets) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(64);
    const struct {
        bool osc_before, osc_after;
    } restarts[] = {{false, true}, {true, true}, {true, false}, {false, false}};
    for (const auto& r : restarts) {
        SCOPED_TRACE(testing::Message() << "OSC " << r.osc_before << " then " << r.osc_after);
        auto first = start_remote_server(on_loopback(0, r.osc_before), tx);
        ASSERT_TRUE(first) << first.error();
        ForkedChild child;
        ASSERT_TRUE(child.started());
        auto again = start_remote_server(on_loopback(0, r.osc_after), tx);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->port, first->port);
        EXPECT_EQ(again->osc, r.osc_after);
        EXPECT_EQ(page_answer(first->port), "HTTP/1.1 200 OK");
        child.end();
        EXPECT_EQ(HeldPort(SOCK_DGRAM, first->port).held(), !r.osc_after);  // OSC's side goes with it
        stop_remote_server();
        EXPECT_EQ(page_answer(first->port), "");
    }
}

}  // namespace
}  // namespace daw::remote
