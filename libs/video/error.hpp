#pragma once
// The error of every video operation.
#include <expected>
#include <functional>
#include <string_view>
#include <filesystem>
#include <string>

namespace daw::video {

struct VideoError {
    enum class Kind { Message, File, Cancelled, Io, Unsupported };
    Kind kind = Kind::Message;
    std::string text;             // Message and File: the message; Io: the system's text
    std::filesystem::path path;   // File only

    static VideoError message(std::string text) { return {Kind::Message, std::move(text), {}}; }
    static VideoError file(std::filesystem::path path, std::string text) {
        return {Kind::File, std::move(text), std::move(path)};
    }
    static VideoError cancelled() { return {Kind::Cancelled, {}, {}}; }
    static VideoError io(std::string text) { return {Kind::Io, std::move(text), {}}; }
    // An I/O failure of `what` on `path`, with the system's text for `error_number`.
    static VideoError io_errno(std::string_view what, const std::filesystem::path& path, int error_number);

    // The text shown to users.
    std::string message() const;
    bool operator==(const VideoError&) const = default;
};

// What a system without video support answers.
std::string video_not_supported_text();

template <class T> using VideoResult = std::expected<T, VideoError>;

// A progress callback: the fraction done from 0 to 1; false cancels.
using Progress = std::function<bool(double)>;

}  // namespace daw::video
