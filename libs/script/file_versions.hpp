#pragma once
// The project files this program read or saved, and what each held then. A save over one of them
// first checks that no other program has saved it since, so two programs on one project never
// replace each other's saves unseen. One record per program: a window, a script run and a command
// each read and save their project through one session at a time.
#include <filesystem>

#include "core/file_version.hpp"

namespace daw::script {

// Notes what `file` held when this program read or saved it (links and dot components resolved).
void note_project_file(const std::filesystem::path& file, const core::FileVersion& version);
// Whether `file` held other bytes, `found`, than this program read or saved there: another program
// saved it since. A file this program never read is no one else's save to keep.
bool saved_since_read(const std::filesystem::path& file, const core::FileVersion& found);
// The same for what `file` holds now; a file gone, or one that cannot be read, is not saved over.
// Callers hold its lock.
bool project_file_saved_elsewhere(const std::filesystem::path& file);
// Takes what `file` holds now for what this program read there: the user chose the window's edits
// over another program's save, which the next save then replaces.
void keep_edits_over_file(const std::filesystem::path& file);

}  // namespace daw::script
