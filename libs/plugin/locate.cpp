#include "plugin/locate.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace daw::plugin {

namespace fs = std::filesystem;

namespace {

void sort_unique(std::vector<fs::path>& paths) {
    std::ranges::sort(paths);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

std::vector<fs::path> standard_folders(std::string_view home_name, std::string_view system_name) {
    std::vector<fs::path> folders;
    if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(fs::path(home) / home_name);
    folders.push_back(fs::path("/usr/lib") / system_name);
    folders.push_back(fs::path("/usr/local/lib") / system_name);
    return folders;
}

bool has_extension(const fs::path& path, std::string_view extension) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    return std::ranges::equal(ext, extension, [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

}  // namespace

std::vector<fs::path> clap_search_folders() {
    std::vector<fs::path> folders;
    if (const char* list = std::getenv("CLAP_PATH")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            if (!entry.empty()) folders.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (auto& f : standard_folders(".clap", "clap")) folders.push_back(std::move(f));
    sort_unique(folders);
    return folders;
}

std::vector<fs::path> vst3_search_folders() {
    auto folders = standard_folders(".vst3", "vst3");
    sort_unique(folders);
    return folders;
}

std::vector<fs::path> find_plugin_bundles(const std::vector<fs::path>& folders, std::string_view extension) {
    constexpr std::size_t kMaxDepth = 8;
    std::vector<fs::path> found;
    for (const auto& root : folders) {
        std::vector<std::pair<fs::path, std::size_t>> stack{{root, 0}};
        while (!stack.empty()) {
            auto [folder, depth] = std::move(stack.back());
            stack.pop_back();
            std::error_code ec;
            fs::directory_iterator it(folder, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                const fs::path& entry = it->path();
                if (has_extension(entry, extension)) {
                    found.push_back(entry);
                } else if (depth < kMaxDepth && it->is_directory(ec)) {
                    stack.emplace_back(entry, depth + 1);
                }
                ec.clear();
            }
        }
    }
    sort_unique(found);
    return found;
}

}  // namespace daw::plugin
