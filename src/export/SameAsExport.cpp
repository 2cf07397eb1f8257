#include "export/SameAsExport.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/ExportPng.h"

#include <system_error>

namespace quornel {

namespace fs = std::filesystem;

namespace {

// Records that an exporter reported a failure, shows nothing.
class QuietReporter : public NullReporter {
public:
    void ShowError(const std::string&) override { failed = true; }
    bool failed = false;
};

} // namespace

bool SameAsExport(FileStream& tex, bool xbox, const ExportItem& item, const fs::path& file,
                  const fs::path& scratchFolder) {
    std::error_code ec;
    const auto fileSize = fs::file_size(file, ec);
    if (ec || item.kind == TexKind::Unknown) {
        return false;
    }
    const bool png = IsPngTarget(file);
    const fs::path scratch = scratchFolder / (png ? "entry.png" : "entry" + ExportExtension(item.kind));
    QuietReporter quiet;
    try {
        if (png) {
            ExportToPng(tex, quiet, xbox, item.kind, item.offset, scratch);
        } else {
            ExportEntry(tex, quiet, xbox, item, scratch);
        }
    } catch (const Error&) {
        return false;
    }
    bool same = false;
    if (!quiet.failed && fs::file_size(scratch, ec) == fileSize && !ec) {
        try {
            same = ReadWholeFile(scratch) == ReadWholeFile(file);
        } catch (const Error&) {
            same = false;
        }
    }
    fs::remove(scratch, ec);
    return same;
}

} // namespace quornel
