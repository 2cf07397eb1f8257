// Start-up and shutdown of the real window: the settings file's first run and upgrade, the state loaded
// into the controls, the temporary directory, the one-time warning, the ZIP component's report, and the
// confirmations of Exit and of a close request.
#include "WindowFixture.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

using namespace quornel;
using namespace quornel::test;

namespace {

// Starts the real window in a scratch program folder and checks it from outside, through the
// settings file, the recorded message boxes and the public controls. A test first writes the
// settings text, then queues the answers to the boxes it expects, then calls Start, because
// loading and the warning both happen inside that call. Afterwards it compares the boxes, the
// stored keys and the state of the form. Box texts are compared as whole strings, so a change of
// wording in the program has to be repeated here.
const QString kWarning = QStringLiteral(
    "Welcome to\nQuornel\n\nThis tool can modify .TEX files (inside .ZIP archives) from Vantorr engine based "
    "games.\nThat means (at least):\n- Ostravel\n- Morvanth\n- Tessaline\nYou should consider making a "
    "backup of "
    "those files.\n\nThis tool is provided with no guarantee.\nIt is in no way an official tool.\n\nDo you "
    "understand and accept that this tool might mess up your TEX files ?");

// Keeps the order in which IniKeys yields the pairs, because the first-run test compares the
// result with a list in a fixed order.
std::vector<std::string> KeyNames(const std::string& ini) {
    std::vector<std::string> names;
    for (const auto& [k, v] : IniKeys(ini)) {
        names.push_back(k);
    }
    return names;
}

// A full settings file without the named keys.
void WriteIniWithout(const ProgramFolder& program, const std::vector<std::string>& absent) {
    // The full file serves as the source: its pairs are read back, filtered, and written over it
    // under a fresh section header. Kept keys stay in their order with their values unchanged.
    program.WriteFullIni();
    std::string text = "[VSKEditor]\n";
    for (const auto& [k, v] : IniKeys(program.IniText())) {
        // The match is on the exact name. A name in the list that the file does not hold has no
        // effect.
        if (std::find(absent.begin(), absent.end(), k) == absent.end()) {
            text += k + "=" + v + "\n";
        }
    }
    WriteText(program.Ini(), text);
}

} // namespace

// Qt Test runs the private slots. Each test builds its own Session, so no settings or window state
// passes from one to the next.
class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row added here.
    void firstRunWritesEveryKeyInOrder_data();
    void firstRunWritesEveryKeyInOrder();
    void upgradeAddsOneKeyPerStart();
    void saveScriptAbsentChecksTheBoxAndStoresOne();
    void loadedStateReachesTheControls();
    void warningAnsweredNoEndsTheProgram();
    void warningClosedCountsAsAccepted();
    void emptyTempPathCreatesNothing();
    void tempDirectoryThatCannotBeMade();
    void refusedSettingsWriteSkipsTheRestButOpensTheWindow();
    void zipComponentReportsItsVersions();
    void closeRequestAnsweredNoKeepsEverything();
    void closeRequestAnsweredYesClosesAndEmptiesTemp();
    void exitWithTheIndicatorAsksAttention();
    void exitWithAnEmptyTempPathStillEnds();
    void entryCountHasNoSingular();
};

void StartupTest::firstRunWritesEveryKeyInOrder_data() {
    QTest::addColumn<QString>("before");
    // A null string, not merely an empty one, stands for "no file". The test asks isNull(), so an
    // empty literal here would create an empty settings file instead.
    QTest::newRow("no settings file") << QString();
    QTest::newRow("section without a key") << QStringLiteral("[VSKEditor]\n");
    QTest::newRow("other sections only") << QStringLiteral("[Other]\nKey=kept\n");
}

