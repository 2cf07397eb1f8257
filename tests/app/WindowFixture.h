// What the window tests share: a program folder of their own (a made-up executable path, so the settings
// file is theirs), the real window started with scripted prompts, a demo TEX file and resource archives
// built by code, and small helpers to click and select like a user.
#pragma once

#include "app/Application.h"
#include "app/CatalogueModel.h"
#include "app/MainForm.h"
#include "app/QtText.h"
#include "app/ScriptedPrompts.h"
#include "archive/ArchiveFixtures.h"
#include "common/ClearTempDir.h"
#include "support/TempDir.h"
#include "tex/TexBuilder.h"

#include "app/GradientProgressBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quornel::test {

inline const std::string kSep(1, static_cast<char>(std::filesystem::path::preferred_separator));

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The keys of the section, in file order, with their values.
inline std::vector<std::pair<std::string, std::string>> IniKeys(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[VSKEditor]";
            continue;
        }
        const auto eq = line.find('=');
        if (inSection && eq != std::string::npos) {
            keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return keys;
}

inline std::string IniValue(const std::string& text, const std::string& key) {
    for (const auto& [k, v] : IniKeys(text)) {
        if (k == key) {
            return v;
        }
    }
    return "<absent>";
}

// A folder that stands for the program's: <folder>/quornel is the executable, <folder>/quornel.ini the
// settings file.
struct ProgramFolder {
    TempDir dir;
    std::filesystem::path Exe() const { return dir / "quornel"; }
    std::filesystem::path Ini() const { return dir / "quornel.ini"; }
    std::string Folder() const { return dir.Path().string() + kSep; }
    std::string TempFolder() const { return Folder() + "Temp" + kSep; }
    std::string IniText() const { return ReadText(Ini()); }
    std::string Key(const std::string& key) const { return IniValue(IniText(), key); }

    // Every key present, the warning accepted: a start without questions.
    void WriteFullIni(const std::string& extra = {}) const {
        WriteText(Ini(),
                  "[VSKEditor]\nTEXPath=" + Folder() + "\nExportPath=" + Folder() +
                      "\nImportPath=" + Folder() + "\nTempPath=" + TempFolder() +
                      "\nSearchValue=\nShowOnlyRGBA=1\nShowOnlyDXT1=1\nShowOnlyDXT3=1\nShowOnlyPALN=1\n"
                      "SaveScript=0\nReadWarning=1\nXboxMode=0\n" +
                      extra);
    }
};

// The real window on a program folder; shown, so that resize events and repaints happen as on screen.
struct Session {
    ProgramFolder program;
    ScriptedPrompts prompts;
    std::unique_ptr<TfrmQuornel> form;

    TfrmQuornel& Start(bool show = true) {
        form = std::make_unique<TfrmQuornel>(prompts, program.Exe());
        if (show && !form->Terminated()) {
            form->show();
            if (!QTest::qWaitForWindowExposed(form.get())) {
                qWarning("window not exposed");
            }
        }
        return *form;
    }
    TfrmQuornel& Form() { return *form; }

    // The texts of the message boxes so far, in order, and forget them.
    std::vector<QString> TakeBoxTexts() {
        std::vector<QString> texts;
        for (const auto& c : prompts.Boxes()) {
            texts.push_back(c.text);
        }
        prompts.calls.clear();
        return texts;
    }
};

// What the temporary folder holds besides its marker, which makes it Quornel's and stays for good.
inline std::vector<std::string> TempTree(const std::string& folder) {
    std::vector<std::string> out = ListTree(folder);
    std::erase(out, std::string(kTempMarkerName));
    return out;
}

// The entries of the demo TEX, in offset-table order.
inline TexLayout DemoTex() {
    TexBuilder b;
    b.Add(RgbaEntry("textures/wall\\brick", 8, 8));    // row 0
    b.Add(DxtEntry("WALL_Brick02", 1, 8, 8, {32, 8})); // row 1, with a mipmap
    b.Add(DxtEntry("floor_stone", 3, 8, 8, {64}));     // row 2
    b.Add(PalnEntry("sky_paln", 4, 4, 4));             // row 3
    TexEntrySpec unknown;
    unknown.tag = "XXXX";
    unknown.name = "mystery";
    unknown.width = 2;
    unknown.height = 2;
    b.Add(unknown);                        // row 4
    b.Add(RgbaEntry("door_oak", 4, 4, 3)); // row 5, three levels
    return b.Build();
}

inline const char* kDemoDoneText =
    "Parse TEX: Done! 2 RGBA / 1 DXT1 / 1 DXT3 / 1 PALN textures in TEX (0 textures were hidden)";

