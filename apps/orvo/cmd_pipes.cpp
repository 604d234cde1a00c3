// send, sessions and cancel: the command-line side of the running windows' control sockets.
// Each window listens on "plovatek-sonavel-<pid>" in the private socket folder; one of them also
// listens on the shared "plovatek-sonavel". One exchange is one connection: a request frame out,
// then a status byte and a reply frame back.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "orvo/commands.hpp"
#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/json_text.hpp"
#include "core/number_parse.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "platform/local_socket.hpp"

namespace orvo {
namespace {

using namespace std::chrono_literals;
namespace platform = daw::platform;

constexpr std::string_view kSharedPipe = platform::kSharedControlSocket;
constexpr std::string_view kListingPrefix = platform::kWindowControlSocketPrefix;
constexpr std::size_t kMaxScriptBytes = platform::kMaxControlRequestBytes;
constexpr std::string_view kCancelRequest{"\0cancel-render", 14};
constexpr std::string_view kSessionInfoRequest = "session_info().to_json()";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Reading a script file or standard input stops here, far above any script a window accepts.
constexpr std::uint64_t kMaxScriptRead = 64ull << 20;
// Time limits: a window that exists accepts at once; it answers only after running the script,
// which may render for a long time; the reply frame follows its status byte at once.
constexpr auto kConnectTime = 3s;
constexpr auto kWriteTime = 30s;
constexpr auto kScriptRunTime = std::chrono::hours(1);
constexpr auto kReplyTime = 60s;
// Replies are texts, far below this size.
constexpr std::uint64_t kMaxReplyBytes = 256ull << 20;

struct PipeReply {
    bool succeeded = false;
    std::string text;
};

struct SessionEntry {
    std::uint32_t id = 0;
    std::string name;
    std::string path;
    std::string origin;
    bool unsaved = false;
    std::uint64_t tracks = 0;
};

// ---- text helpers ----

std::string window_pipe(std::uint32_t id) { return platform::window_control_socket(id); }

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// ---- reading a window's description of itself ----

// Reads the six fields of a window's JSON answer: `id` and `name` required, each at most once
// with its own type; other keys, at any depth, are passed over.
class SessionEntryReader : public nlohmann::json_sax<nlohmann::json> {
public:
    SessionEntry entry;
    bool complete() const { return seen_.count(Field::Id) && seen_.count(Field::Name); }

