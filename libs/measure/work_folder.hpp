#pragma once
// A private folder of the system's temporary folder (mkdtemp: a fresh name, mode 0700) for work
// files such as a mix that feeds an encoder: nobody else can place or read a file there, and a
// name in the shared folder is never guessed or reused. Its name is "{prefix}-{pid}-" and six
// random characters, so that the next one made with that prefix removes the folders (and what
// they hold) of this user's processes that were killed before they could; only a folder holding
// the mark every work folder is made with goes, never a user's that merely has such a name.
#include <filesystem>
#include <string_view>

#include "script/session.hpp"

namespace daw::measure {

script::AppResult<std::filesystem::path> make_work_folder(std::string_view prefix);

// Removes its folder with everything in it when it goes.
class WorkFolder {
public:
    explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace daw::measure
