#include "remote/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/thread_name.hpp"
#include "core/white_space.hpp"
#include "gui/text.hpp"
#include "remote/files.hpp"
#include "remote/messages.hpp"
#include "remote/osc.hpp"
#include "remote/state.hpp"
#include "remote/view.hpp"
#include "remote/wire.hpp"
#include "core/crypto_library.hpp"

namespace daw::remote {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_slot_mutex;
std::shared_ptr<RemoteServer> g_slot;

std::string errno_text(int e) { return std::system_category().message(e); }

// Reads a socket, each read bounded by what is left of a deadline (none: wait as long as it
// takes; the server's stop shuts the socket down, which ends the wait).
class SocketReader final : public ByteReader {
public:
    // `heard`, when given, takes the time of every read that brought bytes.
    SocketReader(int fd, std::optional<Clock::time_point> deadline,
                 std::shared_ptr<std::atomic<std::int64_t>> heard = nullptr)
        : fd_(fd), deadline_(deadline), heard_(std::move(heard)) {}
    void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

    RemoteResult<std::size_t> read_some(char* out, std::size_t size) override {
        for (;;) {
            int timeout = -1;
            if (deadline_) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
                if (left <= 0) return std::unexpected(RemoteError::timed_out());
                timeout = static_cast<int>(std::min<long long>(left, 1'000'000));
            }
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, timeout);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return std::unexpected(RemoteError::io(errno_text(errno)));
            if (r == 0) continue;  // the deadline is checked again above
            const ssize_t n = ::recv(fd_, out, size, 0);
            if (n == 0) return std::unexpected(RemoteError::closed());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return std::unexpected(RemoteError::io(errno_text(errno)));
            }
            if (heard_) heard_->store(Clock::now().time_since_epoch().count());
            return static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    std::optional<Clock::time_point> deadline_;
    std::shared_ptr<std::atomic<std::int64_t>> heard_;
};

RemoteResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(RemoteError::timed_out());
            return std::unexpected(RemoteError::io(errno_text(errno)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// One paired phone's socket: every frame of its session goes out whole under the lock.
class RemoteWriter {
public:
    explicit RemoteWriter(int fd) : fd_(fd) {}
    RemoteResult<void> send(WsOpcode opcode, std::string_view payload) {
        const std::string frame = ws_frame(opcode, payload);
        std::lock_guard lock(mutex_);
        if (broken_) return std::unexpected(RemoteError::io("the connection failed earlier"));
        auto r = write_all(fd_, frame);
        if (!r) broken_ = true;
        return r;
    }

private:
    std::mutex mutex_;
    int fd_;
    bool broken_ = false;
};

// The address as inet_ntop writes it; an IPv4 address mapped into IPv6 as the IPv4 one, so a
// phone is the same sender over either socket.
std::string peer_ip(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (addr.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) ::inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
        else ::inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return text;
}

// The same text for every way of writing one address; the text itself when it is none.
std::string normal_address(std::string_view text) {
    sockaddr_storage addr{};
    const std::string t(core::trim_white_space(text));
    if (::inet_pton(AF_INET, t.c_str(), &reinterpret_cast<sockaddr_in&>(addr).sin_addr) == 1) addr.ss_family = AF_INET;
    else if (::inet_pton(AF_INET6, t.c_str(), &reinterpret_cast<sockaddr_in6&>(addr).sin6_addr) == 1)
        addr.ss_family = AF_INET6;
    else return t;
    return peer_ip(addr);
}

bool same_secret(std::string_view given, std::string_view right) {
    if (given.empty() || given.size() != right.size()) return false;
    return core::crypto().CRYPTO_memcmp(given.data(), right.data(), right.size()) == 0;
}

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    core::crypto().EVP_Digest(text.data(), text.size(), digest.data(), &length, core::crypto().EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

// What the process keeps of its codes: a restart of the server (another port, OSC switched)
// keeps both, so neither a guesser nor a paired phone starts afresh. The tokens of paired phones
// belong to the code of the last start, and a new code drops them; only their digests are kept.
// The wrong typed codes are counted per code for the process's life.
struct CodeStore {
    std::mutex mutex;
    std::string code;
    std::deque<std::string> digests;  // oldest first
    std::map<std::string, std::uint32_t> wrong;
    static constexpr std::size_t kMaxTokens = 64;
    static constexpr std::size_t kMaxCodes = 256;  // "New code" pressed over and over
};
CodeStore g_codes;

void keep_tokens_of_code(const std::string& code, std::uint32_t wrong_before) {
    std::lock_guard lock(g_codes.mutex);
    std::uint32_t& wrong = g_codes.wrong[code];
    wrong = std::max(wrong, wrong_before);
    if (g_codes.code == code) return;
    g_codes.code = code;
    g_codes.digests.clear();
    if (g_codes.wrong.size() > CodeStore::kMaxCodes) std::erase_if(g_codes.wrong, [&](const auto& e) { return e.first != code; });
}

// A phone that comes back moves to the end of the tokens, so only phones unseen for the longest
// make room for newly paired ones.
bool token_known(std::string_view token) {
    const std::string digest = sha256_hex(token);
    std::lock_guard lock(g_codes.mutex);
    const auto found = std::find(g_codes.digests.begin(), g_codes.digests.end(), digest);
    if (found == g_codes.digests.end()) return false;
    g_codes.digests.erase(found);
    g_codes.digests.push_back(digest);
    return true;
}

// What a typed code proved: right, wrong, or nothing while the code takes no more tries. Only a
// text that could be the code counts as a try: an old QR secret or a text of another length
// cannot be right, so it spends nothing of the code's tries.
enum class Typed { Right, Wrong, Exhausted };
Typed check_typed_code(std::string_view given, const std::string& code, std::uint32_t tries,
                       std::vector<std::string>& lines) {
    std::lock_guard lock(g_codes.mutex);
    std::uint32_t& wrong = g_codes.wrong[code];
    if (wrong >= tries) return Typed::Exhausted;
    if (same_secret(given, code)) return Typed::Right;
    if (given.size() == code.size() && ++wrong == tries)
        lines.push_back(fmt::format("typed codes refused: {} wrong codes; a new code allows them again", tries));
    return Typed::Wrong;
}

bool typed_codes_exhausted(const std::string& code, std::uint32_t tries) {
    std::lock_guard lock(g_codes.mutex);
    const auto found = g_codes.wrong.find(code);
    return found != g_codes.wrong.end() && found->second >= tries;
}

std::mutex g_pairings_mutex;
std::vector<std::string> g_pairings;

RemoteSettings with_secret(RemoteSettings settings) {
    if (settings.secret.size() < 32) settings.secret = make_pairing_secret();
    for (std::string& sender : settings.osc_senders) sender = normal_address(sender);
    return settings;
}

bool is_loopback(const std::string& address) { return address.starts_with("127.") || address == "::1"; }

void set_timeout(int fd, int option, std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

std::string compact(const nlohmann::json& j) { return j.dump(); }

// OSC from programs on this computer may come over IPv6 loopback; a machine without IPv6 just
// goes without (-1).
int bind_udp6_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a server listens on. A restart hands them to the next server, so that its port is never
// free between the two: another program, or a child being spawned that holds a copy until it
// runs, would otherwise keep or take it, and the phones would lose the address they know.
struct ServerSockets {
    int tcp = -1, udp = -1, udp6 = -1;
    std::uint16_t port = 0;

    void close_osc() {
        for (int* fd : {&udp, &udp6})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }
    void close_all() {
        close_osc();
        if (tcp >= 0) ::close(std::exchange(tcp, -1));
    }
};

// The UDP side of OSC on the TCP side's port number (its IPv6 loopback too, where there is one).
std::expected<void, std::string> bind_osc(ServerSockets& sockets, const in_addr& ip) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = ip;
    addr.sin_port = htons(sockets.port);
    if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        if (udp >= 0) ::close(udp);
        return std::unexpected(gui::tr_format("OSC port {} is not available: {}", sockets.port, errno_text(e)));
    }
    set_timeout(udp, SO_RCVTIMEO, std::chrono::milliseconds(200));
    sockets.udp = udp;
    sockets.udp6 = bind_udp6_loopback(sockets.port);
    return {};
}

// A listening socket (and with `osc` its UDP side) on one candidate port; 0 lets the system pick.
// A failure to make a socket at all is fatal (`fatal`); a port taken is not.
std::expected<ServerSockets, std::string> bind_candidate(const in_addr& ip, std::uint32_t candidate, bool osc,
                                                          bool& fatal) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (tcp < 0) {
        fatal = true;
        return std::unexpected(errno_text(errno));
    }
    const int one = 1;
    (void)::setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = ip;
    addr.sin_port = htons(static_cast<std::uint16_t>(candidate));
    if (::bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(tcp, 128) != 0) {
        const int e = errno;
        ::close(tcp);
        return std::unexpected(gui::tr_format("Port {} is not available: {}", candidate, errno_text(e)));
    }
    socklen_t length = sizeof addr;
    if (::getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        const int e = errno;
        ::close(tcp);
        fatal = true;
        return std::unexpected(errno_text(e));
    }
    ServerSockets sockets{tcp, -1, -1, ntohs(addr.sin_port)};
    if (osc)
        if (auto bound = bind_osc(sockets, ip); !bound) {
            sockets.close_all();
            return std::unexpected(bound.error());
        }
    return sockets;
}

// The sockets of the server before, when their address and port are among those asked for: with
// OSC switched on its UDP side is bound anew on the same number, switched off it goes.
std::optional<ServerSockets> reuse_sockets(ServerSockets kept, const std::vector<std::uint32_t>& candidates,
                                           const in_addr& ip, bool osc) {
    if (kept.tcp < 0) return std::nullopt;
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    const bool same_address = ::getsockname(kept.tcp, reinterpret_cast<sockaddr*>(&addr), &length) == 0 &&
                              addr.sin_addr.s_addr == ip.s_addr;
    const bool asked = std::ranges::any_of(candidates, [&](std::uint32_t c) { return c == 0 || c == kept.port; });
    if (!same_address || !asked) {
        kept.close_all();
        return std::nullopt;
    }
    if (!osc) kept.close_osc();
    else if (kept.udp < 0 && !bind_osc(kept, ip)) {
        kept.close_all();
        return std::nullopt;
    }
    return kept;
}

}  // namespace

// The thread bodies, with access to the server's insides.
struct ServerThreads {
    static void send_answer(RemoteServer& server, int fd, std::string_view status, std::string_view type,
                            std::string_view body) {
        if (!write_all(fd, http_response(status, type, body))) return;
        // Let the client read the whole answer before the socket closes: stop sending, then
        // swallow what it still sends, for a bounded time.
        ::shutdown(fd, SHUT_WR);
        SocketReader drain(fd, Clock::now() + server.settings_.limits.drain);
        char buffer[1024];
        while (drain.read_some(buffer, sizeof buffer)) {
        }
    }