// A resource archive: every entry carries the archive's base name.
inline std::filesystem::path MakeDemoArchive(const std::filesystem::path& folder, const std::string& baseName,
                                             const std::vector<std::uint8_t>& tex,
                                             const std::string& texEntry = {}) {
    const auto archive = folder / (baseName + ".zip");
    MakeLibzipArchive(archive, {{baseName + "_readme.txt", TextBytes("readme " + baseName)},
                                {texEntry.empty() ? baseName + ".TEX" : texEntry, tex}});
    return archive;
}

inline QString Q(const std::filesystem::path& path) {
    return FromPath(path);
}

// Opens an archive through the Open ZIP button, answering its dialog.
inline void OpenArchive(Session& s, const std::filesystem::path& archive) {
    s.prompts.AnswerPath(Q(archive));
    s.Form().butOpen->click();
}

// The usual start of a session test: a full settings file, the window started, the demo archive opened.
// The middle of a row's first cell in the list, where a click or a drop lands on it.
inline QPoint RowPoint(TfrmQuornel& form, int row) {
    return form.lstTEX->visualRect(form.Model().index(row, 0)).center();
}

inline TfrmQuornel& StartWithDemoArchive(Session& s, const TempDir& work) {
    s.program.WriteFullIni();
    TfrmQuornel& form = s.Start();
    OpenArchive(s, MakeDemoArchive(work.Path(), "TXT_World01", DemoTex().bytes));
    return form;
}

// Makes the selection exactly the given rows of the display order, as ctrl-clicks would.
inline void SelectRows(TfrmQuornel& form, const std::vector<int>& rows) {
    QItemSelectionModel* sel = form.lstTEX->selectionModel();
    sel->clearSelection();
    for (int row : rows) {
        sel->select(form.lstTEX->model()->index(row, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// An import into row of a file it refuses: the change indicator shows at once, the TEX file unchanged.
inline void RefusedImport(Session& s, const std::filesystem::path& work, int row) {
    const auto notDds = work / "not.dds";
    WriteText(notDds, "nothing like a DDS file");
    SelectRows(s.Form(), {row});
    s.prompts.AnswerPath(Q(notDds));
    s.Form().butImport->click();
}

inline void ClickHeader(TfrmQuornel& form, int column) {
    QHeaderView* header = form.lstTEX->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

inline QStringList Column(const TfrmQuornel& form, int column) {
    QStringList out;
    for (int r = 0; r < form.Model().RowCount(); ++r) {
        out << CellQText(form.Model().Row(r), column);
    }
    return out;
}

inline QStringList Headers(const TfrmQuornel& form) {
    QStringList out;
    for (int c = 0; c < kCatalogueColumnCount; ++c) {
        out << form.Model().HeaderCaption(c);
    }
    return out;
}

inline int FocusedRow(const TfrmQuornel& form) {
    const QModelIndex current = form.lstTEX->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// What the progress bar showed at each repaint, repeats dropped: the bar repaints at every change, so this is
// what the user saw step by step.
class ProgressRecorder : public QObject {
public:
    explicit ProgressRecorder(GradientProgressBar* bar) : bar_(bar) { bar_->installEventFilter(this); }
    ~ProgressRecorder() override { bar_->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::Paint &&
            (shown.isEmpty() || shown.back() != bar_->Text())) {
            shown << bar_->Text();
        }
        return false;
    }
    QStringList shown;

private:
    GradientProgressBar* bar_;
};

// The last file or folder dialog shown.
inline PromptCall LastDialog(const ScriptedPrompts& prompts) {
    for (auto it = prompts.calls.rbegin(); it != prompts.calls.rend(); ++it) {
        if (it->type != PromptCall::Type::Message) {
            return *it;
        }
    }
    return {};
}

// What a context menu offered: its entries in order, those not greyed out, and whether choice was taken.
struct MenuSeen {
    QStringList entries;
    QStringList enabled;
    bool chosen = false;
};

// A right click on target at a point of its own: the window's real menu opens, and once it shows, the entry
// named choice is clicked when it is enabled; otherwise Escape closes the menu.
inline MenuSeen ChooseFromContextMenu(QWidget* target, QPoint at, const QString& choice) {
    MenuSeen seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        poll.stop();
        QAction* pick = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            seen.entries << action->text();
            if (action->isEnabled()) {
                seen.enabled << action->text();
                pick = action->text() == choice ? action : pick;
            }
        }
        if (pick != nullptr) {
            seen.chosen = true;
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(pick).center());
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &event);
    poll.stop();
    return seen;
}

inline std::string Str(const QString& s) {
    return s.toStdString();
}

} // namespace quornel::test

// The tests' main: the program's own application class, so its notify is the one under test.
#define QUORNEL_WINDOW_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char** argv) {                                                                        \
        quornel::TApplication app(argc, argv);                                                               \
        app.setQuitOnLastWindowClosed(false);                                                                \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
