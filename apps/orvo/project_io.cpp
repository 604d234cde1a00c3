#include "orvo/project_io.hpp"

#include "core/atomic_file.hpp"
#include "core/utf8.hpp"
#include "model/project_file.hpp"

#include <atomic>
#include <fmt/format.h>
#include <unistd.h>

namespace orvo {

using daw::model::ProjectModelError;

daw::model::Result<daw::model::Project> load_project_file(const std::filesystem::path& path) {
    auto text = daw::core::read_file(path);
    if (!text) {
        std::error_code ec(text.error().error_number, std::generic_category());
        return std::unexpected(ProjectModelError::io(ec));
    }
    if (!daw::core::is_valid_utf8(*text))
        return std::unexpected(ProjectModelError::io(std::make_error_code(std::errc::illegal_byte_sequence),
                                                     "stream did not contain valid UTF-8"));
    return daw::model::read_project_file(*text);
}

daw::model::Result<void> save_project_to(const daw::model::Project& project, const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    auto text = daw::model::write_project_file(project);
    if (!text) return std::unexpected(text.error());
    std::filesystem::path temp = path;
    temp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
    auto io = [](const daw::core::FileError& e) {
        return std::unexpected(ProjectModelError::io(std::error_code(e.error_number, std::generic_category())));
    };
    auto file = daw::core::AtomicFile::create_exact(path, temp);
    if (!file) return io(file.error());
    if (auto w = file->write(*text); !w) return io(w.error());
    if (auto c = file->commit(daw::core::Replace::Allow); !c) return io(c.error());
    return {};
}

}  // namespace orvo
