// What an export walk says of an entry it leaves out, for the console's note and the window's summary.
#pragma once

#include <string>

namespace quornel {

struct CatalogueRow;

// "Skipped "mystery" at offset 1234: its kind "XXXX" cannot be exported."
std::string SkippedExportText(const CatalogueRow& row);

} // namespace quornel