    // What changed since the sender's last pass, in list order; "params" again on request.
    static std::vector<PublishedMessage> unsent(const RemoteServer& server, std::map<std::string, std::uint64_t>& sent,
                                                std::atomic<bool>& params_resend) {
        if (params_resend.exchange(false)) sent.erase("params");
        std::vector<PublishedMessage> due = server.published();
        std::erase_if(due, [&](const PublishedMessage& m) {
            const auto it = sent.find(m.key);
            return it != sent.end() && it->second == m.version;
        });
        return due;
    }

    // A change goes out as soon as it is published, unless the last send was less than a period
    // ago: then it waits for the first change after the period, or a period at most, whichever
    // comes first. A phone so gets at most one pass of messages a period, however fast the texts
    // change, and a lone change never later than a fixed poll of that period would send it.
    static void state_sender(std::shared_ptr<RemoteServer> server, std::shared_ptr<RemoteWriter> writer,
                             std::shared_ptr<SessionStop> stop, std::shared_ptr<std::atomic<bool>> params_resend) {
        core::set_current_thread_name("sonavel-remote-state");
        const auto period = server->settings_.limits.state_period;
        std::map<std::string, std::uint64_t> sent;
        // The first pass goes out at once; `pending_since` is set while changes wait.
        Clock::time_point last_sent = Clock::time_point::min(), pending_since = Clock::time_point::max();
        while (server->running() && !stop->stopped()) {
            const std::uint64_t seen = server->changes();
            const std::vector<PublishedMessage> due = unsent(*server, sent, *params_resend);
            const auto now = Clock::now();
            std::optional<Clock::time_point> deadline;
            if (!due.empty()) {
                if (now >= last_sent + period) {
                    last_sent = now;
                    pending_since = Clock::time_point::max();
                    for (const PublishedMessage& m : due) {
                        if (!writer->send(WsOpcode::Text, *m.text)) return;
                        sent[m.key] = m.version;
                    }
                    continue;
                }
                pending_since = std::min(pending_since, now);
                deadline = pending_since + period;
            }
            server->wait_for_change(seen, *stop, deadline);
        }
    }

    // After pairing: the phone's messages until it closes or the connection fails.
    static RemoteResult<void> session_loop(RemoteServer& server, SocketReader& reader, RemoteWriter& writer,
                                           HeldNotes& held, std::atomic<bool>& params_resend, RemoteViewState& views) {
        for (;;) {
            auto message = ws_read_message(reader);
            if (!message) return std::unexpected(message.error());
            if (auto* ping = std::get_if<WsPing>(&*message)) {
                if (auto r = writer.send(WsOpcode::Pong, ping->payload); !r) return r;
                continue;
            }
            if (std::holds_alternative<WsClose>(*message)) {
                (void)writer.send(WsOpcode::Close, {});
                return {};
            }
            auto* text = std::get_if<WsText>(&*message);
            if (!text) continue;
            std::optional<PhoneMessage> parsed = parse_phone_message(text->text);
            if (!parsed) continue;
            if (auto* view = std::get_if<ViewRequest>(&*parsed)) {
                handle_view_request(views, server, *view);
                continue;
            }
            if (auto* video = std::get_if<VideoRequest>(&*parsed)) {
                views.set_video(video->size);
                continue;
            }
            if (auto* touch = std::get_if<TouchRequest>(&*parsed)) {
                handle_touch(views, server, *touch);
                continue;
            }
            const RemoteAction& action = std::get<RemoteAction>(*parsed);
            if (auto* midi = std::get_if<act::Midi>(&action)) update_held_notes(held, midi->bytes);
            if (std::holds_alternative<act::Watch>(action)) {
                params_resend.store(true);
                server.wake_state_senders();
            }
            if (!server.apply(action)) {
                if (auto r = writer.send(WsOpcode::Text, R"({"t":"busy"})"); !r) return r;
            }
        }
    }

    // The code and the token a phone's first message carries; any other message proves nothing.
    static std::pair<std::string, std::string> hello_proofs(const WsMessage& first) {
        std::string code, token;
        const auto* text = std::get_if<WsText>(&first);
        if (!text) return {};
        const auto j = nlohmann::json::parse(text->text, nullptr, false);
        if (!j.is_object()) return {};
        if (auto c = j.find("code"); c != j.end() && c->is_string()) code = c->get<std::string>();
        if (auto t = j.find("token"); t != j.end() && t->is_string()) token = t->get<std::string>();
        return {code, token};
    }

