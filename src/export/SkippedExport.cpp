/*
 * Joins the row's name, offset text and type, as they stand, into one sentence.
 */
#include "export/SkippedExport.h"

#include "tex/Catalogue.h"

namespace quornel {

std::string SkippedExportText(const CatalogueRow& row) {
    return "Skipped \"" + row.name + "\" at offset " + row.OffsetText() + ": its kind \"" + row.type +
           "\" cannot be exported.";
}

} // namespace quornel
