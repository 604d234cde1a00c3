#pragma once
// The phone remote's server: one per process, started and stopped by the window's phone panel.
// One TCP port serves the page and the WebSocket; with OSC on, the same port number over UDP
// takes OSC. Phones pair with a four-digit code; every action they send becomes one window
// command on the control worker's channel, sent without waiting.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gui/channel.hpp"
#include "gui/gui_command.hpp"
#include "model/project.hpp"
#include "remote/action.hpp"

namespace daw::remote {

// Time and size limits on what a peer may hold. The defaults are the product's; tests shorten
// them so no test has to wait.
struct RemoteLimits {
    std::chrono::milliseconds head_deadline{10'000};     // whole request head
    // From the upgrade to the code: the page sends it as soon as the socket opens, so a short
    // wait frees a silent client's slot soon.
    std::chrono::milliseconds pairing_deadline{15'000};
    std::chrono::milliseconds drain{2'000};              // after an answer
    std::chrono::milliseconds write_deadline{10'000};    // one frame to a phone that stopped reading
    std::chrono::milliseconds wrong_code_pause{1'000};
    std::chrono::milliseconds lockout{60'000};
    std::uint32_t wrong_codes_before_lockout = 10;
    // Wrong typed codes a code takes in its life, from all addresses together (each local user
    // can send from any loopback address): past them typed codes are refused until the user makes
    // a new code, so a guesser's chance stays at 20 in 10,000.
    std::uint32_t wrong_codes_per_code = 20;
    std::size_t max_unpaired = 32;
    std::size_t max_unpaired_per_address = 8;  // so one client cannot hold every slot
    // With the slots full, a connection that has sent nothing for this long gives way to a
    // newcomer, at twice the caps one quiet for less: for its request, which a client sends with
    // the connection, or for its first message, a phone's round trip on a busy network away.
    std::chrono::milliseconds quiet_before_giving_way{2'000};
    std::chrono::milliseconds request_quiet_when_crowded{50};
    std::chrono::milliseconds hello_quiet_when_crowded{250};
    // At twice the caps, one whose request or first message has not come whole this long after
    // its stage began gives way even while its bytes trickle in: a client sends either in one go.
    std::chrono::milliseconds stalled_when_crowded{1'000};
    // The least time between two sends of a phone's state sender.
    std::chrono::milliseconds state_period{40};
};

struct RemoteSettings {
    std::string code;    // typed on the phone: short, so wrong tries are few in all
    // The wrong typed codes the code took before this process, as the settings keep them: a code
    // lives across starts of the window, and so must the count of its tries.
    std::uint32_t wrong_codes_taken = 0;
    std::string secret;  // in the QR address: at least 128 random bits; empty: drawn at start
    std::uint16_t port = 0;
    bool osc = false;
    // OSC needs no code, so by default only this computer is heard; beside it the addresses the
    // user lists and those of the phones paired since the server started.
    std::vector<std::string> osc_senders;
    bool osc_record_undo = false;  // /record and /undo only when the user allows them
    // "ru" when the window speaks Russian, asked at each pairing: the window's language may
    // change while the server runs.
    std::function<std::string()> lang = [] { return std::string("en"); };
    RemoteLimits limits;
    // Where bind candidates start; tests use loopback only.
    std::string bind_address = "0.0.0.0";
};

struct RemoteStatus {
    // While typed codes are refused: the wrong ones this code took.
    std::optional<std::uint32_t> typed_codes_refused_after;
    std::vector<std::string> addresses;
    std::vector<std::string> log;
    std::optional<std::string> page_url;
    std::uint64_t paired = 0;
    std::uint16_t port = 0;
    bool osc = false;
};

using MidiLink = std::function<void(const std::vector<std::uint8_t>&)>;

// Where a connection that has not paired stands, for choosing which one gives way when the
// slots are full.
enum class UnpairedStage : std::uint8_t {
    Request,    // waiting for its request head
    Hello,      // waiting for its first message after the upgrade
    Answering,  // its request or its first message is being answered
    Refused,    // its code was refused; it waits out the pause before its answer
};
struct UnpairedSlot {
    UnpairedStage stage = UnpairedStage::Request;
    // Since its last bytes or the start of its stage; none while bytes it sent wait to be read.
    std::chrono::steady_clock::duration silent{};
    // Since the start of its stage; none while bytes it sent wait to be read.
    std::chrono::steady_clock::duration staged{};
};
struct SlotChoice {
    bool admit = true;                 // a newcomer may have a slot
    std::optional<std::size_t> close;  // after this one gives way
};
// Room for a newcomer beside `slots`: below `cap` it just comes in. At the cap the one refused
// longest ago gives way, else the one silent longest once quiet for `quiet_before_giving_way`.
// Below twice the cap the newcomer then comes in all the same; at twice the cap the one silent
// longest gives way once quiet for its stage's time when crowded, else the one waiting longest
// for its request or first message once that is `stalled_when_crowded`, however it trickles in;
// with none (all being answered, holding what their peers sent, quiet and waiting for less) there
// is no room. One whose request or first message is being answered never gives way, nor one that
// has waited for less than a phone's round trip, so the owner's phone is not the one closed.
SlotChoice choose_slot(const std::vector<UnpairedSlot>& slots, std::size_t cap, const RemoteLimits& limits);

class RemoteServer;
class SessionStop;

// Stops any running server and starts a new one, on the port of the one before while that is
// among those asked for (phones keep the address they know); from then on the control worker's
// passes publish the phones' messages. Errors are texts for the panel ("Port {} is not available: {}").
[[nodiscard]] std::expected<RemoteStatus, std::string> start_remote_server(RemoteSettings settings,
                                                                           gui::Sender<gui::GuiCommand> commands);
void stop_remote_server();
std::optional<RemoteStatus> remote_status();
// The wrong typed codes `code` has taken, in this process and before it: for the settings to keep.
std::uint32_t wrong_typed_codes(const std::string& code);
// The running server, for the control worker's publishing pass and for tests.
std::shared_ptr<RemoteServer> running_remote_server();

// Four decimal digits from the system's random source.
std::string make_pairing_code();
// 128 random bits as 32 lower-case hexadecimal digits: the QR address's secret and the token a
// paired phone reconnects with.
std::string make_pairing_secret();
// The addresses of phones that paired by code or QR address since the last call (not those
// that came back with their token), for the window to tell the user.
std::vector<std::string> take_remote_pairings();
// The IP addresses of this machine's interfaces, as inet_ntop writes them.
std::vector<std::string> local_interface_addresses();
// The first local IPv4 address of the default route, if any.
std::vector<std::string> probe_local_address();

struct PublishedMessage {
    std::string key;
    std::shared_ptr<const std::string> text;
    std::uint64_t version = 0;
};

class RemoteServer {
public:
    RemoteServer(RemoteSettings settings, gui::Sender<gui::GuiCommand> commands);
    ~RemoteServer();

    const RemoteSettings& settings() const { return settings_; }
    std::uint16_t port() const { return port_; }

    // What the first message of a phone proved: the typed code or the QR address's secret (in
    // "code", blanks around it trimmed), or the token of an earlier pairing (in "token").
    enum class Pairing { Refused, New, Returning };
    // Too many wrong codes in a row from one address lock that address out for a while, longer
    // each time; too many wrong typed codes in all refuse every typed code until the user makes a
    // new code. The secret and tokens are refused by neither, so the owner is never locked out.
    // A refusal costs no time here: the connection waits out the pause, where a newcomer may
    // close it.
    Pairing check_pairing(std::string_view code, std::string_view token, const std::string& address);
    bool check_pairing_code(std::string_view code, const std::string& address = "127.0.0.1") {
        return check_pairing(code, {}, address) != Pairing::Refused;
    }
    // A new token for a phone that just paired; it stays good until the user draws a new code.
    std::string issue_token();
    // OSC from this address is heard: loopback, the user's list, or a phone paired in this run.
    bool osc_sender_allowed(const std::string& address) const;
    void remember_paired_address(const std::string& address);
    void log(std::string_view message);
    RemoteStatus status() const;

    // Replaces the text under the key; an unchanged text keeps its version. A new version wakes
    // the phones' state senders.
    void publish(std::string_view key, std::string text);
    std::vector<PublishedMessage> published() const;

    // Hands the action to the window: false when it could not be queued (no channel, or full).
    bool apply(const RemoteAction& action);
    void set_midi_link(MidiLink link);
    // The identity of what the link feeds (the session's live input); the worker replaces the
    // link only when it changed.
    std::atomic<const void*> midi_link_key{nullptr};
    // The plug-ins a phone may add, as (bundle path, identifier): what the catalogue listed. A
    // phone's AddPlugin naming anything else is dropped, so no sent path is ever loaded.
    void set_catalog(std::vector<std::pair<std::string, std::string>> entries);
    void set_playing(bool playing) { playing_.store(playing); }

    // The worker's rebuild keys (identities of what "arrange", "params" and "catalog" were built
    // from); a watch or catalogue request clears them to force a rebuild.
    struct Keys {
        // Held, so a freed object's address cannot come back as a new one unnoticed.
        std::shared_ptr<const void> arrange, params, catalog;
    };
    std::mutex keys_mutex;
    Keys keys;
    std::atomic<bool> catalog_wanted{false};
    std::optional<std::uint64_t> watched_insert() const;

    // The project the worker published last and the play position in seconds, for the phones'
    // video pictures.
    void set_snapshot(std::shared_ptr<const model::Project> project, double seconds);
    std::pair<std::shared_ptr<const model::Project>, double> snapshot() const;
    // The title of each insert's editor window, rebuilt with "arrange".
    void set_window_titles(const std::vector<std::pair<std::uint64_t, std::string>>& titles);
    std::optional<std::string> window_title(std::uint64_t insert) const;

    bool running() const { return running_.load(); }
    std::uint64_t paired() const { return paired_.load(); }
    std::uint64_t unpaired() const;
    std::uint64_t clients() const { return clients_.load(); }

private:
    friend std::expected<RemoteStatus, std::string> start_remote_server(RemoteSettings, gui::Sender<gui::GuiCommand>);
    friend void stop_remote_server();
    friend struct ServerThreads;

    const RemoteSettings settings_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::uint16_t port_ = 0;
    int listener_ = -1, udp_ = -1, udp6_ = -1;

    mutable std::mutex sender_mutex_;
    std::optional<gui::Sender<gui::GuiCommand>> commands_;
    std::mutex midi_mutex_;
    MidiLink midi_link_;
    std::atomic<bool> playing_{false};
    std::mutex catalog_mutex_;
    std::vector<std::pair<std::string, std::string>> catalog_;

    mutable std::mutex published_mutex_;
    std::vector<PublishedMessage> published_;
    // Counts what the state senders wait for: a new version, a phone's resend request, the end
    // of a session or of the server.
    mutable std::mutex changes_mutex_;
    std::condition_variable changed_;
    std::uint64_t changes_ = 0;
    void wake_state_senders();
    std::uint64_t changes() const;
    // Until `changes_` differs from `seen`, the session or the server stops, or the deadline
    // passes (none: no limit).
    void wait_for_change(std::uint64_t seen, const SessionStop& stop,
                         std::optional<std::chrono::steady_clock::time_point> deadline);
    mutable std::mutex watch_mutex_;
    std::optional<std::uint64_t> watched_;
    mutable std::mutex snapshot_mutex_;
    std::shared_ptr<const model::Project> snapshot_;
    double seconds_ = 0.0;
    mutable std::mutex titles_mutex_;
    std::map<std::uint64_t, std::string> window_titles_;

    struct AddressGuard {
        std::uint32_t failures = 0;  // wrong codes since the last right one or lock-out
        std::uint32_t lockouts = 0;  // each one doubles the next
        std::optional<std::chrono::steady_clock::time_point> locked_until;
    };
    mutable std::mutex pairing_mutex_;
    std::map<std::string, AddressGuard> guards_;
    std::vector<std::string> paired_addresses_;  // also heard over OSC
    mutable std::mutex paired_addresses_mutex_;
    mutable std::mutex log_mutex_;
    std::deque<std::string> log_;

    struct Connection {
        int fd = -1;  // a duplicate, shut down at stop or when a newcomer takes its slot
        std::string address;
        bool unpaired = true;
        UnpairedStage stage = UnpairedStage::Request;
        bool closed = false;  // shut down for a newcomer; its thread is ending
        // When the peer last sent anything or the stage began, as steady-clock ticks.
        std::shared_ptr<std::atomic<std::int64_t>> heard;
        std::chrono::steady_clock::time_point staged = std::chrono::steady_clock::now();  // when the stage began
    };
    mutable std::mutex connections_mutex_;
    std::map<std::uint64_t, Connection> connections_;
    std::atomic<std::uint64_t> next_connection_{0};
    // Makes room for one more unpaired connection, among all of them (no address) or those of
    // one address (`choose_slot`); false: there is none, and the newcomer waits (in all) or is
    // turned away (of its address).
    bool make_unpaired_room(const std::optional<std::string>& address);
    void set_stage(std::uint64_t id, UnpairedStage stage);
    void leave_unpaired(std::uint64_t id);

    std::atomic<bool> running_{true};
    std::atomic<std::uint64_t> paired_{0}, clients_{0};
    std::thread accept_thread_, osc_thread_;
};

}  // namespace daw::remote
