// The main window frmQuornel: the state every command shares (the open TEX stream, the settings file, the
// extracted TEX path, the pending ZIP job, the sort state, the ZIP component) and one handler per control
// event. Handlers read the controls, call the core and update the controls; the work itself lives in tex/,
// export/, import/ and archive/.
#pragma once

#include "app/Prompts.h"
#include "archive/ResourceArchive.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/ExportCommand.h"
#include "import/FolderImport.h"
#include "settings/Settings.h"

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QListView;
class QAbstractItemView;
class QMimeData;
class QMouseEvent;
class QPushButton;
class QTreeView;

namespace quornel {

class CatalogueModel;
class GradientProgressBar;
class PreviewWindow;
class EditSessions;
class FindDialog;
class ImportHistory;
class ThumbnailCache;
struct EntryCopy;
struct CatalogueRow;

// The web link of the bottom panel.
inline constexpr const char* kHomeUrl = "https://quornel.example.org/";

class TfrmQuornel : public QWidget, public Reporter {
    Q_OBJECT
public:
    // executable: the program's path. The settings file is that path with ".ini", and the folder defaults
    // lie beside it; tests pass a path inside a folder of their own. The start-up (FormCreate) runs here:
    // when it ends the program (temporary directory not creatable, warning declined) Terminated() is true
    // and the window must not be shown.
    TfrmQuornel(Prompts& prompts, const std::filesystem::path& executable, QWidget* parent = nullptr);
    ~TfrmQuornel() override;

    bool Terminated() const { return terminated_; }
    // True once Exit or a confirmed close request has ended the program.
    bool Ended() const { return ended_; }

    // Reporter: the status line, the error box and the progress bar, each repainted before returning.
    void ShowStatus(const std::string& msg) override;
    void ShowError(const std::string& msg) override;
    void SetProgressCaption(const std::string& format) override;
    void SetProgress(int percent) override;
    void ShowEntryCount(std::size_t count) override;

    // The generic error display: an error box with the text alone.
    void ShowGenericError(const QString& text);

    void CloseTex();
    void ParseTex(const std::string& fileName);
    bool ConfirmClose();
    // ClearTempDir on the "TempPath" value, never on a folder that holds the program, its settings or the
    // open archive.
    void ClearTemp();

    // The status bar's three panels.
    QString StatusText(int panel) const;
    const CatalogueModel& Model() const { return *model_; }
    const std::string& ProgramFolder() const { return SettingsFile->ProgramFolder(); }

    // Handlers, named control plus event.
    void FormCreate();
    void FormDestroy();
    void FormCloseQuery(bool& canClose);
    void FormResize();
    void butExitClick();
    void butOpenClick();
    void butUpdateClick();
    void butReloadClick();
    void butImportClick();
    void butExportClick();
    void chkRGBAonlyClick();
    void chkDXT1onlyClick();
    void chkDXT3onlyClick();
    void chkPALNOnlyClick();
    void lstTEXSelectItem(int row, bool selected);
    void lstTEXColumnClick(int column);
    std::int32_t lstTEXCompare(const CatalogueRow& item1, const CatalogueRow& item2) const;
    void txtSearchChange();
    void butSearchClick();
    void butSearchNextClick();
    void butSearchPrevClick();
    void panTopLeftResize();
    void panBottomResize();
    void lstTEXResize();
    void butOptionsClick();
    void butOptionsOkClick();
    void chkXboxClick();
    void chkScriptClick();
    void lblURLClick();
    // The preview window: opened by a double click or Enter on a row and by the Options' "Preview" box; it
    // follows the focused row while open. Made at its first opening.
    void OpenPreview();
    void chkPreviewClick();
    void chkExportPngClick();
    // "Thumbnails" (key Thumbnails, written once changed) and "Grid" (Ctrl+G): the entries' pictures in the
    // list, and the grid of larger ones in the list's place, on the same rows and selection.
    void chkThumbnailsClick();
    void chkGridClick();
    ThumbnailCache& Thumbnails() const { return *thumbnails_; }
    PreviewWindow* Preview() const { return preview_; }
    // Opens an archive as Open ZIP does, without its dialog (asking first when a change is pending): a .zip
    // dropped on the window, or the one named on the command line.
    void OpenArchiveFile(const QString& archive);
    // Imports a picture into the entry of a row as Import does, without its dialog: a file dropped on a row.
    void ImportFileInto(int row, const QString& file);
    // "Edit..." (the list's context menu, Ctrl+E): the row's entry exported as PNG into the temporary folder,
    // opened with the system's program for PNG files and watched; every save is imported into the entry
    // through the converting import, a refused one reported in the status line alone. Closing the TEX file
    // ends every session.
    void EditRow(int row);
    const EditSessions* Edits() const { return edits_; }
    // Ctrl+Z and Ctrl+Shift+Z: the last import (window, drop or editor save) undone or redone in place. The
    // history lives until the TEX file closes (Open ZIP, Reload TEX, Exit); its copies in the temporary
    // folder are bounded by kImportHistoryBytes, the oldest dropped.
    void UndoImport();
    void RedoImport();
    const ImportHistory* History() const { return history_.get(); }
    static constexpr std::uint64_t kImportHistoryBytes = std::uint64_t{256} << 20;
    // "Import folder..." (the list's context menu, and the menu of the Options group): every file of a
    // chosen folder goes into the entry whose exported name it carries, under the progress bar, then a
    // summary box tells each file's outcome. Each imported entry can be undone as a single import.
    void ImportFolderClick();
    // Several pictures dropped on the list: each into the entry of its exported name, as a folder's files.
    void ImportFiles(const std::vector<std::filesystem::path>& files);
    // "Find in folder..." (the Options group): asks for a game folder and a name pattern, looks through
    // every archive below it (with find's catalogue cache) and lists the hits in a dialog of their own;
    // choosing one opens its archive as Open ZIP does, question included, and selects and shows the entry.
    void FindInFolderClick();
    void OpenFoundEntry(const std::filesystem::path& archive, std::uint32_t offset);
    FindDialog* Finder() const { return findDialog_; }
    QPushButton* butFindInFolder = nullptr;
    QString findPattern_ = QStringLiteral("*");
    FindDialog* findDialog_ = nullptr;
    // "Restore original" (the menu of the Options group): after a confirmation, the archive's kept original
    // is put back and the archive opened again. Greyed out while none is kept.
    void RestoreOriginalClick();
    bool OriginalKept() const;
    // "Make mod...": a mod of the archive as written against its kept original, saved where the user says.
    void MakeModClick();
    // "Apply mod...": the mod's entries written into the open TEX file after the command line's checks, each
    // undoable as an import; a summary box tells each entry's outcome. Update ZIP writes them into the
    // archive.
    void ApplyModClick();
    void ZipMasterMessage(int errCode, const std::string& message);
    void ZipMasterProgress(ProgressType progrType, const std::string& fileName, std::uint64_t fileSize);
    void ZipMasterTotalProgress(std::uint64_t totalSize, int perCent);

