/*
 * Turns a catalogue row into a JSON object and a JSON value into text.
 */
#include "cli/JsonRows.h"

namespace quornel::cli {

nlohmann::json JsonRow(const CatalogueRow& row) {
    return {{"offset", row.offset}, {"name", row.name},     {"type", row.type},
            {"size", row.size},     {"index", row.index},   {"description", row.Description()},
            {"width", row.width},   {"height", row.height}, {"mipCount", row.mipCount}};
}

std::string JsonText(const nlohmann::json& value) {
    // The false keeps UTF-8 characters as they are instead of escaping them.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace quornel::cli