void StartupTest::firstRunWritesEveryKeyInOrder() {
    QFETCH(QString, before);
    Session s;
    if (!before.isNull()) {
        WriteText(s.program.Ini(), before.toStdString());
    }
    // Has to be queued before Start, since the warning opens while the window is still starting.
    s.prompts.AnswerBox(BoxAnswer::Yes);
    TfrmQuornel& form = s.Start(false);
    QVERIFY(!form.Terminated());
    const auto boxes = s.prompts.Boxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Confirmation);
    QCOMPARE(boxes[0].text, kWarning);

    const std::string ini = s.program.IniText();
    // Comparing the whole list checks three things at once: no key is missing, none is extra, and
    // the order is the one written on a first run.
    QCOMPARE(KeyNames(ini),
             std::vector<std::string>({"TEXPath", "ExportPath", "ImportPath", "TempPath", "SearchValue",
                                       "ShowOnlyRGBA", "ShowOnlyDXT1", "ShowOnlyDXT3", "ShowOnlyPALN",
                                       "SaveScript", "ReadWarning", "XboxMode"}));
    QCOMPARE(IniValue(ini, "TEXPath"), s.program.Folder());
    QCOMPARE(IniValue(ini, "TempPath"), s.program.TempFolder());
    // The key list above has already shown that the key exists, so this is a stored empty value
    // and not a missing one.
    QCOMPARE(IniValue(ini, "SearchValue"), std::string());
    QCOMPARE(IniValue(ini, "ShowOnlyPALN"), std::string("1"));
    QCOMPARE(IniValue(ini, "SaveScript"), std::string("0"));
    // Accepted at this start, and the PALN box follows its stored "1".
    QCOMPARE(IniValue(ini, "ReadWarning"), std::string("1"));
    QVERIFY(form.chkPALNOnly->isChecked());
    QVERIFY(!form.chkScript->isChecked());
    QVERIFY(std::filesystem::is_directory(s.program.TempFolder()));
    if (before.startsWith(QStringLiteral("[Other]"))) {
        // The search covers the section header and its key as one run of text, so reordering or
        // reformatting the foreign section would fail here.
        QVERIFY(ini.find("[Other]\nKey=kept\n") != std::string::npos);
    }
}

void StartupTest::upgradeAddsOneKeyPerStart() {
    // The shortened file is prepared in a folder of its own and then copied. Its TempPath still
    // names that folder's directory, so this object has to outlive the session below.
    ProgramFolder program;
    WriteIniWithout(program, {"TEXPath", "XboxMode"});
    {
        Session s;
        // copy_file fails if the target exists, so the session must not have a settings file yet.
        std::filesystem::copy_file(program.Ini(), s.program.Ini());
        s.Start(false);
        // Ten of the twelve keys are present. This start adds TEXPath, filled with the session's
        // own folder, and leaves XboxMode for later.
        QCOMPARE(s.program.Key("TEXPath"), s.program.Folder());
        QCOMPARE(s.program.Key("XboxMode"), std::string("<absent>"));
        // A missing XboxMode loads as off, and loading it does not store a value.
        QVERIFY(!s.Form().chkXbox->isChecked());

        // The second start adds the other one.
        s.form.reset();
        s.Start(false);
        QCOMPARE(s.program.Key("XboxMode"), std::string("0"));
        // Ten keys, plus one from each of the two starts, make the full twelve.
        QCOMPARE(KeyNames(s.program.IniText()).size(), std::size_t{12});
        // The full file has ReadWarning=1, so neither start has a question to ask.
        QVERIFY(s.prompts.Boxes().empty());
    }
}

void StartupTest::saveScriptAbsentChecksTheBoxAndStoresOne() {
    Session s;
    // SearchValue comes first in the upgrade order, so SaveScript stays absent at this start.
    WriteIniWithout(s.program, {"SearchValue", "SaveScript"});
    TfrmQuornel& form = s.Start(false);
    QCOMPARE(s.program.Key("SearchValue"), std::string());
    // With the key absent the box loads as checked, and that change stores "1". A first run
    // differs: it writes "0" and the box stays clear.
    QVERIFY(form.chkScript->isChecked());
    // isHidden() is true for a widget hidden explicitly. A failing isVisible() would prove less,
    // since it is also false while a parent is not shown.
    QVERIFY(form.chkScript->isHidden());
    QVERIFY(!form.chkScript->isEnabled());
    QCOMPARE(s.program.Key("SaveScript"), std::string("1"));
}

