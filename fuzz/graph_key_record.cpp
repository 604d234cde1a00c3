// Any bytes as the record of content keys must read without a crash or hang, whole or not at all;
// the bytes are also read as a record's lines with their sum put after them, so that the lines
// themselves are tried, and what a record reads as must be written and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/siphash.hpp"
#include "graph/key_record.hpp"

namespace graph = daw::graph;

namespace {

void check_round_trip(const std::unordered_map<std::string, graph::FileStamp>& files) {
    const auto again = graph::parse_key_record(graph::key_record_text(files));
    if (!again || again->size() != files.size()) std::abort();
    for (const auto& [path, stamp] : files) {
        const auto found = again->find(path);
        if (found == again->end() || !found->second.same_file_state(stamp) ||
            found->second.content_key != stamp.content_key || found->second.taken != stamp.taken)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto read = graph::parse_key_record(bytes)) check_round_trip(*read);
    const std::string body = "orvo content keys 1\n" + std::string(bytes);
    daw::core::SipHasher hasher;
    hasher.text(body);
    if (auto read = graph::parse_key_record(body + fmt::format("sum {:016x}\n", hasher.finish()))) check_round_trip(*read);
    return 0;
}
