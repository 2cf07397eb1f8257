// Entries near the 4 GiB mark: an entry offset just below 2^32 whose header, name and payload run on past it,
// in a sparse TEX file. Every position must be taken as 64 bits: a position cut to 32 bits would read the
// offset table as texels and write imports over the start of the file.
#include "codecs/XboxSwizzle.h"
#include "export/ExportCommand.h"
#include "export/Exporters.h"
#include "import/ImportCommand.h"
#include "import/Importers.h"
#include "support/ConversionTestSupport.h"
#include "tex/Catalogue.h"

#include <gtest/gtest.h>

#include <functional>

namespace quornel::test {
namespace {

// The header straddles 2^32: Height, Width and MipCount lie above it.
constexpr std::uint32_t kEntryOffset = 0xFFFFFFF0u;
constexpr std::size_t kTrailer = 16;

// Header, offset table and the entry's slot; zeros up to kEntryOffset (a hole, on file systems that have
// them); then the entry and a few trailing bytes.
class SparseTex {
public:
    explicit SparseTex(const TexEntrySpec& entry) : path_(dir_ / "big.tex") {
        const TexLayout one = LayoutOf({entry}, PatternBytes(kTrailer, 200));
        tail_.assign(one.bytes.begin() + kBuilderFirstEntryPos, one.bytes.end());
        std::vector<std::uint8_t> head(one.bytes.begin(), one.bytes.begin() + kBuilderFirstEntryPos);
        StoreU32(head.data() + kBuilderTablePos, kEntryOffset);
        head_ = head;
        WriteBytes(path_, head_);
        std::error_code ec;
        std::filesystem::resize_file(path_, kEntryOffset, ec);
        if (ec) {
            return;
        }
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail_.data()), static_cast<std::streamsize>(tail_.size()));
        out.close();
        made_ = out.good() && std::filesystem::file_size(path_, ec) == kEntryOffset + tail_.size();
    }

    bool Made() const { return made_; }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    const std::vector<std::uint8_t>& OriginalTail() const { return tail_; }

    // The bytes from kEntryOffset to the end, and the header with the table, as they are now.
    std::vector<std::uint8_t> Tail() const { return ReadAt(kEntryOffset, tail_.size()); }
    bool HeadUnchanged() const { return ReadAt(0, head_.size()) == head_; }

private:
    std::vector<std::uint8_t> ReadAt(std::uint64_t pos, std::size_t count) const {
        FileStream in(path_, FileStream::Mode::Read);
        in.Seek(pos);
        std::vector<std::uint8_t> bytes(count);
        in.ReadExact(std::span<std::uint8_t>(bytes));
        return bytes;
    }

    TempDir dir_;
    std::filesystem::path path_;
    std::vector<std::uint8_t> head_;
    std::vector<std::uint8_t> tail_;
    bool made_ = false;
};

// Where level 1's data starts in the tail: behind the header, the name with its NUL and the first LevelSize.
std::size_t DataInTail(const std::string& name) {
    return kTexEntryHeaderSize + name.size() + 1 + 4;
}

std::vector<TColorRGBA> Colours(std::size_t count, std::uint8_t seed) {
    std::vector<TColorRGBA> out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint8_t>(seed + 37 * i);
        out.push_back({v, static_cast<std::uint8_t>(v ^ 0x5A), static_cast<std::uint8_t>(255 - v),
                       static_cast<std::uint8_t>(100 + i)});
    }
    return out;
}

struct KindRow {
    const char* name;
    std::function<TexEntrySpec()> entry;
    bool xbox;
    // A file of new content for the entry, and the tail that importing it must leave.
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& tail,
                                            std::vector<std::uint8_t>& expected)>
        replacement;
};

void PrintTo(const KindRow& row, std::ostream* os) {
    *os << row.name;
}

class LargeOffsetTest : public ::testing::TestWithParam<KindRow> {};

TEST_P(LargeOffsetTest, ListedExportedAndImportedInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "a file with a 4 GiB hole is written in full on this system";
#else
    const KindRow& row = GetParam();
    const TexEntrySpec entry = row.entry();
    SparseTex tex(entry);
    std::error_code ec;
    if (!tex.Made() ||
        std::filesystem::space(tex.Path().parent_path(), ec).available < (std::uint64_t{1} << 30)) {
        GTEST_SKIP() << "no room for a sparse 4 GiB file here";
    }
    FileStream stream(tex.Path(), FileStream::Mode::ReadWrite);
    RecordingReporter reporter;

    const Catalogue catalogue = ReadCatalogue(stream, {}, reporter);
    ASSERT_EQ(catalogue.rows.size(), 1u);
    const CatalogueRow& listed = catalogue.rows.front();
    EXPECT_EQ(listed.OffsetText(), "4294967280");
    EXPECT_EQ(listed.type, ReverseText(entry.tag));
    EXPECT_EQ(listed.width, entry.width);
    EXPECT_EQ(listed.height, entry.height);

    // Export, then import a different picture, then the exported file again: the entry comes back.
    const ExportItem item{listed.offset, listed.name, listed.kind};
    const auto exported = tex / SuggestedFileName(item);
    ASSERT_TRUE(ExportEntry(stream, reporter, row.xbox, item, exported));
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);

    std::vector<std::uint8_t> expected;
    const auto replacement = tex / ("new" + ExportExtension(item.kind));
    WriteBytes(replacement, row.replacement(tex.OriginalTail(), expected));
    ASSERT_TRUE(ImportEntry(stream, reporter, row.xbox, item.kind, item.offset, replacement));
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    EXPECT_EQ(tex.Tail(), expected);
    EXPECT_TRUE(tex.HeadUnchanged());

    ASSERT_TRUE(ImportEntry(stream, reporter, row.xbox, item.kind, item.offset, exported));
    ASSERT_TRUE(reporter.Errors().empty()) << Joined(reporter.events);
    EXPECT_EQ(tex.Tail(), tex.OriginalTail());
    EXPECT_TRUE(tex.HeadUnchanged());