void StartupTest::loadedStateReachesTheControls() {
    Session s;
    s.program.WriteFullIni();
    std::string text = s.program.IniText();
    // Replaces the text from the key up to the line break, which stays. The key has to exist: with
    // no match, replace() gets npos as its position and throws.
    const auto set = [&text](const std::string& key, const std::string& value) {
        const auto at = text.find(key + "=");
        const auto end = text.find('\n', at);
        text.replace(at, end - at, key + "=" + value);
    };
    set("ShowOnlyRGBA", "0");
    set("ShowOnlyDXT3", "not a number"); // no integer: the default, true
    set("ShowOnlyPALN", "0x10");         // hexadecimal, non-zero
    set("XboxMode", "1");
    set("SearchValue", "brick");
    WriteText(s.program.Ini(), text);
    TfrmQuornel& form = s.Start(false);
    QVERIFY(!form.chkRGBAonly->isChecked());
    QVERIFY(form.chkDXT1only->isChecked());
    QVERIFY(form.chkDXT3only->isChecked());
    // 0x10 reads as 16, which counts as true. The box changes from off to on, so its key is
    // rewritten as "1".
    QVERIFY(form.chkPALNOnly->isChecked());
    QVERIFY(form.chkXbox->isChecked());
    QCOMPARE(form.txtSearch->text(), QStringLiteral("brick"));
    // A box that changed stored what it loaded; one that kept the form's state wrote nothing.
    QCOMPARE(s.program.Key("ShowOnlyPALN"), std::string("1"));
    QCOMPARE(s.program.Key("ShowOnlyDXT3"), std::string("not a number"));
    QCOMPARE(s.program.Key("XboxMode"), std::string("1"));
    // A search text taken from the settings does not enable the search buttons by itself; no
    // archive is open here.
    QVERIFY(!form.butSearchNext->isEnabled());
    QVERIFY(!form.butSearchPrev->isEnabled());
    QCOMPARE(form.SortColumn, 0);
    QVERIFY(!form.SortDescending);

    // The Xbox box stores every change at once.
    form.chkXbox->setChecked(false);
    QCOMPARE(s.program.Key("XboxMode"), std::string("0"));
}

void StartupTest::warningAnsweredNoEndsTheProgram() {
    Session s;
    s.prompts.AnswerBox(BoxAnswer::No);
    TfrmQuornel& form = s.Start(false);
    QVERIFY(form.Terminated());
    const auto boxes = s.prompts.Boxes();
    // The question comes first and the farewell second. Just one answer is queued, for the
    // question.
    QCOMPARE(boxes.size(), std::size_t{2});
    QCOMPARE(boxes[1].kind, BoxKind::Information);
    QCOMPARE(boxes[1].text, QStringLiteral("Too bad... Run it back when you are not afraid anymore. :-P"));
    QCOMPARE(s.program.Key("ReadWarning"), std::string("0"));
    // The ZIP component's start-up did not run.
    QCOMPARE(form.StatusText(2), QStringLiteral("Idle"));

    // The next start asks again.
    s.form.reset();
    // Drops the boxes of the first start, so that the count below covers the second start alone.
    s.prompts.Clear();
    s.prompts.AnswerBox(BoxAnswer::Yes);
    // The reference "form" belonged to the window just discarded, so the new window is reached
    // through the value Start returns.
    QVERIFY(!s.Start(false).Terminated());
    QCOMPARE(s.prompts.Boxes().size(), std::size_t{1});
    QCOMPARE(s.program.Key("ReadWarning"), std::string("1"));
}

void StartupTest::warningClosedCountsAsAccepted() {
    Session s;
    // Closing the box without choosing has the same result as Yes: the program goes on and the
    // acceptance is stored.
    s.prompts.AnswerBox(BoxAnswer::Closed);
    QVERIFY(!s.Start(false).Terminated());
    QCOMPARE(s.program.Key("ReadWarning"), std::string("1"));
}

void StartupTest::emptyTempPathCreatesNothing() {
    Session s;
    s.program.WriteFullIni();
    std::string text = s.program.IniText();
    // The search text includes the full path, so the replacement removes the whole value and
    // leaves "TempPath=" with nothing after it.
    const std::string temp = "TempPath=" + s.program.TempFolder();
    text.replace(text.find(temp), temp.size(), "TempPath=");
    WriteText(s.program.Ini(), text);
    TfrmQuornel& form = s.Start(false);
    QVERIFY(!form.Terminated());
    // An empty path does not fall back to the default folder. The start simply goes on to the ZIP
    // component's report.
    QVERIFY(!std::filesystem::exists(s.program.TempFolder()));
    QVERIFY(form.StatusText(2).startsWith(QStringLiteral("Information: ZipMaster v")));
}