    // The pause a refusal costs, cut short when a newcomer takes the slot (which shuts the socket
    // down) or the peer leaves; what the peer sends meanwhile is dropped.
    static void wait_out_pause(int fd, Clock::duration pause) {
        const auto until = Clock::now() + pause;
        char scratch[512];
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return;
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1'000'000)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) return;
            const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
    }

    // The first message after the upgrade: what it proves, and the token the phone keeps. A
    // phone that proves itself leaves the unpaired slots before anything is written to it.
    static std::optional<std::string> pair_phone(RemoteServer& server, int fd, std::uint64_t id, SocketReader& reader,
                                                 RemoteWriter& writer, const std::string& ip,
                                                 std::optional<RemoteError>& failure) {
        server.set_stage(id, UnpairedStage::Hello);
        reader.set_deadline(Clock::now() + server.settings_.limits.pairing_deadline);
        auto first = ws_read_message(reader);
        if (!first) {
            failure = first.error();
            return std::nullopt;
        }
        server.set_stage(id, UnpairedStage::Answering);
        auto [code, token] = hello_proofs(*first);
        const RemoteServer::Pairing pairing = server.check_pairing(code, token, ip);
        if (pairing == RemoteServer::Pairing::Refused) {
            server.set_stage(id, UnpairedStage::Refused);
            server.log(fmt::format("{} wrong code", ip));
            wait_out_pause(fd, server.settings_.limits.wrong_code_pause);
            (void)writer.send(WsOpcode::Text, R"({"t":"denied"})");
            (void)writer.send(WsOpcode::Close, {});
            return std::nullopt;
        }
        server.leave_unpaired(id);
        if (pairing == RemoteServer::Pairing::New) {
            token = server.issue_token();
            std::lock_guard lock(g_pairings_mutex);
            if (g_pairings.size() < 16) g_pairings.push_back(ip);
        }
        server.remember_paired_address(ip);
        (void)writer.send(WsOpcode::Text, compact({{"lang", server.settings_.lang && server.settings_.lang() == "ru" ? "ru" : "en"},
                                                   {"t", "welcome"},
                                                   {"token", token}}));
        reader.set_deadline(std::nullopt);
        server.log(fmt::format("{} paired", ip));
        return token;
    }

    static void run_paired_session(const std::shared_ptr<RemoteServer>& server, SocketReader& reader,
                                   const std::shared_ptr<RemoteWriter>& writer, std::optional<RemoteError>& failure) {
        server->paired_.fetch_add(1);
        auto stop = std::make_shared<SessionStop>();
        auto params_resend = std::make_shared<std::atomic<bool>>(false);
        auto views = std::make_shared<RemoteViewState>();
        const FrameSink sink = [writer](WsOpcode opcode, std::string_view payload) {
            return writer->send(opcode, payload);
        };
        std::thread state, view, video;
        try {
            state = std::thread(state_sender, server, writer, stop, params_resend);
            view = std::thread(remote_view_thread, server, views, sink, stop);
            video = std::thread(remote_video_thread, server, views, sink, stop);
        } catch (const std::system_error& e) {
            failure = RemoteError::io(e.what());
        }
        HeldNotes held;
        if (!failure)
            if (auto r = session_loop(*server, reader, *writer, held, *params_resend, *views); !r) failure = r.error();
        for (const auto& bytes : held_note_releases(held)) server->apply(act::Midi{bytes});
        stop->stop();
        server->wake_state_senders();
        for (std::thread* t : {&state, &view, &video})
            if (t->joinable()) t->join();
        release_phone_editor(*views, *server);
        server->paired_.fetch_sub(1);
    }

    static void client_main(std::shared_ptr<RemoteServer> server, int fd, std::string ip, std::uint64_t id,
                            std::shared_ptr<std::atomic<std::int64_t>> heard) {
        core::set_current_thread_name("sonavel-remote-client");
        const RemoteLimits& limits = server->settings_.limits;

        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        const int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        set_timeout(fd, SO_SNDTIMEO, limits.write_deadline);

        std::optional<RemoteError> failure;
        SocketReader reader(fd, Clock::now() + limits.head_deadline, heard);
        [&] {
            auto request = read_http_request(reader);
            if (!request) {
                failure = request.error();
                return;
            }
            server->set_stage(id, UnpairedStage::Answering);
            if (!request_allowed(*request, server->port_, local_interface_addresses())) {
                const std::string* host = request->header("host");
                server->log(fmt::format("{} refused: {} is not this computer's address", ip, host ? *host : "no host"));
                send_answer(*server, fd, "403 Forbidden", "text/plain", "forbidden");
                return;
            }
            if (request->method != "GET") {
                server->log(fmt::format("{} {} {} -> 405", ip, request->method, request->path));
                send_answer(*server, fd, "405 Method Not Allowed", "text/plain", "");
                return;
            }
            if (is_websocket_upgrade(*request)) {
                if (request->path != "/ws") {
                    send_answer(*server, fd, "404 Not Found", "text/plain", "not found");
                    return;
                }
                auto answer = websocket_handshake_response(*request);
                if (!answer) {
                    failure = answer.error();
                    return;
                }
                if (auto r = write_all(fd, *answer); !r) {
                    failure = r.error();
                    return;
                }
                auto writer = std::make_shared<RemoteWriter>(fd);
                if (!pair_phone(*server, fd, id, reader, *writer, ip, failure)) return;
                run_paired_session(server, reader, writer, failure);
                return;
            }
            const std::string_view path = std::string_view(request->path).substr(0, request->path.find('?'));
            const BuiltInFile* file = find_built_in_file(path);
            const std::string_view status = file ? "200 OK" : "404 Not Found";
            server->log(fmt::format("{} GET {} -> {}", ip, request->path, status.substr(0, 3)));
            if (file) send_answer(*server, fd, status, file->content_type, file->body);
            else send_answer(*server, fd, status, "text/plain", "not found");
        }();
        ::close(fd);
        bool closed_silent = false;  // a refused one closed for a newcomer was logged as refused
        {
            std::lock_guard lock(server->connections_mutex_);
            if (auto it = server->connections_.find(id); it != server->connections_.end()) {
                closed_silent = it->second.closed && it->second.stage != UnpairedStage::Refused;
                ::close(it->second.fd);
                server->connections_.erase(it);
            }
        }
        if (closed_silent) server->log(fmt::format("{} closed: silent while all slots were taken", ip));
        else if (failure && failure->kind != RemoteError::Kind::Closed && server->running())
            server->log(fmt::format("{} {}", ip, failure->message()));
        server->clients_.fetch_sub(1);
    }

    static void accept_loop(std::shared_ptr<RemoteServer> server) {
        core::set_current_thread_name("sonavel-remote");
        while (server->running()) {
            pollfd p{server->listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            // With every slot busy answering or holding what its peer sent, the newcomer waits in
            // the system's queue until one frees: taking it only to turn it away would let a
            // flood turn the owner away too.
            if (!server->make_unpaired_room(std::nullopt)) {
                p = pollfd{-1, 0, 0};
                ::poll(&p, 0, 5);
                continue;
            }
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(server->listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    p = pollfd{-1, 0, 0};
                    ::poll(&p, 0, 200);
                }
                continue;
            }
            // Connections that have not paired cost a thread each: beyond the caps (in all and
            // per address) one refused or silent gives its slot to the new one, so a flood of idle
            // sockets or wrong codes can pin neither the window's threads nor the owner's phone.
            const std::string ip = peer_ip(peer);
            const std::uint64_t id = server->next_connection_.fetch_add(1);
            auto heard = std::make_shared<std::atomic<std::int64_t>>(Clock::now().time_since_epoch().count());
            if (!server->make_unpaired_room(ip)) {
                ::close(fd);
                continue;
            }
            {
                std::lock_guard lock(server->connections_mutex_);
                // Stop shuts down the listed sockets; one listed after it is shut down here.
                const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
                if (dup < 0 || !server->running()) {
                    if (dup >= 0) ::close(dup);
                    ::close(fd);
                    continue;
                }
                server->connections_[id] = RemoteServer::Connection{dup, ip, true, UnpairedStage::Request, false, heard};
            }
            server->clients_.fetch_add(1);
            try {
                std::thread(client_main, server, fd, ip, id, heard).detach();
            } catch (const std::system_error&) {
                server->clients_.fetch_sub(1);
                std::lock_guard lock(server->connections_mutex_);
                if (auto it = server->connections_.find(id); it != server->connections_.end()) {
                    ::close(it->second.fd);
                    server->connections_.erase(it);
                }
                ::close(fd);
            }
        }
    }

    static void osc_receiver(std::shared_ptr<RemoteServer> server) {
        core::set_current_thread_name("sonavel-osc");
        std::vector<char> buffer(65536);
        std::vector<pollfd> sockets{{server->udp_, POLLIN, 0}};
        if (server->udp6_ >= 0) sockets.push_back({server->udp6_, POLLIN, 0});
        while (server->running()) {
            if (::poll(sockets.data(), sockets.size(), 200) <= 0) continue;
            for (pollfd& p : sockets) {
                if (!(p.revents & POLLIN)) continue;
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0 || !server->osc_sender_allowed(peer_ip(from))) continue;
                auto messages = parse_osc_packet(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
                if (!messages) continue;
                for (const OscMessage& m : *messages) {
                    const std::optional<RemoteAction> action = osc_action(m);
                    if (!action) continue;
                    const bool edits = std::holds_alternative<act::Record>(*action) ||
                                       std::holds_alternative<act::Undo>(*action);
                    if (edits && !server->settings_.osc_record_undo) continue;
                    (void)server->apply(*action);
                }
            }
        }
    }

    // Ends the running server's threads; its sockets come back open, for the next server or to
    // be closed.
    static ServerSockets stop_running() {
        std::shared_ptr<RemoteServer> server;
        {
            std::lock_guard lock(g_slot_mutex);
            server = std::move(g_slot);
            g_slot.reset();
        }
        if (!server) return {};
        server->running_.store(false);
        server->wake_state_senders();
        {
            std::lock_guard lock(server->sender_mutex_);
            server->commands_.reset();
        }
        {
            std::lock_guard lock(server->connections_mutex_);
            for (const auto& [id, connection] : server->connections_) ::shutdown(connection.fd, SHUT_RDWR);
        }
        // The threads hold the server too; the record goes with the last of them.
        if (server->accept_thread_.joinable()) server->accept_thread_.join();
        if (server->osc_thread_.joinable()) server->osc_thread_.join();
        ServerSockets sockets{std::exchange(server->listener_, -1), std::exchange(server->udp_, -1),
                              std::exchange(server->udp6_, -1), server->port_};
        return sockets;
    }

    // The server's threads on its sockets; on failure the sockets are closed.
    static std::expected<void, std::string> run(const std::shared_ptr<RemoteServer>& server, ServerSockets sockets) {
        server->listener_ = sockets.tcp;
        server->udp_ = sockets.udp;
        server->udp6_ = sockets.udp6;
        server->port_ = sockets.port;
        try {
            server->accept_thread_ = std::thread(accept_loop, server);
            if (server->settings_.osc) server->osc_thread_ = std::thread(osc_receiver, server);
        } catch (const std::system_error& e) {
            server->running_.store(false);
            if (server->accept_thread_.joinable()) server->accept_thread_.join();
            sockets.close_all();
            return std::unexpected(std::string(e.what()));
        }
        return {};
    }
};

