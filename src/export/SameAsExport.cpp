#include "export/SameAsExport.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/ExportPng.h"
#include "export/Exporters.h"

#include <vector>

namespace quornel {

namespace {

// Records that an exporter reported a failure, shows nothing.
class QuietReporter : public NullReporter {
public:
    void ShowError(const std::string&) override { failed = true; }
    bool failed = false;
};

} // namespace

bool SameAsExport(FileStream& tex, bool xbox, const ExportItem& item, const std::filesystem::path& file) {
    if (item.kind == TexKind::Unknown) {
        return false;
    }
    std::vector<std::uint8_t> exported;
    std::vector<std::uint8_t> onDisk;
    QuietReporter quiet;
    try {
        onDisk = ReadWholeFile(file);
        if (IsPngTarget(file)) {
            ExportToPng(tex, quiet, xbox, item.kind, item.offset, exported);
        } else if (item.kind == TexKind::Rgba) {
            ExportRgbaToTga(tex, quiet, xbox, item.offset, exported);
        } else if (item.kind == TexKind::Paln) {
            ExportPalnToTga(tex, quiet, xbox, item.offset, exported);
        } else {
            ExportDxtToDds(tex, quiet, item.kind == TexKind::Dxt1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3,
                           item.offset, exported);
        }
    } catch (const Error&) {
        return false;
    }
    return !quiet.failed && exported == onDisk;
}

} // namespace quornel
