// Hostile containers: an entry of each kind lying over the file header or the offset table, by its header or
// by its data. Export and import of it are refused with the damage named, before anything is created or
// written: no export file appears and the TEX file stays byte for byte as it was.
#include "common/Error.h"
#include "export/Exporters.h"
#include "import/Importers.h"
#include "support/CaseName.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace quornel::test {
namespace {

namespace fs = std::filesystem;

// The builder's first entry, and where the payload of one named "r" starts.
constexpr std::uint32_t kEntry = kBuilderFirstEntryPos;
constexpr std::uint32_t kPayload = kEntry + 36 + 2;
// Where an entry is put inside the table: its header, name and payload all lie there.
constexpr std::uint32_t kInTable = 8000;

struct DamageCase {
    const char* name;
    TexEntrySpec entry;
    std::function<void(TexLayout&)> damage;
    std::uint32_t offset;
    std::string error;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// The entry at 12 over the header's last field (Signature2 = 4 is its Size), the table moved away.
std::function<void(TexLayout&)> OverHeader(TexEntrySpec e) {
    return [e](TexLayout& l) mutable {
        l.MoveTable(20000);
        e.size = 4;
        l.Overwrite(12, EntryBytes(e));
        l.PatchSlot(0, 12);
    };
}

std::function<void(TexLayout&)> InTable(TexEntrySpec e) {
    return [e](TexLayout& l) {
        l.Overwrite(kInTable, EntryBytes(e));
        l.PatchSlot(0, kInTable);
    };
}

std::function<void(TexLayout&)> TableAt(std::uint32_t pos) {
    return [pos](TexLayout& l) { l.MoveTable(pos); };
}

const std::string kHeaderText = "The entry at offset 12 lies over the header of the TEX file.";
const std::string kTableText = "The entry at offset 8000 lies over the offset table of the TEX file.";
const std::string kDataText = "The data of \"r\" lies over the offset table of the TEX file.";

std::vector<DamageCase> Cases() {
    const TexEntrySpec rgba = RgbaEntry("r", 2, 2);
    const TexEntrySpec dxt = DxtEntry("r", 1, 8, 8, {32});
    const TexEntrySpec paln = PalnEntry("r", 2, 2, 2);
    return {
        {"RGBA entry over the file header", rgba, OverHeader(rgba), 12, kHeaderText},
        {"DXT entry over the file header", dxt, OverHeader(dxt), 12, kHeaderText},
        {"PALN entry over the file header", paln, OverHeader(paln), 12, kHeaderText},
        {"RGBA entry inside the table", rgba, InTable(rgba), kInTable, kTableText},
        {"DXT entry inside the table", dxt, InTable(dxt), kInTable, kTableText},
        {"PALN entry inside the table", paln, InTable(paln), kInTable, kTableText},
        {"RGBA level 1 running into the table", RgbaEntry("r", 4, 4), TableAt(kPayload + 4 + 20), kEntry,
         kDataText},
        {"RGBA mipmap running into the table", RgbaEntry("r", 4, 4, 3), TableAt(kPayload + 4 + 64 + 6),
         kEntry, kDataText},
        {"DXT level 1 running into the table", dxt, TableAt(kPayload + 4 + 6), kEntry, kDataText},
        {"DXT mipmap running into the table", DxtEntry("r", 1, 8, 8, {32, 8}), TableAt(kPayload + 36 + 5),
         kEntry, kDataText},
        {"PALN indices running into the table", PalnEntry("r", 128, 128, 256), TableAt(kPayload + 4 + 100),
         kEntry, kDataText},
        {"PALN palette running into the table", PalnEntry("r", 4, 4, 4), TableAt(kPayload + 4 + 16 + 4 + 9),
         kEntry, kDataText},
    };
}

// A picture of the entry's size with colours many enough for its palette: colour n is pixel n modulo count.
std::vector<std::uint8_t> Picture(const TexEntrySpec& e, std::uint32_t colours) {
    std::vector<TColorRGBA> pixels(std::size_t{e.width} * e.height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto n = static_cast<std::uint8_t>(i % colours);
        pixels[i] = {n, static_cast<std::uint8_t>(255 - n), 7, 255};
    }
    return TgaBytes(e.width, e.height, pixels);
}

std::vector<std::uint8_t> MatchingDds(const TexEntrySpec& e) {
    std::vector<std::uint32_t> sizes;
    for (std::size_t pos = 0; pos < e.payload.size(); pos += 4 + sizes.back()) {
        sizes.push_back(LoadU32(e.payload.data() + pos));
    }
    const std::size_t total = std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
    return DdsBytes(MakeDxtDdsHeader(DxtFormat::Dxt1, e.width, e.height, sizes.front(), e.mipCount),
                    PatternBytes(total, 99));
}

// What went wrong: the text raised, else the first one reported (without "Error: "), else "".
template <typename F>
std::string FailureOf(RecordingReporter& reporter, F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    const auto errors = reporter.Errors();
    return errors.empty() ? "" : errors.front().substr(std::string("Error: ").size());
}

class DamagedPayload : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPayload, ExportAndImportAreRefusedAndChangeNothing) {
    const DamageCase& c = GetParam();
    TexBuilder b;
    b.Add(c.entry);
    TexLayout layout = b.Build();
    c.damage(layout);
    TexOnDisk tex(layout);
    const TexKind kind = KindOfTag(c.entry.tag);

    const fs::path target = tex / (kind == TexKind::Dxt1 ? "out.dds" : "out.tga");
    RecordingReporter exportReport;
    EXPECT_EQ(FailureOf(exportReport,
                        [&] {
                            switch (kind) {
                            case TexKind::Rgba:
                                ExportRgbaToTga(tex.Stream(), exportReport, false, c.offset, target);
                                break;
                            case TexKind::Dxt1:
                                ExportDxtToDds(tex.Stream(), exportReport, DxtFormat::Dxt1, c.offset, target);
                                break;
                            default:
                                ExportPalnToTga(tex.Stream(), exportReport, false, c.offset, target);
                                break;
                            }
                        }),
              c.error)
        << Joined(exportReport.events);
    EXPECT_FALSE(fs::exists(target)) << "export created its file";

    const fs::path input = tex / (kind == TexKind::Dxt1 ? "in.dds" : "in.tga");
    const std::uint32_t colours =
        kind == TexKind::Paln ? LoadU32(&c.entry.payload[4 + c.entry.width * c.entry.height]) : 256;
    WriteBytes(input, kind == TexKind::Dxt1 ? MatchingDds(c.entry) : Picture(c.entry, colours));
    RecordingReporter importReport;
    EXPECT_EQ(FailureOf(importReport,
                        [&] {
                            switch (kind) {
                            case TexKind::Rgba:
                                ImportTgaToRgba(tex.Stream(), importReport, false, c.offset, input);
                                break;
                            case TexKind::Dxt1:
                                ImportDdsToDxt(tex.Stream(), importReport, DxtFormat::Dxt1, c.offset, input);
                                break;
                            default:
                                ImportTgaToPaln(tex.Stream(), importReport, false, c.offset, input);
                                break;
                            }
                        }),
              c.error)
        << Joined(importReport.events);
    EXPECT_TRUE(tex.Unchanged()) << "import wrote into the TEX file";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPayload, ::testing::ValuesIn(Cases()), NamedBy<&DamageCase::name>());

} // namespace
} // namespace quornel::test