void StartupTest::tempDirectoryThatCannotBeMade() {
    Session s;
    s.program.WriteFullIni();
    // A path through a regular file cannot become a folder, even for root.
    WriteText(s.program.dir / "plain", "x");
    const std::string blocked = s.program.Folder() + "plain" + kSep + "Temp" + kSep;
    std::string text = s.program.IniText();
    const std::string temp = "TempPath=" + s.program.TempFolder();
    text.replace(text.find(temp), temp.size(), "TempPath=" + blocked);
    // 13 is the length of "ReadWarning=1". Setting it to 0 makes the warning due, so the single
    // box found below shows that the start ended before reaching it.
    text.replace(text.find("ReadWarning=1"), 13, "ReadWarning=0");
    WriteText(s.program.Ini(), text);
    TfrmQuornel& form = s.Start(false);
    QVERIFY(form.Terminated());
    const auto boxes = s.prompts.Boxes();
    // The warning is not reached.
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Error);
    QCOMPARE(boxes[0].text,
             QStringLiteral("Temp directory doesn't exist.\nImpossible to create temp directory.\n\n") +
                 Q(blocked) + QStringLiteral("\n\nProgram will now close."));
}

void StartupTest::refusedSettingsWriteSkipsTheRestButOpensTheWindow() {
    Session s;
    // A folder where the settings file should be: it reads as empty and every write is refused.
    std::filesystem::create_directory(s.program.Ini());
    TfrmQuornel& form = s.Start(false);
    // A failed settings write is reported but does not end the program, unlike a temporary
    // directory that cannot be made.
    QVERIFY(!form.Terminated());
    const auto boxes = s.prompts.Boxes();
    // Several keys are due on an empty file, yet one box appears: the first refused write ends the
    // remaining start-up steps.
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].kind, BoxKind::Error);
    QCOMPARE(boxes[0].text, QStringLiteral("Unable to write to ") + Q(s.program.Ini()));
    // Neither the warning nor the ZIP component's report came.
    QCOMPARE(form.StatusText(2), QStringLiteral("Idle"));
    QCOMPARE(s.prompts.unexpected, 0);

    // A refused write in a handler reaches the generic error display, and the window goes on.
    s.prompts.calls.clear();
    // The box is still off after the broken start, so this is a real change. Setting the state it
    // already had would emit no signal and attempt no write.
    form.chkXbox->setChecked(true);
    QCOMPARE(s.prompts.Boxes().size(), std::size_t{1});
    QCOMPARE(s.prompts.Boxes()[0].text, QStringLiteral("Unable to write to ") + Q(s.program.Ini()));
}

void StartupTest::zipComponentReportsItsVersions() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start(false);
    // The libraries give their version as one integer in hundredths. 190 becomes "1.90"; the
    // remainder is not padded, so 105 becomes "1.5".
    const auto version = [](int v) { return QString::number(v / 100) + u'.' + QString::number(v % 100); };
    // The expected text is built from the component's own numbers, so the test does not depend on
    // a particular library version.
    QCOMPARE(form.StatusText(2),
             QStringLiteral("Information: ZipMaster v") + ToQt(form.Zip.Version()) +
                 QStringLiteral(" loaded! (UnZip DLL v") + version(form.Zip.UnzipLibraryVersion()) +
                 QStringLiteral(" / Zip DLL v") + version(form.Zip.ZipLibraryVersion()) + u')');
    // Without this, a library reporting 0 would still match, since both sides of the comparison
    // above would then show 0.0.
    QVERIFY(form.Zip.ZipLibraryVersion() > 0);
}

void StartupTest::closeRequestAnsweredNoKeepsEverything() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    // The row count before the close request; the same six rows must be there after the answer No.
    QCOMPARE(form.Model().RowCount(), 6);
    s.prompts.calls.clear();
    s.prompts.AnswerBox(BoxAnswer::No);
    // close() returns false when the window rejects the close event.
    QVERIFY(!form.close());
    QCOMPARE(s.prompts.Boxes().size(), std::size_t{1});
    QCOMPARE(s.prompts.Boxes()[0].text, QStringLiteral("Are you sure you want to close the program ?"));
    QVERIFY(form.isVisible());
    QVERIFY(!form.Ended());
    // A refused close must come before any clean-up: the stream stays open, and the extracted file
    // behind it is still on disk.
    QVERIFY(form.TexStream.IsOpen());
    QCOMPARE(form.Model().RowCount(), 6);
    QVERIFY(std::filesystem::exists(form.TexPathName));
}