RemoteServer::RemoteServer(RemoteSettings settings, gui::Sender<gui::GuiCommand> commands)
    : settings_(with_secret(std::move(settings))), commands_(std::move(commands)) {
    keep_tokens_of_code(settings_.code, settings_.wrong_codes_taken);
}

RemoteServer::~RemoteServer() = default;

RemoteServer::Pairing RemoteServer::check_pairing(std::string_view code, std::string_view token,
                                                  const std::string& address) {
    // A token or the secret cannot be guessed, so neither waits for a lock-out to end.
    if (!token.empty() && token_known(token)) return Pairing::Returning;
    const std::string_view given = core::trim_white_space(code);
    if (same_secret(given, settings_.secret)) return Pairing::New;
    const RemoteLimits& limits = settings_.limits;
    const auto now = Clock::now();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(pairing_mutex_);
        if (const auto found = guards_.find(address);
            found != guards_.end() && found->second.locked_until && now < *found->second.locked_until)
            return Pairing::Refused;
        const Typed typed = check_typed_code(given, settings_.code, limits.wrong_codes_per_code, lines);
        if (typed == Typed::Right) {
            guards_.erase(address);
            return Pairing::New;
        }
        if (typed == Typed::Exhausted) return Pairing::Refused;
        // Addresses that came and went: forget those no longer locked.
        if (guards_.size() >= 4096)
            std::erase_if(guards_, [&](const auto& entry) {
                return !entry.second.locked_until || *entry.second.locked_until <= now;
            });
        AddressGuard& guard = guards_[address];
        if (++guard.failures >= limits.wrong_codes_before_lockout) {
            guard.locked_until = now + limits.lockout * (1 << std::min<std::uint32_t>(guard.lockouts, 6));
            guard.failures = 0;
            ++guard.lockouts;
            lines.push_back(fmt::format("pairing locked for {}: too many wrong codes", address));
        }
    }
    for (const std::string& line : lines) log(line);
    return Pairing::Refused;
}

