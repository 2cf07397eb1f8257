// PNG exports of many entries at once: the files and the reports are those of the same exports one after
// the other, in their order, and one that raises raises when its turn comes without stopping the others.
#include "export/ParallelPng.h"
#include "common/Error.h"
#include "export/ExportPng.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

TEST(ParallelPng, GivesTheFilesAndReportsOfOneExportAfterTheOther) {
    std::vector<TexEntrySpec> entries;
    std::vector<PngJob> jobs;
    for (int i = 0; i < 24; ++i) {
        entries.push_back(i % 3 == 0   ? RgbaEntry("rgba" + std::to_string(i), 16, 8, 3)
                          : i % 3 == 1 ? DxtEntry("dxt" + std::to_string(i), 1, 8, 8, {32})
                                       : PalnEntry("paln" + std::to_string(i), 4, 4, 16));
    }
    TexOnDisk tex(LayoutOf(entries));
    const std::filesystem::path one = tex / "one";
    const std::filesystem::path many = tex / "many";
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(many);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        jobs.push_back(
            {KindOfTag(entries[i].tag), tex.Offset(i), "e" + std::to_string(i) + ".png", i % 2 == 0});
    }
    // A kind that is not the entry's own raises before anything is written.
    jobs[5].kind = TexKind::Rgba;

    RecordingReporter inTurn;
    std::vector<std::vector<std::filesystem::path>> writtenInTurn;
    for (const PngJob& job : jobs) {
        try {
            writtenInTurn.push_back(ExportToPng(tex.Stream(), inTurn, false, job.kind, job.offset,
                                                one / job.target, job.allLevels));
        } catch (const Error& e) {
            inTurn.events.push_back(std::string("raised ") + e.what());
            writtenInTurn.emplace_back();
        }
    }

    std::vector<PngJob> atOnce = jobs;
    for (PngJob& job : atOnce) {
        job.target = many / job.target;
    }
    RecordingReporter together;
    ParallelPngExport exports(tex.Path(), false, atOnce);
    for (std::size_t i = 0; i < atOnce.size(); ++i) {
        std::vector<std::filesystem::path> written;
        try {
            written = exports.Take(i, together);
        } catch (const Error& e) {
            together.events.push_back(std::string("raised ") + e.what());
        }
        ASSERT_EQ(written.size(), writtenInTurn[i].size()) << "job " << i;
        for (std::size_t k = 0; k < written.size(); ++k) {
            EXPECT_EQ(written[k].filename(), writtenInTurn[i][k].filename());
            EXPECT_EQ(ReadBytes(written[k]), ReadBytes(writtenInTurn[i][k])) << written[k];
        }
    }
    EXPECT_EQ(together.events, inTurn.events);
    EXPECT_NE(Joined(together.events).find("raised Not an RGBA texture!"), std::string::npos);
    EXPECT_TRUE(tex.Unchanged());
}

} // namespace
} // namespace quornel::test