void StartupTest::closeRequestAnsweredYesClosesAndEmptiesTemp() {
    Session s;
    TempDir work;
    TfrmQuornel& form = StartWithDemoArchive(s, work);
    // A hidden file two levels down shows that emptying the folder goes into subfolders and does
    // not skip dot files.
    std::filesystem::create_directories(std::filesystem::path(s.program.TempFolder()) / "sub" / "deeper");
    WriteText(std::filesystem::path(s.program.TempFolder()) / "sub" / "deeper" / ".hidden", "x");
    s.prompts.AnswerBox(BoxAnswer::Yes);
    QVERIFY(form.close());
    QVERIFY(form.Ended());
    QVERIFY(!form.TexStream.IsOpen());
    // The directory itself stays; its contents are what goes.
    QVERIFY(std::filesystem::is_directory(s.program.TempFolder()));
    QVERIFY(TempTree(s.program.TempFolder()).empty());
    // The archive itself is untouched.
    QCOMPARE(ReadEntryData(work / "TXT_World01.zip", "TXT_World01.TEX"), DemoTex().bytes);
}

void StartupTest::exitWithTheIndicatorAsksAttention() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    // Showing the panel by hand is enough to select the ATTENTION text. No TEX file is opened or
    // changed in this test.
    form.panNeedUpdate->show();
    s.prompts.AnswerBox(BoxAnswer::No);
    form.butExit->click();
    QCOMPARE(s.prompts.Boxes().size(), std::size_t{1});
    QCOMPARE(s.prompts.Boxes()[0].kind, BoxKind::Confirmation);
    QCOMPARE(s.prompts.Boxes()[0].text,
             QStringLiteral("ATTENTION: You haven't updated the ZIP file with\nyour changes done to the TEX "
                            "file.\n\nAre you SURE you want to exit WITHOUT keeping changes?"));
    QVERIFY(form.isVisible());
    // Yes ends the program without a second question.
    s.prompts.AnswerBox(BoxAnswer::Yes);
    form.butExit->click();
    // The list still holds the box answered No, so a total of two means that Yes led to one
    // question, with no further one from the closing window.
    QCOMPARE(s.prompts.Boxes().size(), std::size_t{2});
    QVERIFY(form.Ended());
    QVERIFY(!form.isVisible());
}

void StartupTest::exitWithAnEmptyTempPathStillEnds() {
    Session s;
    s.program.WriteFullIni();
    std::string text = s.program.IniText();
    const std::string temp = "TempPath=" + s.program.TempFolder();
    text.replace(text.find(temp), temp.size(), "TempPath=");
    WriteText(s.program.Ini(), text);
    TfrmQuornel& form = s.Start();
    s.prompts.AnswerBox(BoxAnswer::Yes);
    form.butExit->click();
    // The one box is the question itself. With no temporary path set, leaving raises no error
    // about the folder.
    QCOMPARE(s.prompts.Boxes().size(), std::size_t{1});
    QVERIFY(form.Ended());
}

void StartupTest::entryCountHasNoSingular() {
    Session s;
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start(false);
    QCOMPARE(form.StatusText(0), QStringLiteral("Total"));
    QCOMPARE(form.StatusText(1), QStringLiteral("0 entries"));
    // Called directly with 1, so the wording is checked without an archive that has exactly one
    // entry.
    form.ShowEntryCount(1);
    QCOMPARE(form.StatusText(1), QStringLiteral("1 entries"));
    // Closing works with no TEX file open. It resets the count from 1 to 0 and replaces the ZIP
    // component's report with "Idle".
    form.CloseTex();
    QCOMPARE(form.StatusText(1), QStringLiteral("0 entries"));
    QCOMPARE(form.StatusText(2), QStringLiteral("Idle"));
}

QUORNEL_WINDOW_TEST_MAIN(StartupTest)
#include "StartupTest.moc"