std::string RemoteServer::issue_token() {
    std::string token = make_pairing_secret();
    std::lock_guard lock(g_codes.mutex);
    if (g_codes.code != settings_.code) return token;  // a newer server changed the code: good for nothing
    if (g_codes.digests.size() >= CodeStore::kMaxTokens) g_codes.digests.pop_front();
    g_codes.digests.push_back(sha256_hex(token));
    return token;
}

std::uint64_t RemoteServer::unpaired() const {
    std::lock_guard lock(connections_mutex_);
    return static_cast<std::uint64_t>(std::count_if(connections_.begin(), connections_.end(), [](const auto& entry) {
        return entry.second.unpaired && !entry.second.closed;
    }));
}

SlotChoice choose_slot(const std::vector<UnpairedSlot>& slots, std::size_t cap, const RemoteLimits& limits) {
    if (slots.size() < cap) return {};
    const auto waiting = [](UnpairedStage stage) { return stage == UnpairedStage::Request || stage == UnpairedStage::Hello; };
    // The one silent longest of those whose silence reaches their stage's quiet time.
    const auto longest = [&](auto quiet_of, Clock::duration UnpairedSlot::*measure = &UnpairedSlot::silent) {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const std::optional<Clock::duration> quiet = quiet_of(slots[i].stage);
            const Clock::duration waited = slots[i].*measure;
            if (quiet && waited >= *quiet && (!found || waited > slots[*found].*measure)) found = i;
        }
        return found;
    };
    const auto refused = [](UnpairedStage s) -> std::optional<Clock::duration> {
        if (s == UnpairedStage::Refused) return Clock::duration::min();
        return std::nullopt;
    };
    const auto quiet = [&](UnpairedStage s) -> std::optional<Clock::duration> {
        if (waiting(s)) return limits.quiet_before_giving_way;
        return std::nullopt;
    };
    // A silence of none (bytes waiting to be read) never reaches a quiet time.
    const auto crowded = [&](UnpairedStage s) -> std::optional<Clock::duration> {
        if (!waiting(s)) return std::nullopt;
        return std::max<Clock::duration>(s == UnpairedStage::Request ? limits.request_quiet_when_crowded
                                                                      : limits.hello_quiet_when_crowded,
                                         Clock::duration(1));
    };
    if (auto one = longest(refused)) return {true, one};
    if (auto one = longest(quiet)) return {true, one};
    if (slots.size() < 2 * cap) return {};
    if (auto one = longest(crowded)) return {true, one};
    const auto stalled = [&](UnpairedStage s) -> std::optional<Clock::duration> {
        if (!waiting(s)) return std::nullopt;
        return std::max<Clock::duration>(limits.stalled_when_crowded, Clock::duration(1));
    };
    if (auto one = longest(stalled, &UnpairedSlot::staged)) return {true, one};
    return {false, std::nullopt};
}

