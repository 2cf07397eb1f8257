// The JSON form of catalogue rows, as list --json and find --json print them.
#pragma once

#include "tex/Catalogue.h"

#include <nlohmann/json.hpp>

#include <string>

namespace quornel::cli {

// {"offset", "name", "type", "size", "index", "description", "width", "height", "mipCount"}.
nlohmann::json JsonRow(const CatalogueRow& row);
// Indented by 2. Names are single-byte text of the game's code page: what is not UTF-8 is replaced instead
// of failing.
std::string JsonText(const nlohmann::json& value);

} // namespace quornel::cli
