#include "measure/work_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "script/errors.hpp"

namespace daw::measure {

namespace fs = std::filesystem;

script::AppResult<fs::path> make_work_folder(std::string_view prefix) {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(script::io_error(ec));
    std::string pattern = (temp / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(script::io_error(temp, std::error_code(errno, std::generic_category())));
    return fs::path(pattern);
}

}  // namespace daw::measure