bool RemoteServer::make_unpaired_room(const std::optional<std::string>& address) {
    const RemoteLimits& limits = settings_.limits;
    const auto now = Clock::now();
    std::lock_guard lock(connections_mutex_);
    std::vector<Connection*> held;
    std::vector<UnpairedSlot> slots;
    for (auto& [id, c] : connections_) {
        if (!c.unpaired || c.closed || (address && c.address != *address)) continue;
        // Bytes the peer sent that its thread has not read yet: the peer has spoken.
        int pending = 0;
        const bool waiting = c.stage == UnpairedStage::Request || c.stage == UnpairedStage::Hello;
        const bool spoken = waiting && ::ioctl(c.fd, FIONREAD, &pending) == 0 && pending > 0;
        held.push_back(&c);
        slots.push_back({c.stage, spoken ? Clock::duration::zero() : now - Clock::time_point(Clock::duration(c.heard->load())),
                         spoken ? Clock::duration::zero() : now - c.staged});
    }
    const SlotChoice choice = choose_slot(slots, address ? limits.max_unpaired_per_address : limits.max_unpaired, limits);
    if (choice.close) {
        Connection& victim = *held[*choice.close];
        ::shutdown(victim.fd, SHUT_RDWR);
        victim.closed = true;
    }
    return choice.admit;
}

void RemoteServer::set_stage(std::uint64_t id, UnpairedStage stage) {
    std::lock_guard lock(connections_mutex_);
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    it->second.stage = stage;
    it->second.staged = Clock::now();
    it->second.heard->store(it->second.staged.time_since_epoch().count());
}

void RemoteServer::leave_unpaired(std::uint64_t id) {
    std::lock_guard lock(connections_mutex_);
    if (auto it = connections_.find(id); it != connections_.end()) it->second.unpaired = false;
}

void RemoteServer::remember_paired_address(const std::string& address) {
    std::lock_guard lock(paired_addresses_mutex_);
    if (std::find(paired_addresses_.begin(), paired_addresses_.end(), address) == paired_addresses_.end())
        paired_addresses_.push_back(address);
}

bool RemoteServer::osc_sender_allowed(const std::string& address) const {
    if (is_loopback(address)) return true;
    const auto& listed = settings_.osc_senders;
    if (std::find(listed.begin(), listed.end(), address) != listed.end()) return true;
    std::lock_guard lock(paired_addresses_mutex_);
    return std::find(paired_addresses_.begin(), paired_addresses_.end(), address) != paired_addresses_.end();
}

void RemoteServer::log(std::string_view message) {
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    std::string line = fmt::format("{:>6.1f} s  {}", seconds, message);
    std::lock_guard lock(log_mutex_);
    if (log_.size() >= 6) log_.pop_front();
    log_.push_back(std::move(line));
}

RemoteStatus RemoteServer::status() const {
    RemoteStatus s;
    const std::vector<std::string> ips = probe_local_address();
    for (const std::string& ip : ips) s.addresses.push_back(fmt::format("http://{}:{}", ip, port_));
    if (!ips.empty()) s.page_url = fmt::format("http://{}:{}/#{}", ips.front(), port_, settings_.secret);
    s.paired = paired_.load();
    s.port = port_;
    if (typed_codes_exhausted(settings_.code, settings_.limits.wrong_codes_per_code))
        s.typed_codes_refused_after = settings_.limits.wrong_codes_per_code;
    s.osc = settings_.osc;
    std::lock_guard lock(log_mutex_);
    s.log.assign(log_.begin(), log_.end());
    return s;
}

void RemoteServer::publish(std::string_view key, std::string text) {
    {
        std::lock_guard lock(published_mutex_);
        const auto found =
            std::find_if(published_.begin(), published_.end(), [&](const PublishedMessage& m) { return m.key == key; });
        if (found == published_.end()) {
            published_.push_back({std::string(key), std::make_shared<const std::string>(std::move(text)), 1});
        } else {
            if (*found->text == text) return;
            found->text = std::make_shared<const std::string>(std::move(text));
            ++found->version;
        }
    }
    wake_state_senders();
}

void RemoteServer::wake_state_senders() {
    {
        std::lock_guard lock(changes_mutex_);
        ++changes_;
    }
    changed_.notify_all();
}

std::uint64_t RemoteServer::changes() const {
    std::lock_guard lock(changes_mutex_);
    return changes_;
}

void RemoteServer::wait_for_change(std::uint64_t seen, const SessionStop& stop,
                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(changes_mutex_);
    const auto woken = [&] { return changes_ != seen || stop.stopped() || !running_.load(); };
    if (deadline)
        changed_.wait_until(lock, *deadline, woken);
    else
        changed_.wait(lock, woken);
}

std::vector<PublishedMessage> RemoteServer::published() const {
    std::lock_guard lock(published_mutex_);
    return published_;
}

std::optional<std::uint64_t> RemoteServer::watched_insert() const {
    std::lock_guard lock(watch_mutex_);
    return watched_;
}

void RemoteServer::set_midi_link(MidiLink link) {
    std::lock_guard lock(midi_mutex_);
    midi_link_ = std::move(link);
}

void RemoteServer::set_snapshot(std::shared_ptr<const model::Project> project, double seconds) {
    std::lock_guard lock(snapshot_mutex_);
    snapshot_ = std::move(project);
    seconds_ = seconds;
}

std::pair<std::shared_ptr<const model::Project>, double> RemoteServer::snapshot() const {
    std::lock_guard lock(snapshot_mutex_);
    return {snapshot_, seconds_};
}

void RemoteServer::set_window_titles(const std::vector<std::pair<std::uint64_t, std::string>>& titles) {
    std::map<std::uint64_t, std::string> map(titles.begin(), titles.end());
    std::lock_guard lock(titles_mutex_);
    window_titles_ = std::move(map);
}

std::optional<std::string> RemoteServer::window_title(std::uint64_t insert) const {
    std::lock_guard lock(titles_mutex_);
    const auto found = window_titles_.find(insert);
    if (found == window_titles_.end()) return std::nullopt;
    return found->second;
}

