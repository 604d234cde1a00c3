#pragma once
// The Zip reader only says that a damaged archive is "inconsistent"; this check of the archive's
// own records says where: the end record, the central directory it points to, and each entry's
// local header and packed bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace daw::interchange {

// Up to `count` bytes from `offset`; fewer only at the end of the file.
using ReadArchiveBytes = std::function<std::string(std::uint64_t offset, std::size_t count)>;

// What is wrong with the layout of an archive of `size` bytes, or nothing when the records agree
// or the file is no archive this check can follow (no end record, or Zip64 records: the Zip
// reader judges those itself).
std::optional<std::string> zip_layout_fault(std::uint64_t size, const ReadArchiveBytes& read);

}  // namespace daw::interchange
