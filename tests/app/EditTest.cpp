// Editing in the user's own editor: Ctrl+E exports the entry as PNG into the temporary folder and opens it
// with the system's program; a scripted "editor" then saves the file, once right (imported: the TEX file
// changes, the indicator shows) and once with the wrong size (refused in the status line alone, nothing
// changed). Several entries are edited at once, and closing the TEX file ends the watching.
#include "WindowFixture.h"

#include "app/EditSessions.h"
#include "codecs/Png.h"
#include "support/ConversionTestSupport.h"
#include "support/TempDir.h"

#include <QUrl>

using namespace quornel;
using namespace quornel::test;

namespace {

RgbaPicture Plain(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    RgbaPicture picture;
    picture.width = w;
    picture.height = h;
    picture.rgba.assign(std::size_t{w} * h * 4, value);
    return picture;
}

// What an editor does on save: the whole file written again in place.
void EditorSaves(const std::filesystem::path& file, const RgbaPicture& picture) {
    WriteBytes(file, EncodePng(picture));
}

std::vector<std::filesystem::path> OpenedFiles(const ScriptedPrompts& prompts) {
    std::vector<std::filesystem::path> files;
    for (const PromptCall& c : prompts.calls) {
        if (c.type == PromptCall::Type::OpenLink) {
            files.push_back(ToPath(QUrl(c.text).toLocalFile()));
        }
    }
    return files;
}

void FocusRow(TfrmQuornel& form, int row) {
    form.lstTEX->setFocus();
    form.lstTEX->selectionModel()->setCurrentIndex(
        form.Model().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

class EditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savesAreImportedAndRefusalsChangeNothing();
    void severalEntriesAtOnceUntilTheTexCloses();
};

void EditTest::savesAreImportedAndRefusalsChangeNothing() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::filesystem::path tex = form.TexPathName;
    s.TakeBoxTexts();
    FocusRow(form, 0); // textures/wall\brick, RGBA 8x8
    QTest::keyClick(form.lstTEX, Qt::Key_E, Qt::ControlModifier);

    const auto opened = OpenedFiles(s.prompts);
    QCOMPARE(opened.size(), std::size_t{1});
    const std::filesystem::path file = opened.front();
    QCOMPARE(file.parent_path(), Utf8ToPath(form.SettingsFile->TempPath()) / "Edit");
    const RgbaPicture exported = DecodePng(ReadBytes(file));
    QCOMPARE(exported.width, 8u);
    QCOMPARE(exported.rgba, Slice(RgbaEntry("x", 8, 8).payload, 4, 8 * 8 * 4));
    QCOMPARE(form.Edits()->Count(), 1);
    QVERIFY(form.panNeedUpdate->isHidden());

    // A save of the right size goes into the entry.
    const auto before = ReadBytes(tex);
    EditorSaves(file, Plain(8, 8, 0x42));
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(tex) != before, 10000);
    const auto imported = ReadBytes(tex);
    QTRY_COMPARE(form.StatusText(2), QStringLiteral("PNG->RGBA: Done! (Import successful)"));
    QVERIFY(!form.panNeedUpdate->isHidden());

    // A save of another size is refused in the status line, without a box, and changes nothing.
    EditorSaves(file, Plain(3, 5, 0x10));
    QTRY_VERIFY_WITH_TIMEOUT(form.StatusText(2).startsWith(QStringLiteral("Error: ")), 10000);
    QCOMPARE(ReadBytes(tex), imported);
    QVERIFY(s.prompts.Boxes().empty());

    // The next good save is taken again.
    EditorSaves(file, Plain(8, 8, 0x43));
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(tex) != imported, 10000);
    QCOMPARE(s.prompts.unexpected, 0);
}

void EditTest::severalEntriesAtOnceUntilTheTexCloses() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::filesystem::path tex = form.TexPathName;
    FocusRow(form, 0);
    form.EditRow(0);
    form.EditRow(5); // door_oak, RGBA 4x4
    form.EditRow(4); // mystery: nothing to edit
    const auto opened = OpenedFiles(s.prompts);
    QCOMPARE(opened.size(), std::size_t{2});
    QVERIFY(opened[0] != opened[1]);
    QCOMPARE(form.Edits()->Count(), 2);

    const auto before = ReadBytes(tex);
    EditorSaves(opened[1], Plain(4, 4, 0x77));
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(tex) != before, 10000);

    // Closed, nothing is watched any more: a later save changes nothing.
    form.CloseTex();
    QCOMPARE(form.Edits()->Count(), 0);
    const auto closed = ReadBytes(tex);
    EditorSaves(opened[0], Plain(8, 8, 0x11));
    QTest::qWait(EditSessions::kSettleMs * 3);
    QCOMPARE(ReadBytes(tex), closed);
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(EditTest)
#include "EditTest.moc"
