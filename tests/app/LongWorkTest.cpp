// Long walks in the window: a multi-export and a folder import repaint between entries, drop other input,
// and stop between two entries on Esc or Cancel, keeping what they completed.
#include "FlatPng.h"
#include "WindowFixture.h"

#include "import/ImportHistory.h"
#include "support/ConversionTestSupport.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QImage>

using namespace quornel;
using namespace quornel::test;

namespace {

namespace fs = std::filesystem;

enum class StopBy { Escape, CancelButton };

// Once the walk lets the window take events: what the user saw, a click elsewhere that must do nothing,
// then the stop.
struct StopDuringWork {
    bool cancelShown = false;
    bool ran = false;
};

void StopSoon(TfrmQuornel& form, StopBy how, StopDuringWork& seen) {
    QTimer::singleShot(0, &form, [&form, how, &seen] {
        seen.ran = true;
        seen.cancelShown = form.butCancelWork->isVisible();
        QTest::mouseClick(form.butOpen, Qt::LeftButton);
        QTest::keyClick(form.lstTEX, Qt::Key_O, Qt::ControlModifier);
        if (how == StopBy::Escape) {
            QTest::keyClick(form.lstTEX, Qt::Key_Escape);
        } else {
            QTest::mouseClick(form.butCancelWork, Qt::LeftButton);
        }
    });
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

Q_DECLARE_METATYPE(StopBy)

class LongWorkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stoppedMultiExportKeepsWhatItWrote_data();
    void stoppedMultiExportKeepsWhatItWrote();
    void stoppedFolderImportKeepsEachImportUndoable();
};

void LongWorkTest::stoppedMultiExportKeepsWhatItWrote_data() {
    QTest::addColumn<StopBy>("how");
    QTest::addColumn<bool>("png");
    QTest::newRow("Esc, native files") << StopBy::Escape << false;
    QTest::newRow("Cancel button, PNG") << StopBy::CancelButton << true;
}

void LongWorkTest::stoppedMultiExportKeepsWhatItWrote() {
    QFETCH(StopBy, how);
    QFETCH(bool, png);
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    form.chkExportPng->setChecked(png);
    s.TakeBoxTexts();
    QVERIFY(form.butCancelWork->isHidden());
    const fs::path folder = work / "out";
    fs::create_directories(folder);
    SelectRows(form, {0, 1, 2, 3});
    s.prompts.AnswerPath(Q(folder));
    StopDuringWork seen;
    StopSoon(form, how, seen);
    form.butExport->click();

    QVERIFY(seen.ran);
    QVERIFY(seen.cancelShown);
    QVERIFY(form.butCancelWork->isHidden());
    // The first entry was written whole; the click on Open ZIP and its key during the walk asked nothing.
    // PNG files are made on every core ahead of the walk: those finished by the stop stay and are counted.
    const std::vector<std::string> files = FilesIn(folder);
    QCOMPARE(form.StatusText(2), QStringLiteral("Multi-export: Stopped after 1 of 4 entries; %1 written.")
                                     .arg(files.size() == 1 ? QStringLiteral("1 file")
                                                            : QStringLiteral("%1 files").arg(files.size())));
    if (png) {
        QVERIFY(std::find(files.begin(), files.end(), "textures_wall_brick.png") != files.end());
        for (const std::string& name : files) {
            QVERIFY2(QImage(Q(folder / name)).format() != QImage::Format_Invalid, name.c_str());
        }
    } else {
        QCOMPARE(files, std::vector<std::string>({"textures_wall_brick.tga"}));
    }
    QCOMPARE(s.prompts.calls.size(), std::size_t{1});
    QCOMPARE(s.prompts.unexpected, 0);
    // The window takes input again once the walk ended.
    s.prompts.AnswerPath(std::nullopt);
    form.butOpen->click();
    QCOMPARE(LastDialog(s.prompts).type, PromptCall::Type::OpenFile);
}

void LongWorkTest::stoppedFolderImportKeepsEachImportUndoable() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    s.TakeBoxTexts();
    const auto before = ReadBytes(form.TexPathName);
    const fs::path folder = work / "pictures";
    fs::create_directories(folder);
    for (const char* name : {"door_oak.png", "floor_stone.png", "sky_paln.png"}) {
        const std::uint32_t side = name[0] == 'f' ? 8 : 4;
        WriteFlatPng(folder / name, side, side);
    }
    s.prompts.AnswerPath(Q(folder));
    StopDuringWork seen;
    StopSoon(form, StopBy::Escape, seen);
    form.butImportFolder->click();

    QVERIFY(seen.cancelShown);
    const std::vector<PromptCall> boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].text, QStringLiteral("Import folder: Stopped after 1 of 3 files: 1 imported, 0 "
                                           "unchanged, 0 refused, 0 without a matching entry."));
    QCOMPARE(boxes[0].lines.size(), 1);
    QVERIFY(boxes[0].lines[0].startsWith(QStringLiteral("door_oak.png: imported")));
    QVERIFY(!form.panNeedUpdate->isHidden());
    QCOMPARE(form.History()->Steps(), std::size_t{1});
    QVERIFY(ReadBytes(form.TexPathName) != before);
    form.lstTEX->setFocus();
    QTest::keyClick(form.lstTEX, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ReadBytes(form.TexPathName), before);
    QCOMPARE(s.prompts.unexpected, 0);
}

QUORNEL_WINDOW_TEST_MAIN(LongWorkTest)
#include "LongWorkTest.moc"