    bool null() override { return scalar(); }
    bool boolean(bool value) override {
        if (depth_ == 1 && field_ == Field::Unsaved) return take([&] { entry.unsaved = value; });
        return scalar();
    }
    // Only "-0" arrives here with a value a count can take.
    bool number_integer(number_integer_t value) override {
        return value == 0 ? number_unsigned(0) : scalar();
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && field_ == Field::Id && value <= UINT32_MAX)
            return take([&] { entry.id = static_cast<std::uint32_t>(value); });
        if (depth_ == 1 && field_ == Field::Tracks) return take([&] { entry.tracks = value; });
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (depth_ == 1) {
            if (field_ == Field::Name) return take([&] { entry.name = value; });
            if (field_ == Field::Path) return take([&] { entry.path = value; });
            if (field_ == Field::Origin) return take([&] { entry.origin = value; });
        }
        return scalar();
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& key) override {
        if (depth_ != 1) return true;
        static const std::pair<std::string_view, Field> fields[] = {
            {"id", Field::Id},         {"name", Field::Name},       {"path", Field::Path},
            {"origin", Field::Origin}, {"unsaved", Field::Unsaved}, {"tracks", Field::Tracks},
        };
        field_ = Field::None;
        for (const auto& [name, field] : fields) {
            if (key != name) continue;
            if (!seen_.insert(field).second) return false;  // a repeated field
            field_ = field;
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Field { None, Id, Name, Path, Origin, Unsaved, Tracks };

    template <class F>
    bool take(F set) {
        set();
        field_ = Field::None;
        return true;
    }
    // A value that fits no field: fine when passed over, wrong when a field waits for it.
    bool scalar() {
        if (depth_ == 0) return false;
        return !(depth_ == 1 && field_ != Field::None);
    }
    bool open(bool object) {
        if (depth_ == 0 && !object) return false;
        if (depth_ == 1 && field_ != Field::None) return false;
        ++depth_;
        return true;
    }

    int depth_ = 0;
    Field field_ = Field::None;
    std::set<Field> seen_;
};

std::optional<SessionEntry> read_session_entry(std::string_view reply) {
    const std::string_view text = daw::core::trim_white_space(reply);
    SessionEntryReader reader;
    bool ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, false);
    if (!ok || !reader.complete()) return std::nullopt;
    return reader.entry;
}

// ---- the client ----

std::vector<std::uint32_t> list_control_pipes() {
    std::vector<std::uint32_t> ids;
    for (const std::string& name : platform::list_live_sockets(kListingPrefix)) {
        std::string_view rest = std::string_view(name).substr(kListingPrefix.size());
        if (!daw::core::is_valid_utf8(rest)) continue;
        if (auto id = daw::core::parse_u32(rest)) ids.push_back(*id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::expected<PipeReply, std::string> send_script_to_window(std::string_view pipe, std::string_view text,
                                                            daw::core::WaitClock& clock) {
    while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    if (text.size() > kMaxScriptBytes) return std::unexpected(std::string("script exceeds the 1 MiB source limit"));

    auto socket = platform::connect_local_within(pipe, kConnectTime, clock);
    if (!socket) {
        const platform::SocketError& e = socket.error();
        if (e.kind == platform::SocketError::Kind::System && (e.code == ENOENT || e.code == ECONNREFUSED))
            return std::unexpected(
                std::string("Sonavel is not running (no control channel); start a window (sonavel [project.orvo]) and try again"));
        return std::unexpected(fmt::format("control channel: {}", e.message()));
    }

    if (auto w = platform::write_frame(*socket, text, platform::deadline_after(kWriteTime)); !w)
        return std::unexpected(w.error().message());
    auto status = socket->read_byte(platform::deadline_after(kScriptRunTime));
    if (!status) return std::unexpected(fmt::format("Sonavel closed the control channel: {}", status.error().message()));
    auto reply = platform::read_frame(*socket, kMaxReplyBytes, platform::deadline_after(kReplyTime));
    if (!reply) return std::unexpected(reply.error().message());
    return PipeReply{*status == 0, daw::core::lossy_utf8(*reply)};
}

std::optional<SessionEntry> query_session_info(std::uint32_t id, daw::core::WaitClock& clock) {
    auto reply = send_script_to_window(window_pipe(id), kSessionInfoRequest, clock);
    if (!reply || !reply->succeeded) return std::nullopt;
    return read_session_entry(reply->text);
}

std::vector<SessionEntry> list_sessions(daw::core::WaitClock& clock) {
    std::vector<SessionEntry> entries;
    for (std::uint32_t id : list_control_pipes()) {
        if (auto entry = query_session_info(id, clock)) entries.push_back(std::move(*entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SessionEntry& a, const SessionEntry& b) { return a.id < b.id; });
    return entries;
}

std::vector<std::string> format_item_list(const std::vector<SessionEntry>& entries) {
    std::vector<std::string> lines;
    for (const SessionEntry& e : entries) {
        std::string place = !e.path.empty()     ? e.path
                            : !e.origin.empty() ? fmt::format("(opened from {})", e.origin)
                                                : std::string("(not saved)");
        lines.push_back(fmt::format("{}\t{}{}\t{}", e.id, e.name, e.unsaved ? " *" : "", place));
    }
    return lines;
}

std::string format_session_list(const std::vector<SessionEntry>& entries) {
    std::string out;
    for (const std::string& line : format_item_list(entries)) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::expected<std::string, std::string> choose_window(const std::optional<std::string>& session,
                                                      daw::core::WaitClock& clock) {
    std::vector<std::uint32_t> ids = list_control_pipes();
    std::optional<std::string> value;
    if (session) {
        std::string trimmed(daw::core::trim_white_space(*session));
        if (!trimmed.empty()) value = std::move(trimmed);
    }
    if (!value) {
        if (ids.empty()) return std::string(kSharedPipe);
        if (ids.size() == 1) return window_pipe(ids[0]);
        return std::unexpected(fmt::format("{} Sonavel windows are open; choose one with --session <id>:\n{}",
                                           ids.size(), format_session_list(list_sessions(clock))));
    }
    if (auto id = daw::core::parse_u32(*value)) {
        if (std::binary_search(ids.begin(), ids.end(), *id)) return window_pipe(*id);
        // The IDs are known without asking any window, so they can be named.
        if (ids.empty()) return std::unexpected(fmt::format("no Sonavel window with session {}: no window is open", *id));
        return std::unexpected(fmt::format("no Sonavel window with session {}; the open sessions: {}", *id,
                                           fmt::join(ids, ", ")));
    }
    std::string wanted = daw::core::to_lower(*value);
    std::vector<SessionEntry> sessions = list_sessions(clock);
    std::vector<const SessionEntry*> kept;
    for (const SessionEntry& e : sessions)
        if (daw::core::to_lower(e.name) == wanted) kept.push_back(&e);
    if (kept.empty()) {
        for (const SessionEntry& e : sessions) {
            std::string stem = std::filesystem::path(e.path).stem().string();
            if (!e.path.empty() && daw::core::to_lower(stem) == wanted) kept.push_back(&e);
        }
    }
    if (kept.empty())
        return std::unexpected(fmt::format("no Sonavel window has project {}:\n{}", *value,
                                           sessions.empty() ? "no window is open" : format_session_list(sessions)));
    if (kept.size() > 1)
        return std::unexpected(fmt::format("several windows have project {}; use its session ID:\n{}", *value,
                                           format_session_list(sessions)));
    return window_pipe(kept[0]->id);
}

std::expected<PipeReply, std::string> send_to_chosen_window(const std::optional<std::string>& session,
                                                            std::string_view text, daw::core::WaitClock& clock) {
    auto pipe = choose_window(session, clock);
    if (!pipe) return std::unexpected(pipe.error());
    return send_script_to_window(*pipe, text, clock);
}

std::expected<std::string, std::string> read_standard_input() {
    std::string out;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > kMaxScriptRead)
            return std::unexpected(std::string(std::strerror(EFBIG)));
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// What is wrong with the arguments after the options: nothing to send, or more than one script.
std::string send_usage_error(const Args& args, std::size_t first) {
    const std::size_t left = args.size() - first;
    if (left == 0) return usage_error("send", "missing the script: a file, -e <code> or - (standard input)");
    if (args[first] == "-e" && left == 1) return usage_error("send", "-e needs the code to run");
    const std::size_t extra = args[first] == "-e" ? first + 2 : first + 1;
    return usage_error("send", fmt::format("one script only, not also '{}'", daw::core::lossy_utf8(args[extra])));
}

}  // namespace

CommandResult cmd_send(const Args& args) { return cmd_send_with_clock(args, daw::core::steady_wait_clock()); }

CommandResult cmd_send_with_clock(const Args& args, daw::core::WaitClock& clock) {
    std::optional<std::string> session;
    enum class Mode { None, Batch, Check } mode = Mode::None;
    std::size_t i = 0;
    while (i < args.size()) {
        if (args[i] == "--session" && i + 1 < args.size()) {
            session = daw::core::lossy_utf8(args[i + 1]);
            i += 2;
        } else if (args[i] == "--batch") {
            mode = Mode::Batch;
            ++i;
        } else if (args[i] == "--check") {
            mode = Mode::Check;
            ++i;
        } else {
            break;
        }
    }
    const std::size_t left = args.size() - i;
    std::string script;
    if (left == 1 && args[i] == "-") {
        auto text = read_standard_input();
        if (!text) return std::unexpected(text.error());
        if (!daw::core::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
        script = std::move(*text);
    } else if (left == 1 && args[i] != "-e") {
        auto text = daw::core::read_file(args[i], kMaxScriptRead);
        if (!text) return std::unexpected(text.error().text);
        if (!daw::core::is_valid_utf8(*text))
            return std::unexpected(fmt::format("{}: stream did not contain valid UTF-8", daw::core::display_path(args[i])));
        script = std::move(*text);
    } else if (left == 2 && args[i] == "-e") {
        script = daw::core::lossy_utf8(args[i + 1]);
    } else {
        return std::unexpected(send_usage_error(args, i));
    }
    if (mode == Mode::Batch) script = fmt::format("begin_batch();{}\n;format_changes(commit_batch())", script);
    if (mode == Mode::Check) script = fmt::format("begin_batch();{}\n;format_changes(rollback_batch())", script);

    auto reply = send_to_chosen_window(session, script, clock);
    if (!reply) return std::unexpected(reply.error());
    if (!reply->text.empty()) print(fmt::format("{}\n", reply->text));
    if (!reply->succeeded) return std::unexpected(std::string("the script failed in Sonavel"));
    return {};
}

// Where the windows' sockets were looked for, when a folder on the way was not private: someone
// else may have taken it, and a window that could not listen there is not listed.
void note_refused_socket_folders() {
    const platform::SocketFolderChoice choice = platform::choose_socket_folder();
    for (const platform::RefusedFolder& refused : choice.refused)
        fmt::print(stderr, "Note: {} was refused for the control sockets: {}\n", daw::core::display_path(refused.path),
                   refused.reason());
    if (!choice.refused.empty() && !choice.folder.empty())
        fmt::print(stderr, "Note: the control sockets are in {}\n", daw::core::display_path(choice.folder));
    std::fflush(stderr);
}

CommandResult cmd_sessions(const Args& args) {
    daw::core::WaitClock& clock = daw::core::steady_wait_clock();
    if (args.empty() || (args.size() == 1 && args[0] == "--json")) note_refused_socket_folders();
    // What killed windows left would be tried at every listing.
    (void)platform::remove_stale_window_sockets();
    std::vector<SessionEntry> entries = list_sessions(clock);
    if (args.empty()) {
        if (entries.empty()) print("No Sonavel window is running.\n");
        else print(format_session_list(entries) + "\n");
        return {};
    }
    if (args.size() == 1 && args[0] == "--json") {
        using daw::core::Json;
        Json list = Json::array();
        for (const SessionEntry& e : entries) {
            Json item = Json::object();
            item.add("id", Json::unsigned_integer(e.id));
            item.add("name", Json::string(e.name));
            item.add("path", Json::string(e.path));
            item.add("origin", Json::string(e.origin));
            item.add("unsaved", Json::boolean(e.unsaved));
            item.add("tracks", Json::unsigned_integer(e.tracks));
            list.push(std::move(item));
        }
        print(daw::core::json_pretty(list, 2) + "\n");
        return {};
    }
    return std::unexpected(std::string(usage_text()));
}

CommandResult cmd_cancel(const Args& args) {
    daw::core::WaitClock& clock = daw::core::steady_wait_clock();
    std::optional<std::string> session;
    if (args.size() == 1) session = daw::core::lossy_utf8(args[0]);
    else if (!args.empty()) return std::unexpected(std::string(usage_text()));
    auto reply = send_to_chosen_window(session, kCancelRequest, clock);
    if (!reply) return std::unexpected(reply.error());
    print(reply->text == "cancelled" ? "Render cancelled\n" : "No render is running\n");
    return {};
}

}  // namespace orvo
