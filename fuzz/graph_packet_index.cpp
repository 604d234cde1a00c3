// Any bytes as an index file of MP3 packets must read without a crash or hang, whole or not at
// all; the bytes are also read as an index's head and entries with the heading before and their
// sum after, so that the entries themselves are tried, and what an index reads as must be written
// and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/siphash.hpp"
#include "graph/packet_index.hpp"

namespace detail = daw::graph::detail;

namespace {

void check_round_trip(const detail::KeptPacketIndex& kept) {
    const auto again = detail::parse_packet_index(detail::packet_index_text(kept.path, kept.stamp, kept.index));
    if (!again || again->path != kept.path || !again->stamp.same_file_state(kept.stamp) || again->index != kept.index)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto read = detail::parse_packet_index(bytes)) check_round_trip(*read);
    const std::string body = "orvo packet index 1\n" + std::string(bytes);
    daw::core::SipHasher hasher;
    hasher.text(body);
    if (auto read = detail::parse_packet_index(body + fmt::format("sum {:016x}\n", hasher.finish()))) check_round_trip(*read);
    return 0;
}