void RemoteServer::set_catalog(std::vector<std::pair<std::string, std::string>> entries) {
    std::lock_guard lock(catalog_mutex_);
    catalog_ = std::move(entries);
}

bool RemoteServer::apply(const RemoteAction& action) {
    std::optional<gui::GuiCommand> command;
    if (auto* add = std::get_if<act::AddPlugin>(&action)) {
        std::lock_guard lock(catalog_mutex_);
        if (std::find(catalog_.begin(), catalog_.end(), std::pair{add->path, add->id}) == catalog_.end()) return true;
    }
    if (auto* midi = std::get_if<act::Midi>(&action)) {
        std::lock_guard lock(midi_mutex_);
        if (midi_link_) midi_link_(midi->bytes);
        return true;
    }
    if (std::holds_alternative<act::Play>(action) || std::holds_alternative<act::Pause>(action)) {
        const bool want_play = std::holds_alternative<act::Play>(action);
        if (playing_.load() == want_play) return true;
        command = gui::cmd::PlayPause{};
    } else if (auto* watch = std::get_if<act::Watch>(&action)) {
        {
            std::lock_guard lock(watch_mutex_);
            watched_ = watch->insert;
        }
        {
            std::lock_guard lock(keys_mutex);
            keys.params = nullptr;
        }
        std::vector<model::InsertId> inserts;
        if (watch->insert) inserts.push_back(model::InsertId{*watch->insert});
        command = gui::cmd::WatchParams{std::move(inserts)};
    } else if (std::holds_alternative<act::Catalog>(action)) {
        catalog_wanted.store(true);
        {
            std::lock_guard lock(keys_mutex);
            keys.catalog = nullptr;
        }
        command = gui::cmd::RefreshPlugins{false};
    } else {
        command = plain_action_command(action);
    }
    if (!command) return true;
    std::optional<gui::Sender<gui::GuiCommand>> sender;
    {
        std::lock_guard lock(sender_mutex_);
        if (!commands_) return false;
        sender = *commands_;
    }
    return !sender->try_send(gui::GuiCommand(gui::cmd::Boxed(std::move(*command)))).has_value();
}

std::expected<RemoteStatus, std::string> start_remote_server(RemoteSettings settings,
                                                             gui::Sender<gui::GuiCommand> commands) {
    ServerSockets kept = ServerThreads::stop_running();
    install_remote_publishing();  // the control worker publishes to whichever server runs
    auto server = std::make_shared<RemoteServer>(std::move(settings), std::move(commands));
    const RemoteSettings& s = server->settings_;
    in_addr bind_ip{};
    if (::inet_pton(AF_INET, s.bind_address.c_str(), &bind_ip) != 1) {
        kept.close_all();
        return std::unexpected("bad bind address");
    }

    std::vector<std::uint32_t> candidates;
    if (s.port == 0) candidates.push_back(0);
    else
        for (std::uint32_t p = s.port; p < s.port + 10u && p <= 65535; ++p) candidates.push_back(p);
    std::optional<ServerSockets> sockets = reuse_sockets(kept, candidates, bind_ip, s.osc);
    std::optional<std::string> first_error;
    for (std::size_t i = 0; !sockets && i < candidates.size(); ++i) {
        bool fatal = false;
        auto bound = bind_candidate(bind_ip, candidates[i], s.osc, fatal);
        if (bound) sockets = *bound;
        else if (fatal) return std::unexpected(bound.error());
        else if (!first_error) first_error = bound.error();
    }
    if (!sockets) return std::unexpected(first_error.value_or("no port to try"));
    if (auto running = ServerThreads::run(server, *sockets); !running) return std::unexpected(running.error());

    RemoteStatus status = server->status();
    std::lock_guard lock(g_slot_mutex);
    g_slot = std::move(server);
    return status;
}

void stop_remote_server() { ServerThreads::stop_running().close_all(); }

std::uint32_t wrong_typed_codes(const std::string& code) {
    std::lock_guard lock(g_codes.mutex);
    const auto found = g_codes.wrong.find(code);
    return found == g_codes.wrong.end() ? 0 : found->second;
}

std::optional<RemoteStatus> remote_status() {
    auto server = running_remote_server();
    if (!server) return std::nullopt;
    return server->status();
}

std::shared_ptr<RemoteServer> running_remote_server() {
    std::lock_guard lock(g_slot_mutex);
    return g_slot;
}

std::string make_pairing_code() {
    // Rejection sampling keeps the four digits uniform.
    for (;;) {
        std::uint32_t value = 0;
        if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) continue;
        if (value >= 4294960000u) continue;  // the largest multiple of 10000 that fits
        return fmt::format("{:04}", value % 10000);
    }
}

std::string make_pairing_secret() {
    std::array<unsigned char, 16> bytes{};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

std::vector<std::string> take_remote_pairings() {
    std::lock_guard lock(g_pairings_mutex);
    return std::exchange(g_pairings, {});
}

std::vector<std::string> local_interface_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6)) continue;
        sockaddr_storage addr{};
        std::memcpy(&addr, a->ifa_addr, a->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        out.push_back(peer_ip(addr));
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<std::string> probe_local_address() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &addr.sin_addr);
    std::vector<std::string> out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != 0) {
            char text[INET_ADDRSTRLEN];
            if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) out.emplace_back(text);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace daw::remote
