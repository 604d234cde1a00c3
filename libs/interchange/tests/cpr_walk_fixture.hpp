#pragma once
// Walks Cubase project bytes built by the tests, keeping the bytes the archive borrows.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "interchange/cpr_walk.hpp"
#include "testsupport/cpr_bytes.hpp"

namespace cpr_test {

struct Walked {
    Bytes bytes;
    std::unique_ptr<daw::interchange::CprImport> import;
    std::string error;
};

// An arrangement whose track list holds `entries` entries written by `write_entries`; `root_extra`
// writes after the list inside the root (a colour set).
inline Walked walk(std::uint32_t entries, const std::function<void(ObjectStream&)>& write_entries,
                   const std::function<void(ObjectStream&)>& root_extra = {}, bool wide = false,
                   const std::filesystem::path& folder = "/nonexistent") {
    ObjectStream s(wide);
    const Arrangement a = begin_arrangement(s, entries);
    write_entries(s);
    s.end(a.list);
    if (root_extra) root_extra(s);
    end_arrangement(s, a);
    Walked w{project_file(s), nullptr, {}};
    auto archive = daw::interchange::parse_cpr_container(w.bytes);
    if (!archive) {
        w.error = archive.error().message();
        return w;
    }
    w.import = std::make_unique<daw::interchange::CprImport>(daw::interchange::new_cpr_import(std::move(*archive), folder));
    if (auto read = daw::interchange::read_cpr_root(*w.import); !read) w.error = read.error().message();
    return w;
}

}  // namespace cpr_test