    // Shared state.
    std::unique_ptr<Settings> SettingsFile;
    FileStream TexStream;
    // The file the extraction wrote (the entry's name made portable); empty from Open ZIP until it is known,
    // so that nothing of an earlier archive stays to be reloaded once another is chosen.
    std::string TexPathName;
    std::uint8_t ZipJob = 0; // 0 none, 1 extraction, 2 update
    std::int32_t SortColumn = 0;
    bool SortDescending = false;
    // The open archive, and the component under it (its events are the Zip* handlers).
    ResourceArchive Archive;
    ZipMaster& Zip = Archive.Component();
    // Where the open archive's TEX entry was extracted: Update ZIP takes the TEX file from there, the one
    // TexPathName names, even when TempPath was changed since.
    std::filesystem::path TexFolder;

    // Controls.
    QFrame* panTop = nullptr;
    QFrame* panTopLeft = nullptr;
    QFrame* panTopRight = nullptr;
    QLabel* lblZip = nullptr;
    QLineEdit* txtZipFile = nullptr;
    QLabel* lblTex = nullptr;
    QLineEdit* txtSource = nullptr;
    QPushButton* butOpen = nullptr;
    QPushButton* butUpdate = nullptr;
    QFrame* panNeedUpdate = nullptr;
    QLabel* lblShowOnly = nullptr;
    QCheckBox* chkRGBAonly = nullptr;
    QCheckBox* chkDXT1only = nullptr;
    QCheckBox* chkDXT3only = nullptr;
    QCheckBox* chkPALNOnly = nullptr;
    QPushButton* butReload = nullptr;
    QTreeView* lstTEX = nullptr;
    QListView* lstGrid = nullptr;
    QFrame* panBottom = nullptr;
    QPushButton* butImport = nullptr;
    QPushButton* butExport = nullptr;
    QFrame* panSearch = nullptr;
    QLabel* lblSearch = nullptr;
    QLineEdit* txtSearch = nullptr;
    QPushButton* butSearch = nullptr;
    QPushButton* butSearchPrev = nullptr;
    QPushButton* butSearchNext = nullptr;
    QPushButton* butOptions = nullptr;
    QPushButton* butExit = nullptr;
    QFrame* bvlBottom = nullptr;
    GradientProgressBar* ProgressBar2 = nullptr;
    QLabel* lblURL = nullptr;
    QGroupBox* grpOptions = nullptr;
    QPushButton* butOptionsOk = nullptr;
    QCheckBox* chkScript = nullptr;
    QCheckBox* chkXbox = nullptr;
    QCheckBox* chkPreview = nullptr;
    QCheckBox* chkExportPng = nullptr;
    QCheckBox* chkThumbnails = nullptr;
    QCheckBox* chkGrid = nullptr;
    QPushButton* butImportFolder = nullptr;
    QPushButton* butRestoreOriginal = nullptr;
    QPushButton* butMakeMod = nullptr;
    QPushButton* butApplyMod = nullptr;
    // Shown over the link only while a multi-export or a folder import runs; it, or Esc, stops the walk
    // between two entries.
    QPushButton* butCancelWork = nullptr;
    QFrame* status = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A walk over many entries: while it lives, the window repaints between entries (WorkStopAsked), input
    // other than Esc, Cancel and the boxes the walk opens is dropped, and Cancel shows.
    class LongWork;
    // Lets the window repaint and take Esc or Cancel; true once either asked the walk to stop.
    bool WorkStopAsked();
    // The input a walk drops; Esc is taken as Cancel.
    bool DroppedDuringWork(QObject* watched, QEvent* event);
    void PlaceCancelWork();
    bool working_ = false;
    bool stopAsked_ = false;
    void CreateControls();
    void ConnectHandlers();
    // Runs a handler; whatever escapes it goes to the generic error display, never into Qt.
    template <class Handler>
    void Guard(Handler&& handler) noexcept;
    // "Error: " + message in the status line and in an error box.
    void ReportError(const std::string& message);
    void AlignChildren();
    void AlignTopPanels();
    void LoadBox(QCheckBox* box, bool value, void (TfrmQuornel::*handler)());
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    std::vector<int> SelectedRows() const; // in display order
    // The list, or the grid while it is shown in the list's place.
    QAbstractItemView* ShownView() const;
    ExportItem ItemOfRow(int row) const;
    void MarkFound(int row);
    int FocusedRow() const;
    bool RowMatches(int row, const QString& pattern) const;
    void ClearTempAtExit();
    // The preview closed with the program, its being open kept for the next start.
    void ClosePreviewAtExit();
    void EndProgram();
    // A drag over the list: a picture on a row of a known kind, or an archive anywhere; true when handled.
    bool DropOnList(QEvent* event);
    // A press and move on the selected rows drags them out: each exported (as PNG with Export as PNG
    // ticked) into the temporary folder's Drag subfolder and offered as files; true when it started a drag.
    bool DragRowsOut(QMouseEvent* mouse);
    std::optional<QPoint> dragFrom_;
    // The row a dragged picture is over, framed while it is there; hidden otherwise.
    void MarkDropRow(QEvent* event);
    QFrame* dropMark_ = nullptr;
    // Open ZIP found the archive held by another program and opened it for viewing and export.
    bool heldElsewhere_ = false;
    // False, with the lock's text reported, while another program still holds the archive; once it lets
    // go, the lock is this window's.
    bool ArchiveFreeForChange();

public:
    // What a drag of the selected rows carries: the files they were just exported to; none when no row of
    // a known kind is selected or no file could be written.
    std::unique_ptr<QMimeData> RowDragData();

private:
    // The focused row (or the first selected one) into the preview, when it is open.
    void FollowSelection();
    // After an import: the entry decoded again.
    void RefreshPreview();

