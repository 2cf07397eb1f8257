// The window empties only a temporary folder that is Quornel's own: one it made, one that was empty when it
// first used it, or the default one. A folder of the user's named in "TempPath" is refused at Open ZIP and
// at Exit with a clear text, keeps every byte, and Exit still ends the program.
#include "WindowFixture.h"

#include "common/ClearTempDir.h"

#include <QPushButton>

#include <functional>
#include <map>

using namespace quornel;
using namespace quornel::test;

namespace fs = std::filesystem;

namespace {

// The settings file's "TempPath" line replaced, before the start or under the running window.
void SetTempPath(const Session& s, const std::string& value) {
    // Relies on the ini already holding a "TempPath=" line, so WriteFullIni must have run first:
    // without the line, find() gives npos and replace() throws std::out_of_range. The first match
    // counts, and the text up to the end of its line is replaced, leaving all other settings as
    // they were.
    std::string text = s.program.IniText();
    const auto at = text.find("TempPath=");
    text.replace(at, text.find('\n', at) - at, "TempPath=" + value);
    WriteText(s.program.Ini(), text);
}

// A folder of the user's: files, a hidden one, a subfolder.
void MakeUsersFolder(const fs::path& home) {
    fs::create_directories(home / "Documents");
    WriteText(home / "notes.txt", "the user's notes");
    WriteText(home / ".profile", "PATH=/bin");
    WriteText(home / "Documents" / "letter.txt", "Dear reader");
}

// Maps each path below the folder to its contents, so that comparing two snapshots shows a file
// added, removed, renamed or changed by a single byte.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const std::string& item : ListTree(folder)) {
        const fs::path path = folder / fs::u8path(item);
        // symlink_status does not follow links, so a link is recorded by the fixed mark and what
        // it points to is never read as if it lay in the folder.
        out[item] = fs::is_regular_file(fs::symlink_status(path)) ? ReadText(path) : "<folder or link>";
    }
    return out;
}

// The whole text is compared, not a part of it. The path has to be passed exactly as the window
// shows it, with or without its closing separator.
std::string Refusal(const std::string& tempPath) {
    return "The temporary directory \"" + tempPath +
           "\" holds files and is not Quornel's own (it has no \".quornel-temp\" file): nothing was deleted. "
           "Set \"TempPath\" to an empty folder or to one Quornel made.";
}

// Each test row gets a fresh one. Members are initialised in the order they are declared, so home
// has to stay below work, from which it is built. It is only a path at first: the setups that need
// the folder create it with MakeUsersFolder.
struct World {
    Session s;
    TempDir work;
    fs::path home = work / "home";
    fs::path archive;
};

// How a row sets up "TempPath" and its folder; returns the value the texts show.
using Setup = std::function<std::string(World&)>;

struct RefusedRow {
    const char* name;
    Setup setup;
    bool closeRequest; // leave by closing the window instead of Exit
};

// Built once, at the first call, and constant from then on. The data function and the test can
// therefore exchange a plain index and mean the same row.
const std::vector<RefusedRow>& RefusedRows() {
    static const std::vector<RefusedRow> rows = {
        {"TempPath names a folder of the user's",
         [](World& w) {
             MakeUsersFolder(w.home);
             w.s.program.WriteFullIni();
             SetTempPath(w.s, w.home.string() + kSep);
             w.s.Start();
             return w.home.string() + kSep;
         },
         false},
        {"the same, left by a close request",
         [](World& w) {
             MakeUsersFolder(w.home);
             w.s.program.WriteFullIni();
             // Written without a closing separator here and returned the same way, whereas the row
             // above has one in both places. Together they pin that the refusal quotes the setting
             // as it was written.
             SetTempPath(w.s, w.home.string());
             w.s.Start();
             return w.home.string();
         },
         true},
        {"TempPath changed to a folder of the user's while the window runs",
         [](World& w) {
             MakeUsersFolder(w.home);
             w.s.program.WriteFullIni();
             w.s.Start();
             // The setting changes only after Start(), so the refusal must come from the value
             // found at Open ZIP, not from one remembered since start-up.
             SetTempPath(w.s, w.home.string() + kSep);
             return w.home.string() + kSep;
         },
         false},
        {"the default folder a link to a folder of the user's",
         [](World& w) {
             MakeUsersFolder(w.home);
             // The link has to exist before Start(), otherwise the default folder would not be a
             // link when the window first looks at it. Creating it may throw filesystem_error,
             // which the test handles. The returned text is the link's own path, not that of the
             // folder behind it.
             fs::create_directory_symlink(w.home, w.s.program.dir / "Temp");
             w.s.program.WriteFullIni();
             w.s.Start();
             return w.s.program.TempFolder();
         },
         false},
    };
    return rows;
}

struct OwnedRow {
    const char* name;
    Setup setup; // returns the temporary folder
};

const std::vector<OwnedRow>& OwnedRows() {
    static const std::vector<OwnedRow> rows = {
        {"a folder made at start-up",
         [](World& w) {
             w.s.program.WriteFullIni();
             // Nothing here creates "made" or the "Temp" inside it, so both levels are left to the
             // program.
             SetTempPath(w.s, (w.work / "made" / "Temp").string() + kSep);
             w.s.Start();
             return (w.work / "made" / "Temp").string();
         }},
        {"an empty folder, marked at its first use",
         [](World& w) {
             fs::create_directories(w.work / "empty");
             w.s.program.WriteFullIni();
             SetTempPath(w.s, (w.work / "empty").string());
             w.s.Start();
             return (w.work / "empty").string();
         }},
        {"the default folder, filled by an earlier version without a marker",
         [](World& w) {
             fs::create_directories(w.s.program.dir / "Temp" / "old");
             // The folder holds files and has no marker, which for a folder named by the user
             // means refusal. As the default folder it is accepted instead, and this stale file
             // must be gone after Open ZIP.
             WriteText(w.s.program.dir / "Temp" / "old" / "TXT_Old.TEX", "stale");
             w.s.program.WriteFullIni();
             w.s.Start();
             return w.s.program.TempFolder();
         }},
        {"a folder missing at Open ZIP, made then",
         [](World& w) {
             w.s.program.WriteFullIni();
             w.s.Start();
             // The folder is named after start-up and does not exist yet, so it can only appear
             // when the archive is opened.
             SetTempPath(w.s, (w.work / "later").string() + kSep);
             return (w.work / "later").string();
         }},
    };
    return rows;
}

} // namespace

class TempOwnershipTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFolderNotQuornelsIsNeverEmptied_data();
    void aFolderNotQuornelsIsNeverEmptied();
    void aFolderQuornelOwnsIsEmptiedAndStaysMarked_data();
    void aFolderQuornelOwnsIsEmptiedAndStaysMarked();
};

void TempOwnershipTest::aFolderNotQuornelsIsNeverEmptied_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < RefusedRows().size(); ++i) {
        // Only the index passes through the data table, and the test looks the row up again by it.
        // The name is what a failing run prints.
        QTest::newRow(RefusedRows()[i].name) << static_cast<int>(i);
    }
}

void TempOwnershipTest::aFolderNotQuornelsIsNeverEmptied() {
    QFETCH(int, row);
    const RefusedRow& r = RefusedRows()[static_cast<std::size_t>(row)];
    World w;
    std::string shown;
    try {
        // The setup also starts the window, so the form is asked for only after it has run. On
        // Windows a filesystem_error in here skips the row; elsewhere it is rethrown and fails the
        // test.
        shown = r.setup(w);
    } catch (const fs::filesystem_error&) {
#ifdef _WIN32
        QSKIP("no symbolic link can be made here (wine makes none, Windows only in developer mode)");
#else
        throw;
#endif
    }
    TfrmQuornel& form = w.s.Form();
    // Taken after start-up, so the comparisons below cover Open ZIP and leaving. The check for the
    // marker covers start-up: the window must not have claimed the folder by marking it.
    const auto before = Snapshot(w.home);
    QVERIFY(!fs::exists(w.home / kTempMarkerName));
    // Drops the calls recorded during start-up, so the lists compared below hold only what the
    // following steps bring up.
    w.s.prompts.calls.clear();

    // Open ZIP: refused before anything is extracted, and no TEX file opens.
    w.archive = MakeDemoArchive(w.work.Path(), "TXT_World01", DemoTex().bytes);
    OpenArchive(w.s, w.archive);
    QCOMPARE(w.s.TakeBoxTexts(), std::vector<QString>({ToQt(Refusal(shown))}));
    QVERIFY(!form.TexStream.IsOpen());
    QCOMPARE(Snapshot(w.home), before);

    // Leaving: the same refusal, and the program ends all the same.
    w.s.prompts.AnswerBox(BoxAnswer::Yes);
    // Both ways out must give the same two boxes. close() returns true only if the window accepted
    // the request, so a refusal to empty the folder must not also keep the window open.
    if (r.closeRequest) {
        QVERIFY(form.close());
    } else {
        form.butExit->click();
    }
    // The texts are compared in order: the question first, then the refusal. The refusal from Open
    // ZIP is not among them because the earlier TakeBoxTexts() already took it out.
    QCOMPARE(w.s.TakeBoxTexts(),
             std::vector<QString>(
                 {QStringLiteral("Are you sure you want to close the program ?"), ToQt(Refusal(shown))}));
    QVERIFY(form.Ended());
    QVERIFY(!form.isVisible());
    QCOMPARE(Snapshot(w.home), before);
    QCOMPARE(w.s.prompts.unexpected, 0);
}

void TempOwnershipTest::aFolderQuornelOwnsIsEmptiedAndStaysMarked_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < OwnedRows().size(); ++i) {
        QTest::newRow(OwnedRows()[i].name) << static_cast<int>(i);
    }
}

void TempOwnershipTest::aFolderQuornelOwnsIsEmptiedAndStaysMarked() {
    QFETCH(int, row);
    World w;
    const fs::path temp = fs::u8path(OwnedRows()[static_cast<std::size_t>(row)].setup(w));
    TfrmQuornel& form = w.s.Form();
    w.s.prompts.calls.clear();

    OpenArchive(w.s, MakeDemoArchive(w.work.Path(), "TXT_World01", DemoTex().bytes));
    QCOMPARE(w.s.TakeBoxTexts(), std::vector<QString>());
    QCOMPARE(form.StatusText(2), QString::fromLatin1(kDemoDoneText));
    // The full listing is compared, so anything left from before would fail here. In the row with
    // the stale default folder this proves that "old" and its file were removed before the
    // extraction.
    QCOMPARE(ListTree(temp), std::vector<std::string>({kTempMarkerName, "TXT_World01.TEX"}));

    w.s.prompts.AnswerBox(BoxAnswer::Yes);
    form.butExit->click();
    QCOMPARE(w.s.TakeBoxTexts(),
             std::vector<QString>({QStringLiteral("Are you sure you want to close the program ?")}));
    QVERIFY(form.Ended());
    // Leaving removes the extracted file but keeps the folder and its marker, by which the folder
    // can be recognised as Quornel's at the next use.
    QCOMPARE(ListTree(temp), std::vector<std::string>({kTempMarkerName}));
    QVERIFY(IsMarkedTempDir(temp));
}

QUORNEL_WINDOW_TEST_MAIN(TempOwnershipTest)
#include "TempOwnershipTest.moc"
