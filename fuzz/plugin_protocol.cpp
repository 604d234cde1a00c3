// Any text from a peer must read as a protocol message or fail cleanly, and a message that reads
// must write back as a text that reads as the same message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugin/protocol.hpp"

namespace {

template <class Message, class Parse>
void check(std::string_view text, Parse&& parse) {
    auto message = parse(text);
    if (!message) return;
    auto written = daw::plugin::message_text(*message);
    if (!written) return;  // a path that is not text cannot be written: refused, not crashed
    auto again = parse(*written);
    if (!again) std::abort();
    auto rewritten = daw::plugin::message_text(*again);
    if (!rewritten || *rewritten != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check<daw::plugin::Request>(text, [](std::string_view t) { return daw::plugin::parse_request(t); });
    check<daw::plugin::Response>(text, [](std::string_view t) { return daw::plugin::parse_response(t); });
    return 0;
}
