// Where a ZIP archive really ends, to tell bytes appended after it (libzip accepts and ignores up to about
// 64 KiB of them without saying so). Internal to archive/.
#pragma once

#include <cstdint>
#include <optional>

namespace quornel {

class FileStream;

// The offset just past the end-of-central-directory record and its comment, or nothing when the file holds
// no such record in its last 64 KiB. The record chosen is the last one whose central directory ends where
// it (or its ZIP64 locator) starts; failing that, the last one whose comment fits in the file. When given,
// commentHoldsRecord tells whether the chosen record's comment holds another record's signature, which
// the readers that take the file's last signature (Info-ZIP, Python) read instead.
std::optional<std::uint64_t> FindArchiveEnd(FileStream& file, bool* commentHoldsRecord = nullptr);

} // namespace quornel
