// Level 1 of a large RGBA entry is swizzled in squares as it is written; the result must be the swizzle of
// the whole level, for squares, wide and tall levels and sizes that are no power of two.
#include "codecs/XboxSwizzle.h"
#include "import/Importers.h"

#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace quornel;
using namespace quornel::test;

namespace {

struct LargeCase {
    std::uint16_t width;
    std::uint16_t height;
    const char* why;
};

// GoogleTest finds this overload by argument lookup and prints the reason; without it a failing
// case would be shown as raw bytes.
void PrintTo(const LargeCase& r, std::ostream* os) {
    *os << r.why;
}

class ImportRgbaXboxLarge : public ::testing::TestWithParam<LargeCase> {};

TEST_P(ImportRgbaXboxLarge, LevelOneIsTheSwizzleOfTheWholePicture) {
    const auto [w, h, why] = GetParam();
    TexOnDisk tex(LayoutOf({RgbaEntry("big", w, h, 1)}));
    // The seed packs both 16-bit sizes into 32 bits, so each size has its own repeatable picture:
    // 512 x 512 gives 33554432 + 512 = 33554944.
    std::mt19937 gen(w * 65536u + h);
    std::vector<TColorRGBA> picture(std::size_t{w} * h);
    for (auto& p : picture) {
        const auto v = gen();
        p = TColorRGBA{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    }
    WriteBytes(tex / "in.tga", TgaBytes(w, h, picture, 0x28));
    RecordingReporter reporter;
    ImportTgaToRgba(tex.Stream(), reporter, true, tex.Offset(), tex / "in.tga");
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);

    const auto linear = LevelBytes(picture);
    std::vector<std::uint8_t> expected(linear.size());
    // The expected bytes come from one call over the full level at 4 bytes per texel, so any seam
    // between separately written squares shows up as a difference.
    SwizzleLevel(linear, expected, w, h, 4, false);
    // The 4 bytes skipped are the level's size field, which stands before its texels in the
    // payload.
    const auto stored = Slice(tex.Bytes(), PayloadPos(tex.Offset(), "big") + 4, linear.size());
    // Comparing to a plain bool keeps the failure message to the case's reason instead of listing
    // texel bytes.
    EXPECT_TRUE(stored == expected) << why;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImportRgbaXboxLarge,
                         ::testing::Values(LargeCase{512, 512, "a square of several blocks"},
                                           LargeCase{1024, 256, "a wide level of whole blocks"},
                                           LargeCase{256, 1024, "a tall level of whole blocks"},
                                           LargeCase{600, 300, "no power of two either way"},
                                           LargeCase{257, 700, "one texel past a block, tall"},
                                           LargeCase{1000, 3, "thin and wide"}),
                         [](const auto& item) {
                             // Names such as 600x300 must be unique within the suite, so a second
                             // case of the same size would need a longer name.
                             return std::to_string(item.param.width) + "x" +
                                    std::to_string(item.param.height);
                         });

} // namespace