#endif
}

// A 3 x 2 RGBA entry without mipmaps; the new picture's texels replace level 1 as they are.
std::vector<std::uint8_t> NewRgba(const std::vector<std::uint8_t>& tail, std::vector<std::uint8_t>& expected,
                                  bool xbox) {
    const auto picture = Colours(6, 9);
    auto texels = LevelBytes(picture);
    if (xbox) {
        std::vector<std::uint8_t> swizzled(texels.size());
        SwizzleLevel(texels, swizzled, 3, 2, 4, false);
        texels = swizzled;
    }
    expected = tail;
    std::copy(texels.begin(), texels.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(DataInTail("rgba")));
    return TgaBytes(3, 2, picture);
}

// A DXT1 entry of two levels; the DDS file's level bytes replace them, size fields kept.
std::vector<std::uint8_t> NewDxt(const std::vector<std::uint8_t>& tail, std::vector<std::uint8_t>& expected) {
    const auto data = PatternBytes(12, 77);
    expected = tail;
    const std::size_t level1 = DataInTail("dxt");
    std::copy(data.begin(), data.begin() + 8, expected.begin() + static_cast<std::ptrdiff_t>(level1));
    std::copy(data.begin() + 8, data.end(), expected.begin() + static_cast<std::ptrdiff_t>(level1 + 8 + 4));
    return DdsBytes(MakeDxtDdsHeader(DxtFormat::Dxt1, 4, 4, 8, 2), data);
}

// A 3 x 2 PALN entry of three colours. The new picture's bottom row is A B C and its top row C B A: a
// bottom-left file meets A, B, C in that order, so they become palette entries 0, 1, 2.
std::vector<std::uint8_t> NewPaln(const std::vector<std::uint8_t>& tail, std::vector<std::uint8_t>& expected,
                                  bool xbox) {
    const auto abc = Colours(3, 150);
    const std::vector<TColorRGBA> picture = {abc[2], abc[1], abc[0], abc[0], abc[1], abc[2]};
    std::vector<std::uint8_t> indices = {2, 1, 0, 0, 1, 2};
    if (xbox) {
        std::vector<std::uint8_t> swizzled(indices.size());
        SwizzleLevel(indices, swizzled, 3, 2, 1, false);
        indices = swizzled;
    }
    expected = tail;
    const std::size_t at = DataInTail("pal");
    std::copy(indices.begin(), indices.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    const auto palette = LevelBytes(abc);
    std::copy(palette.begin(), palette.end(), expected.begin() + static_cast<std::ptrdiff_t>(at + 6 + 4));
    return TgaBytes(3, 2, picture);
}

TexEntrySpec Dxt() {
    return DxtEntry("dxt", 1, 4, 4, {8, 4});
}

// A 3 x 2 PALN entry whose colours are numbered as a bottom-left Targa meets them (bottom row 0 1 2, top row
// 2 1 0), so that its exported picture imports back to the same bytes; stored swizzled for the Xbox.
TexEntrySpec Paln(bool xbox) {
    std::vector<std::uint8_t> indices = {2, 1, 0, 0, 1, 2};
    if (xbox) {
        std::vector<std::uint8_t> swizzled(indices.size());
        SwizzleLevel(indices, swizzled, 3, 2, 1, false);
        indices = swizzled;
    }
    TexEntrySpec e;
    e.tag = kTagPaln;
    e.name = "pal";
    e.width = 3;
    e.height = 2;
    e.payload = PalnPayload(indices, LevelBytes(Colours(3, 40)));
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LargeOffsetTest,
    ::testing::Values(
        KindRow{"Rgba", [] { return RgbaEntry("rgba", 3, 2); }, false,
                [](const auto& tail, auto& expected) { return NewRgba(tail, expected, false); }},
        KindRow{"RgbaXbox", [] { return RgbaEntry("rgba", 3, 2); }, true,
                [](const auto& tail, auto& expected) { return NewRgba(tail, expected, true); }},
        KindRow{"Dxt1", Dxt, false, NewDxt},
        KindRow{"Paln", [] { return Paln(false); }, false,
                [](const auto& tail, auto& expected) { return NewPaln(tail, expected, false); }},
        KindRow{"PalnXbox", [] { return Paln(true); }, true,
                [](const auto& tail, auto& expected) { return NewPaln(tail, expected, true); }}),
    [](const ::testing::TestParamInfo<KindRow>& item) { return std::string(item.param.name); });

} // namespace
} // namespace quornel::test
