// An export whose target is the open TEX file itself, by its own name or another: refused like a file that
// cannot be created, and the TEX file keeps every byte.
#include "export/Exporters.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quornel::test {
namespace {

using Exporter = std::function<void(FileStream&, Reporter&, std::uint32_t, const std::filesystem::path&)>;

struct SelfTargetRow {
    const char* name;
    Exporter run;
    std::size_t entry;          // which of the TEX file's entries
    bool raised;                // the DDS export raises a creation failure; the Targa exports report it
    std::string lastGoodStatus; // the status shown just before the refusal
};

void PrintTo(const SelfTargetRow& row, std::ostream* os) {
    *os << row.name;
}

class ExportTargetTest : public ::testing::TestWithParam<std::tuple<SelfTargetRow, bool>> {};

TEST_P(ExportTargetTest, OpenTexFileIsNeverTheTarget) {
    const auto& [row, otherName] = GetParam();
    TexOnDisk tex(
        LayoutOf({RgbaEntry("rgba", 2, 2), DxtEntry("dxt", 1, 4, 4, {8}), PalnEntry("pal", 2, 2, 2)}));
    std::filesystem::path target = tex.Path();
    if (otherName) {
        target = tex / "link.tex";
        std::error_code ec;
        std::filesystem::create_hard_link(tex.Path(), target, ec);
        if (ec) {
            GTEST_SKIP() << "no hard links here: " << ec.message();
        }
    }
    const std::string error = "Cannot create file \"" + DisplayName(target) + "\". It is the open TEX file.";
    RecordingReporter reporter;
    try {
        row.run(tex.Stream(), reporter, tex.Offset(row.entry), target);
        EXPECT_FALSE(row.raised) << "no error raised";
    } catch (const Error& e) {
        EXPECT_TRUE(row.raised) << e.what();
        EXPECT_EQ(e.what(), error);
    }
    EXPECT_TRUE(tex.Unchanged());
    const auto statuses = reporter.Statuses();
    ASSERT_FALSE(statuses.empty());
    if (row.raised) {
        EXPECT_EQ(statuses.back(), row.lastGoodStatus);
        EXPECT_TRUE(reporter.Errors().empty());
    } else {
        EXPECT_EQ(reporter.Errors(), (std::vector<std::string>{"Error: " + error}));
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(statuses[statuses.size() - 2], row.lastGoodStatus);
    }
    // The stream still reads the entry: a later export of it works.
    reporter.events.clear();
    row.run(tex.Stream(), reporter, tex.Offset(row.entry), tex / "out");
    EXPECT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExportTargetTest,
    ::testing::Combine(
        ::testing::Values(
            SelfTargetRow{
                "Dxt",
                [](FileStream& tex, Reporter& r, std::uint32_t offset, const std::filesystem::path& to) {
                    ExportDxtToDds(tex, r, DxtFormat::Dxt1, offset, to);
                },
                1, true, "DXT1->DDS: [2/3] Writing DDS Header..."},
            SelfTargetRow{"Rgba",
                          [](FileStream& tex, Reporter& r, std::uint32_t offset,
                             const std::filesystem::path& to) { ExportRgbaToTga(tex, r, false, offset, to); },
                          0, false, "RGBA->TGA: [4/4] Saving Targa 32bpp file..."},
            SelfTargetRow{"Paln",
                          [](FileStream& tex, Reporter& r, std::uint32_t offset,
                             const std::filesystem::path& to) { ExportPalnToTga(tex, r, true, offset, to); },
                          2, false, "PALN->TGA: [4/4] Saving TGA 32bpp (with 2 different colors)..."}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<SelfTargetRow, bool>>& item) {
        return std::string(std::get<0>(item.param).name) + (std::get<1>(item.param) ? "ByAnotherName" : "");
    });

} // namespace
} // namespace quornel::test