    Prompts& prompts_;
    std::filesystem::path executable_;
    CatalogueModel* model_ = nullptr;
    QLabel* statusPanels_[3] = {nullptr, nullptr, nullptr};
    bool terminated_ = false;
    bool ended_ = false;
    bool closing_ = false;
    // An import was confirmed while the update's add ran: the add had read the TEX file already.
    bool importDuringUpdate_ = false;
    bool centred_ = false;
    PreviewWindow* preview_ = nullptr;
    ThumbnailCache* thumbnails_ = nullptr;
    // A drop or the command line stands in for the next file dialog of Open ZIP or Import.
    std::optional<QString> givenFile_;
    EditSessions* edits_ = nullptr;
    std::unique_ptr<ImportHistory> history_;
    // Runs an import of the entry at offset, its bytes kept before and after for undo.
    void RecordImport(std::uint32_t offset, const std::function<void(const EntryCopy& before)>& import);
    // Whether the save went into the entry.
    bool EditorSaved(const QString& file, std::uint32_t offset, TexKind kind);
    // Moves what the editors wrote that the archive does not hold out of the temporary folder, and says
    // where; KeepLeftoverEdits, before the folder is emptied, whatever an editor saved there once the
    // watching ended.
    void KeepEditorWork();
    void KeepLeftoverEdits();
    void KeepEditFilesOf(const std::filesystem::path& target,
                         const std::vector<std::filesystem::path>& files);
    // Every entry of the TEX file, shown or not, with the names the multi-export gives it.
    std::vector<FolderEntry> FolderEntries();
    // Imports the matched files and shows the summary; what names the walk in its texts.
    void ImportMatched(const std::string& what, const std::vector<FolderEntry>& entries,
                       const std::vector<FolderMatch>& matches);
    void ShowOptionsMenu(const QPoint& at);
    void RefreshOptionActions();
    QAction* actImportFolder_ = nullptr;
    QAction* actRestoreOriginal_ = nullptr;
};

} // namespace quornel
