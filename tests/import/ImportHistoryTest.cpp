// Undo and redo of imports: the entry's bytes go back and forth in place, a step whose entry changed some
// other way is refused without writing, new imports drop the undone steps, and the kept copies stay bounded.
#include "import/ImportHistory.h"

#include "common/Error.h"
#include "support/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace quornel::test {
namespace {

// An "import": the entry's first level texels overwritten with value.
void FakeImport(FileStream& tex, std::uint32_t offset, const std::string& name, std::uint8_t value) {
    // The 4 bytes skipped hold the level's stored size. The 16 bytes written are the whole first
    // level of a 2x2 RGBA entry, 2 * 2 * 4, so value has to differ from what is there for the
    // entry to count as changed.
    tex.Seek(PayloadPos(offset, name) + 4);
    const std::vector<std::uint8_t> texels(16, value);
    tex.Write(texels);
}

TEST(ImportHistory, UndoAndRedoInPlace) {
    TexOnDisk tex(
        LayoutOf({RgbaEntry("a", 2, 2, 2), DxtEntry("b", 1, 8, 8, {32, 8}), PalnEntry("c", 2, 2, 2)}));
    const auto original = tex.Bytes();
    const EntryExtent extent = ImportExtent(tex.Stream(), tex.Offset(0));
    EXPECT_EQ(extent.begin, tex.Offset(0));
    // After the 36 + 2 bytes common to all three entries, each level counts its 4-byte size and
    // its data: 4 + 16 for 2x2 and 4 + 4 for 1x1. The PALN sum below is 4 + 4 for the indices,
    // then 4 + 8 for the colour count and two colours.
    EXPECT_EQ(extent.size, 36u + 2 + 4 + 16 + 4 + 4);
    EXPECT_EQ(ImportExtent(tex.Stream(), tex.Offset(1)).size, 36u + 2 + 4 + 32 + 4 + 8);
    EXPECT_EQ(ImportExtent(tex.Stream(), tex.Offset(2)).size, 36u + 2 + 4 + 4 + 4 + 8);

    TempDir store;
    ImportHistory history(store / "undo", 1 << 20);
    auto pending = history.Begin(tex.Stream(), tex.Offset(0));
    // The refused commit leaves pending usable: the same object is committed again below, once the
    // entry really differs.
    EXPECT_FALSE(history.Commit(tex.Stream(), pending)) << "no change, no step";
    FakeImport(tex.Stream(), tex.Offset(0), "a", 0x11);
    ASSERT_TRUE(history.Commit(tex.Stream(), pending));
    const auto first = tex.Bytes();
    pending = history.Begin(tex.Stream(), tex.Offset(0));
    FakeImport(tex.Stream(), tex.Offset(0), "a", 0x22);
    ASSERT_TRUE(history.Commit(tex.Stream(), pending));
    const auto second = tex.Bytes();

    EXPECT_EQ(history.Undo(tex.Stream()), tex.Offset(0));
    EXPECT_EQ(tex.Bytes(), first);
    EXPECT_EQ(history.Undo(tex.Stream()), tex.Offset(0));
    EXPECT_EQ(tex.Bytes(), original);
    EXPECT_FALSE(history.CanUndo());
    EXPECT_THROW(history.Undo(tex.Stream()), Error);
    history.Redo(tex.Stream());
    history.Redo(tex.Stream());
    EXPECT_EQ(tex.Bytes(), second);
    EXPECT_FALSE(history.CanRedo());

    // A new import after an undo drops the step undone.
    history.Undo(tex.Stream());
    pending = history.Begin(tex.Stream(), tex.Offset(0));
    FakeImport(tex.Stream(), tex.Offset(0), "a", 0x33);
    history.Commit(tex.Stream(), pending);
    EXPECT_FALSE(history.CanRedo());
    // Two steps stood before the undo. The one still done stays, the undone one goes and the new
    // import adds one, which makes two again.
    EXPECT_EQ(history.Steps(), 2u);
    history.Clear();
    // is_empty reports an error for a missing path, so Clear has to remove the copies but leave
    // the folder.
    EXPECT_TRUE(std::filesystem::is_empty(store / "undo"));
}

TEST(ImportHistory, AnEntryChangedSinceIsLeftAlone) {
    TexOnDisk tex(LayoutOf({RgbaEntry("a", 2, 2)}));
    TempDir store;
    ImportHistory history(store / "undo", 1 << 20);
    const auto pending = history.Begin(tex.Stream(), tex.Offset(0));
    FakeImport(tex.Stream(), tex.Offset(0), "a", 0x11);
    history.Commit(tex.Stream(), pending);
    FakeImport(tex.Stream(), tex.Offset(0), "a", 0x44); // not through the history
    const auto changed = tex.Bytes();
    try {
        history.Undo(tex.Stream());
        FAIL() << "undo over another change";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The entry has changed since that import; nothing was changed.");
    }
    EXPECT_EQ(tex.Bytes(), changed);
    // A refused undo does not use up its step.
    EXPECT_TRUE(history.CanUndo());
}

TEST(ImportHistory, OldestStepsGoPastTheBound) {
    TexOnDisk tex(LayoutOf({RgbaEntry("a", 2, 2)}));
    const std::uint64_t size = ImportExtent(tex.Stream(), tex.Offset(0)).size;
    TempDir store;
    // Each step keeps two copies of the entry, from before and after the import, hence the factor
    // 2.
    ImportHistory history(store / "undo", 3 * 2 * size); // three steps
    for (std::uint8_t v = 1; v <= 5; ++v) {
        const auto pending = history.Begin(tex.Stream(), tex.Offset(0));
        FakeImport(tex.Stream(), tex.Offset(0), "a", v);
        history.Commit(tex.Stream(), pending);
    }
    EXPECT_EQ(history.Steps(), 3u);
    EXPECT_EQ(history.BytesKept(), 3 * 2 * size);
    int undone = 0;
    while (history.CanUndo()) {
        history.Undo(tex.Stream());
        ++undone;
    }
    EXPECT_EQ(undone, 3);
    tex.Stream().Seek(PayloadPos(tex.Offset(0), "a") + 4);
    // Of the imports 1 to 5 the steps for 3, 4 and 5 remain. Undoing the step for 3 brings back
    // the texels of 2, not the original ones.
    EXPECT_EQ(tex.Stream().ReadExact(16), std::vector<std::uint8_t>(16, 2)) << "back to the oldest step kept";
    // Three steps of two files each: undone steps keep their copies, which a redo would need.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store / "undo"), {}), 6);
}

} // namespace
} // namespace quornel::test
