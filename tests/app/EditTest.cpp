// Editing in the user's own editor: Ctrl+E exports the entry as PNG into the temporary folder and opens it
// with the system's program; a scripted "editor" then saves the file, once right (imported: the TEX file
// changes, the indicator shows) and once with the wrong size (refused in the status line alone, nothing
// changed). Several entries are edited at once, and closing the TEX file ends the watching, keeping what the
// archive does not hold beside it. A pipe or a huge file in the picture's place is never read.
#include "WindowFixture.h"

#include "app/EditSessions.h"
#include "codecs/Png.h"
#include "support/ConversionTestSupport.h"
#include "support/TempDir.h"

#include <QLineEdit>
#include <QProcess>
#include <QUrl>

#include <fstream>
#include <sstream>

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

// The most memory this process has held (Linux's VmHWM), 0 where the system does not say.
std::uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream in(line.substr(6));
            std::uint64_t kib = 0;
            in >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

} // namespace

class EditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savesAreImportedAndRefusalsChangeNothing();
    void severalEntriesAtOnceUntilTheTexCloses();
    void whatTheArchiveDoesNotHoldIsKeptBesideIt_data();
    void whatTheArchiveDoesNotHoldIsKeptBesideIt();
    void aPipeOrAHugeFileInThePicturesPlaceIsNeverRead();
    void aSaveAfterTheWatchingEndedIsKeptWhenTheFolderIsEmptied();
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

void EditTest::whatTheArchiveDoesNotHoldIsKeptBesideIt_data() {
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("refusedLast");
    QTest::addColumn<bool>("pictureKept");
    QTest::newRow("imported, not updated") << false << false << true;
    QTest::newRow("imported and updated") << true << false << false;
    QTest::newRow("updated, then a save refused") << true << true << true;
}

void EditTest::whatTheArchiveDoesNotHoldIsKeptBesideIt() {
    QFETCH(bool, update);
    QFETCH(bool, refusedLast);
    QFETCH(bool, pictureKept);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::filesystem::path tex = form.TexPathName;
    const std::filesystem::path archive = ToPath(form.txtZipFile->text());
    form.EditRow(0);
    const std::filesystem::path file = OpenedFiles(s.prompts).front();
    const std::string name = PathToUtf8(file.filename());
    const auto before = ReadBytes(tex);
    EditorSaves(file, Plain(8, 8, 0x42));
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(tex) != before, 10000);
    // The editor's own working file beside the picture.
    WriteText(file.parent_path() / "layers.xcf", "layers");
    if (update) {
        form.butUpdate->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.panNeedUpdate->isHidden(), 10000);
    }
    if (refusedLast) {
        EditorSaves(file, Plain(3, 5, 0x10));
        QTRY_VERIFY_WITH_TIMEOUT(form.StatusText(2).startsWith(QStringLiteral("Error: ")), 10000);
    }
    const auto lastSave = ReadBytes(file);
    s.TakeBoxTexts();

    form.butReloadClick();
    const std::filesystem::path kept = archive.parent_path() / (PathToUtf8(archive.filename()) + ".edits");
    std::vector<std::string> expected = {"layers.xcf"};
    if (pictureKept) {
        expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(ReadBytes(kept / file.filename()), lastSave);
    }
    QCOMPARE(SortedNames(kept), expected);
    QCOMPARE(ReadText(kept / "layers.xcf"), std::string("layers"));
    const std::vector<QString> boxes = s.TakeBoxTexts();
    QCOMPARE(boxes.size(), std::size_t{1});
    QVERIFY2(boxes.front().contains(FromPath(kept)), qPrintable(boxes.front()));
    QCOMPARE(s.prompts.unexpected, 0);
}

void EditTest::aPipeOrAHugeFileInThePicturesPlaceIsNeverRead() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::filesystem::path tex = form.TexPathName;
    form.EditRow(0);
    const std::filesystem::path file = OpenedFiles(s.prompts).front();
    const auto before = ReadBytes(tex);

#ifndef _WIN32 // Windows has no named pipe in a folder
    // A pipe: opening it for reading would wait for a writer for good.
    std::filesystem::remove(file);
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {FromPath(file)}), 0);
    QTest::qWait(EditSessions::kSettleMs * 3);
    std::filesystem::remove(file);
#endif

    // A sparse file of 3 GiB: refused by its size, unread.
    const std::uint64_t peak = PeakResidentBytes();
    WriteBytes(file, {});
    std::filesystem::resize_file(file, std::uint64_t{3} << 30);
    QTRY_VERIFY_WITH_TIMEOUT(
        form.StatusText(2).contains(QStringLiteral("picture files up to 2 GiB are read.")), 10000);
    if (peak != 0) {
        QVERIFY2(PeakResidentBytes() - peak < (std::uint64_t{1} << 30), "the save was read into memory");
    }
    std::filesystem::remove(file);

    // The window still takes the next good save.
    EditorSaves(file, Plain(8, 8, 0x42));
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(tex) != before, 10000);
    QCOMPARE(s.prompts.unexpected, 0);
}

void EditTest::aSaveAfterTheWatchingEndedIsKeptWhenTheFolderIsEmptied() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    const std::filesystem::path archive = ToPath(form.txtZipFile->text());
    form.EditRow(0);
    const std::filesystem::path file = OpenedFiles(s.prompts).front();
    s.TakeBoxTexts();
    form.butReloadClick();
    QVERIFY(s.TakeBoxTexts().empty()); // the untouched export is nothing to keep

    // The editor, still open, saves; then Open ZIP or Exit empties the temporary folder.
    EditorSaves(file, Plain(8, 8, 0x42));
    const auto save = ReadBytes(file);
    form.ClearTemp();
    const std::filesystem::path kept = archive.parent_path() / (PathToUtf8(archive.filename()) + ".edits");
    QCOMPARE(SortedNames(kept), std::vector<std::string>{PathToUtf8(file.filename())});
    QCOMPARE(ReadBytes(kept / file.filename()), save);
    QCOMPARE(s.TakeBoxTexts().size(), std::size_t{1});
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(EditTest)
#include "EditTest.moc"
