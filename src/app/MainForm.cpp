/*
 * Runs the main window of a texture archive editor. Opening a ZIP archive extracts its TEX file
 * into the temporary folder, and the end-of-batch event inside that call parses the file into the
 * rows the views show. Signals reach the handlers through Guard, and these share Archive,
 * TexStream, TexPathName, model_ and history_. Imports, edits, undo and mods write the extracted
 * TEX file alone and show panNeedUpdate, and Update ZIP carries the file into the archive.
 * CloseTex has to run before another file is parsed. Long walks pump the event loop, so working_
 * and an application-wide event filter hold back other commands.
 */
#include "app/MainForm.h"

#include "app/Application.h"
#include "app/CatalogueModel.h"
#include "app/EditSessions.h"
#include "app/FindDialog.h"
#include "app/FormLayout.h"
#include "app/GradientProgressBar.h"
#include "app/PreviewWindow.h"
#include "app/QtText.h"
#include "app/ThumbnailCache.h"
#include "app/ThumbnailViews.h"
#include "common/ClearTempDir.h"
#include "common/Error.h"
#include "common/KeptEdits.h"
#include "common/platform/Platform.h"
#include "export/ExportCommand.h"
#include "export/ExportPng.h"
#include "export/SameAsExport.h"
#include "export/SkippedExport.h"
#include "import/FolderFiles.h"
#include "import/ImportCommand.h"
#include "import/ImportHistory.h"
#include "tex/Catalogue.h"
#include "tex/TexFormat.h"
#include "workspace/CatalogueCache.h"
#include "workspace/FindInFolder.h"
#include "workspace/ModApply.h"
#include "workspace/ModFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <map>
#include <system_error>
#include <utility>

namespace quornel {

namespace {

// Measured against the outer width, borders included, in FormResize, so the client area is brought
// back to 632 pixels whenever it gets narrower.
constexpr int kMinOuterWidth = 640;
// The form's single-line border on each side: 632 + 2 x 4 = 640.
constexpr int kFormBorder = 4;
// Starting widths in column order, 617 pixels together. They are applied once in CreateControls.
// After that lstTEXResize recalculates the width of kColName at each resize of the list, while the
// other columns keep theirs.
constexpr int kStartColumnWidths[kCatalogueColumnCount] = {75, 260, 45, 75, 45, 117};

constexpr const char* kOpenZipTitle = "Select Vantorr Engine ressource archive (ZIP)...";
// Two labels over one and the same pattern. Each label already names its pattern in brackets, so
// FilterEntries hands both on as they stand.
constexpr const char* kOpenZipFilter =
    "Ostravel - Ressource Archive (*.ZIP)|*.ZIP|Tessaline - Ressource Archive (*.ZIP)|*.ZIP";
constexpr const char* kMultiExportTitle = "Select directory for multi-export....";
constexpr const char* kImportFolderTitle = "Select directory for folder import...";

constexpr const char* kWarningText =
    "Welcome to\nQuornel\n\nThis tool can modify .TEX files (inside .ZIP archives) from Vantorr engine based "
    "games.\nThat means (at least):\n- Ostravel\n- Morvanth\n- Tessaline\nYou should consider making a "
    "backup of "
    "those files.\n\nThis tool is provided with no guarantee.\nIt is in no way an official tool.\n\nDo you "
    "understand and accept that this tool might mess up your TEX files ?";
constexpr const char* kTooBadText = "Too bad... Run it back when you are not afraid anymore. :-P";
constexpr const char* kCloseText = "Are you sure you want to close the program ?";
constexpr const char* kAttentionText = "ATTENTION: You haven't updated the ZIP file with\nyour changes done "
                                       "to the TEX file.\n\nAre you SURE you "
                                       "want to exit WITHOUT keeping changes?";
constexpr const char* kOpenOverChangesText =
    "ATTENTION: You haven't updated the ZIP file with\nyour changes done "
    "to the TEX file.\n\nAre you SURE you want to open another ZIP "
    "file WITHOUT keeping changes?";
constexpr const char* kNotArchiveStatus = "Error: Not an Tessaline ZIP file.";
constexpr const char* kNotArchiveText = "Error: Not an Tessaline ZIP archive.\n\nNote: You must not rename "
                                        "Tessaline ZIP files\nor this tool will be unable to recognize them.";

// "Label (*.X)|*.X|..." as the dialog's filter entries; each label names its own pattern.
QStringList FilterEntries(const std::string& vclFilter) {
    // Labels and patterns alternate after the split, so the loop takes two parts at a time. "A
    // (*.x)|*.x|B|*.y" splits into four parts and gives two entries. The test on i + 1 drops a
    // last label that has no pattern, and an empty text, which splits into one empty part, gives
    // no entry.
    const QStringList parts = QString::fromStdString(vclFilter).split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& label = parts[i];
        const QString& pattern = parts[i + 1];
        // A label "Pictures" over "*.png" becomes "Pictures (*.png)". The search in the label is
        // case-sensitive, so "(*.PNG)" in a label does not count as naming "*.png".
        entries.append(label.contains(QStringLiteral("(") + pattern + QStringLiteral(")"))
                           ? label
                           : label + QStringLiteral(" (") + pattern + QStringLiteral(")"));
    }
    return entries;
}

// Changes the 26 ASCII letters alone and works on its own copy of the text, so the length stays
// the same and letters such as umlauts keep their case. RowMatches needs both the pattern and the
// cell to have gone through here, otherwise "wall" would not be found in "Wall".
QString UpperAtoZ(QString text) {
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - u'a' + u'A');
        }
    }
    return text;
}

// The hundreds go before the point and the remainder after it: 190 gives 1 and 90, so "1.90".
std::string VersionText(int version) {
    return std::to_string(version / 100) + "." + std::to_string(version % 100);
}

// A line along the top edge, as a lowered bevel draws it.
class TopLine : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // Replaces the frame's own painting and does not call the base class. A dark line in pixel row
    // 0 and a light one in row 1 make the bevel, and each ends at width() - 1, the last column of
    // the widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

// A row of kFormLayout, named by its control; a name missing from the table does not compile.
struct LayoutRow {
    // The constructor is not explicit, so a plain literal such as "panTop" can be passed where
    // Make expects a LayoutRow. Being consteval, it runs the table search while compiling. The
    // stored pointer leads into kFormLayout itself, so copying a LayoutRow costs nothing.
    consteval LayoutRow(const char* name) : place(&kFormLayout[FormPlaceOf(name)]) {}
    const FormPlace* place;
};

// The length is passed along because a string_view need not end in a zero byte. The names are
// taken as Latin-1, one character for each byte.
QString NameText(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The control of a layout row, made in the parent the row names (made before it) at its start place.
template <class W>
W* Make(QWidget* form, LayoutRow row) {
    // The parent is found by its object name among the controls made so far, so CreateControls has
    // to make a container before anything that lies in it. The new control belongs to that parent,
    // which deletes it. With assertions compiled out, a name that is not found would give a null
    // parent and so a separate top-level window.
    const FormPlace& p = *row.place;
    QWidget* parent = p.parent == kFormName ? form : form->findChild<QWidget*>(NameText(p.parent));
    Q_ASSERT(parent != nullptr);
    W* w = new W(parent);
    // This name is the only link between the control and its layout row: later Make calls look
    // parents up by it, and Arrange finds the control by it on every resize.
    w->setObjectName(NameText(p.name));
    w->setGeometry(p.x, p.y, p.width, p.height);
    return w;
}

QFrame* MakePanel(QWidget* form, LayoutRow row, QFrame::Shadow bevel) {
    auto* panel = Make<QFrame>(form, row);
    // A Plain panel gets no frame at all, so the line width set below shows only on the raised and
    // sunken ones.
    panel->setFrameShape(bevel == QFrame::Plain ? QFrame::NoFrame : QFrame::Panel);
    panel->setFrameShadow(bevel);
    panel->setLineWidth(1);
    return panel;
}

} // namespace

// The border between Qt's event loop and the handlers: an exception must not travel through Qt's
// own code, so it ends here in an error box. A std::exception shows its own text, anything else a
// fixed one. Since Guard is noexcept, an exception thrown while the box is being shown ends the
// program. Code after a Guard call runs whether the handler failed or not, so results have to be
// initialised before it.
template <class Handler>
void TfrmQuornel::Guard(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowGenericError(ToQt(e.what()));
    } catch (...) {
        ShowGenericError(QStringLiteral("Unknown error."));
    }
}

// The steps build on each other. The controls must exist before they can be connected or aligned,
// and the archive component gets its callbacks before FormCreate loads its libraries. FormCreate
// comes last because it puts the stored settings into the finished controls and may already show
// boxes.
TfrmQuornel::TfrmQuornel(Prompts& prompts, const std::filesystem::path& executable, QWidget* parent)
    : QWidget(parent), prompts_(prompts), executable_(executable) {
    setObjectName(QStringLiteral("frmQuornel"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    // The form's 8-point sans serif, 11 pixels high: the layout's pixel figures are made for it.
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);
    resize(kFormClientWidth, kFormClientHeight);

    CreateControls();
    ConnectHandlers();
    AlignChildren();

    // The callbacks hold the bare window pointer and run inside the calls made on the archive
    // component. An exception thrown by ParseTex in the progress callback therefore travels out
    // through the extraction call rather than through Guard.
    Zip.OnMessage = [this](int code, const std::string& message) { ZipMasterMessage(code, message); };
    Zip.OnProgress = [this](ProgressType type, const std::string& name, std::uint64_t size) {
        ZipMasterProgress(type, name, size);
    };
    Zip.OnTotalProgress = [this](std::uint64_t total, int percent) {
        ZipMasterTotalProgress(total, percent);
    };
    // Keeps the window painting and answering while the component packs or unpacks on this thread.
    // It also means that any button can be clicked in the middle of an extraction or update, which
    // is why the handlers that use the archive test Zip.Busy() first.
    Zip.OnProcessEvents = [] { QCoreApplication::processEvents(); };

    FormCreate();
}

TfrmQuornel::~TfrmQuornel() {
    FormDestroy();
}

// The order of creation carries meaning twice over: Make finds a parent by name, so containers
// come first, and among siblings the one made later lies on top. The boxes get their start state
// here, before ConnectHandlers, so setting them runs no handler and stores nothing.
void TfrmQuornel::CreateControls() {
    panTop = MakePanel(this, "panTop", QFrame::Plain);
    panTopRight = MakePanel(this, "panTopRight", QFrame::Sunken);
    panTopLeft = MakePanel(this, "panTopLeft", QFrame::Sunken);

    lblZip = Make<QLabel>(this, "lblZip");
    lblZip->setText(QStringLiteral("ZIP:"));
    lblZip->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtZipFile = Make<QLineEdit>(this, "txtZipFile");
    txtZipFile->setReadOnly(true);
    lblTex = Make<QLabel>(this, "lblTex");
    lblTex->setText(QStringLiteral("TEX:"));
    lblTex->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtSource = Make<QLineEdit>(this, "txtSource");
    txtSource->setReadOnly(true);
    // Made before Update ZIP, so that the red frame lies behind it.
    panNeedUpdate = Make<QFrame>(this, "panNeedUpdate");
    // Without this the frame would not paint its own background, and the red set in its palette
    // would not be seen.
    panNeedUpdate->setAutoFillBackground(true);
    QPalette red = panNeedUpdate->palette();
    red.setColor(QPalette::Window, Qt::red);
    panNeedUpdate->setPalette(red);
    // Whether this frame is hidden is the window's record of unsaved changes: shown means that the
    // TEX file may hold something the archive does not. The code asks isHidden() and not
    // isVisible(), because isVisible() is also false while the window itself is not on screen.
    panNeedUpdate->hide();
    butOpen = Make<QPushButton>(this, "butOpen");
    butOpen->setText(QStringLiteral("Open ZIP"));
    // Qt presses a default button on Enter only inside a dialog. This window is a plain widget, so
    // keyPressEvent does that part itself.
    butOpen->setDefault(true);
    butUpdate = Make<QPushButton>(this, "butUpdate");
    butUpdate->setText(QStringLiteral("Update ZIP"));
    butUpdate->setEnabled(false);

    lblShowOnly = Make<QLabel>(this, "lblShowOnly");
    lblShowOnly->setText(QStringLiteral("Show only :"));
    chkRGBAonly = Make<QCheckBox>(this, "chkRGBAonly");
    chkRGBAonly->setText(QStringLiteral("RGBA"));
    chkRGBAonly->setChecked(true);
    chkDXT1only = Make<QCheckBox>(this, "chkDXT1only");
    chkDXT1only->setText(QStringLiteral("DXT1"));
    chkDXT1only->setChecked(true);
    chkDXT3only = Make<QCheckBox>(this, "chkDXT3only");
    chkDXT3only->setText(QStringLiteral("DXT3"));
    chkDXT3only->setChecked(true);
    chkPALNOnly = Make<QCheckBox>(this, "chkPALNOnly");
    chkPALNOnly->setText(QStringLiteral("PALN"));
    chkPALNOnly->setChecked(false);
    butReload = Make<QPushButton>(this, "butReload");
    butReload->setText(QStringLiteral("Reload TEX"));
    butReload->setEnabled(false);

    model_ = new CatalogueModel(this);
    lstTEX = Make<QTreeView>(this, "lstTEX");
    lstTEX->setModel(model_);
    lstTEX->setRootIsDecorated(false);
    lstTEX->setItemsExpandable(false);
    lstTEX->setUniformRowHeights(true);
    lstTEX->setAllColumnsShowFocus(true);
    lstTEX->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstTEX->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstTEX->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A press on a selected row keeps the selection until release, so that several rows can be dragged
    // out; the drag itself is the window's (DragRowsOut), never the view's.
    lstTEX->setDragEnabled(true);
    lstTEX->setSortingEnabled(false);
    // sectionClicked comes only from clickable headers, and lstTEXColumnClick depends on it. The
    // view's own sorting is off, as the rows are ordered in the model by SortRows.
    lstTEX->header()->setSectionsClickable(true);
    lstTEX->header()->setSectionsMovable(false);
    // lstTEXResize gives the spare width to the name column. A stretching last section would
    // compete with it for the same pixels.
    lstTEX->header()->setStretchLastSection(false);
    lstTEX->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < kCatalogueColumnCount; ++c) {
        lstTEX->header()->resizeSection(c, kStartColumnWidths[c]);
    }
    thumbnails_ = new ThumbnailCache(this);
    model_->SetThumbnails(thumbnails_);
    lstTEX->setIconSize(QSize(kListThumbnailSide, kListThumbnailSide));
    lstGrid = Make<QListView>(this, "lstGrid");
    // The grid is handed the list's selection model, since the window reads and sets selection and
    // current row through lstTEX->selectionModel() whichever view is shown. This has to follow
    // setModel on the list, which gives the list a new selection model.
    SetUpThumbnailGrid(*lstGrid, *model_, *lstTEX->selectionModel());
    lstGrid->hide();
    new ThumbnailFeed(*thumbnails_, *model_, *lstTEX, kListThumbnailSide);
    new ThumbnailFeed(*thumbnails_, *model_, *lstGrid, kGridThumbnailSide);

    panBottom = MakePanel(this, "panBottom", QFrame::Plain);
    butImport = Make<QPushButton>(this, "butImport");
    butImport->setText(QStringLiteral("Import"));
    butImport->setEnabled(false);
    butExport = Make<QPushButton>(this, "butExport");
    butExport->setText(QStringLiteral("Export"));
    butExport->setEnabled(false);

    panSearch = MakePanel(this, "panSearch", QFrame::Plain);
    lblSearch = Make<QLabel>(this, "lblSearch");
    lblSearch->setText(QStringLiteral("Search:"));
    txtSearch = Make<QLineEdit>(this, "txtSearch");
    butSearch = Make<QPushButton>(this, "butSearch");
    butSearch->setText(QStringLiteral("Search"));
    butSearchPrev = Make<QPushButton>(this, "butSearchPrev");
    butSearchPrev->setText(QStringLiteral("Prev."));
    butSearchPrev->setEnabled(false);
    butSearchNext = Make<QPushButton>(this, "butSearchNext");
    butSearchNext->setText(QStringLiteral("Next"));
    butSearchNext->setEnabled(false);

    butOptions = Make<QPushButton>(this, "butOptions");
    butOptions->setText(QStringLiteral("Options"));
    butExit = Make<QPushButton>(this, "butExit");
    butExit->setText(QStringLiteral("Exit"));
    bvlBottom = Make<TopLine>(this, "bvlBottom");
    ProgressBar2 = Make<GradientProgressBar>(this, "ProgressBar2");
    lblURL = Make<QLabel>(this, "lblURL");
    lblURL->setText(QString::fromLatin1(kHomeUrl));
    lblURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont linkFont = lblURL->font();
    linkFont.setUnderline(true);
    lblURL->setFont(linkFont);
    QPalette blue = lblURL->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblURL->setPalette(blue);
    lblURL->setCursor(Qt::PointingHandCursor);
    lblURL->setToolTip(QStringLiteral("Go there for latest version"));
    // Not one of the form's laid-out controls: it lies over the link, and only while long work runs.
    butCancelWork = new QPushButton(panBottom);
    butCancelWork->setObjectName(QStringLiteral("butCancelWork"));
    butCancelWork->setText(QStringLiteral("Cancel"));
    butCancelWork->setToolTip(QStringLiteral("Stop after the entry in work (Esc)"));
    // A click on Cancel must not take the keyboard focus from the view the user was working in.
    butCancelWork->setFocusPolicy(Qt::NoFocus);
    butCancelWork->hide();

    grpOptions = Make<QGroupBox>(this, "grpOptions");
    grpOptions->setTitle(QStringLiteral("Options"));
    grpOptions->setAutoFillBackground(true);
    butOptionsOk = Make<QPushButton>(this, "butOptionsOk");
    butOptionsOk->setText(QStringLiteral("OK"));
    chkScript = Make<QCheckBox>(this, "chkScript");
    chkScript->setText(QStringLiteral("Save .TPS information (for QPR Maker tool) script when exporting"));
    chkScript->hide();
    chkScript->setEnabled(false);
    chkXbox = Make<QCheckBox>(this, "chkXbox");
    chkXbox->setText(QStringLiteral("XBox mode (swizzle/unswizzle textures automatically)"));
    chkPreview = Make<QCheckBox>(this, "chkPreview");
    chkPreview->setText(QStringLiteral("Preview"));
    chkExportPng = Make<QCheckBox>(this, "chkExportPng");
    chkExportPng->setText(QStringLiteral("Export as PNG"));
    chkExportPng->setToolTip(QStringLiteral("Exports write PNG pictures instead of TGA and DDS files"));
    butImportFolder = Make<QPushButton>(this, "butImportFolder");
    butImportFolder->setText(QStringLiteral("Import folder..."));
    butImportFolder->setToolTip(
        QStringLiteral("Import every picture of a folder into the entry of its name"));
    butFindInFolder = Make<QPushButton>(this, "butFindInFolder");
    butFindInFolder->setText(QStringLiteral("Find in folder..."));
    butFindInFolder->setToolTip(QStringLiteral("Find entries by name in every archive of a game folder"));
    butRestoreOriginal = Make<QPushButton>(this, "butRestoreOriginal");
    butRestoreOriginal->setText(QStringLiteral("Restore original"));
    butMakeMod = Make<QPushButton>(this, "butMakeMod");
    butMakeMod->setText(QStringLiteral("Make mod..."));
    butMakeMod->setToolTip(QStringLiteral("Save the entries changed since the kept original as a mod file"));
    butApplyMod = Make<QPushButton>(this, "butApplyMod");
    butApplyMod->setText(QStringLiteral("Apply mod..."));
    butApplyMod->setToolTip(QStringLiteral("Write a mod file's entries into the TEX file"));
    chkThumbnails = Make<QCheckBox>(this, "chkThumbnails");
    chkThumbnails->setText(QStringLiteral("Thumbnails"));
    chkThumbnails->setChecked(true);
    chkGrid = Make<QCheckBox>(this, "chkGrid");
    chkGrid->setText(QStringLiteral("Grid (Ctrl+G)"));
    chkGrid->setToolTip(QStringLiteral("Larger thumbnails in a grid in place of the list"));
    grpOptions->raise();
    grpOptions->hide();

    status = MakePanel(this, "status", QFrame::Plain);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 1, 0, 0);
    statusLayout->setSpacing(2);
    // A width of 0 marks the panel that takes what is left: the first two are fixed at 40 and 90
    // pixels with stretch 0, the third gets stretch 1. The same index is used later, 1 for the
    // entry count and 2 for the status text.
    const int panelWidths[3] = {40, 90, 0};
    const char* panelTexts[3] = {"Total", "0 entries", "Idle"};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(QString::fromLatin1(panelTexts[i]), status);
        panel->setObjectName(QStringLiteral("statusPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(i == 0 ? QFrame::Raised : QFrame::Sunken);
        panel->setAlignment(i == 2 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        panel->setIndent(2);
        if (panelWidths[i] > 0) {
            panel->setFixedWidth(panelWidths[i]);
        } else {
            // A long status text must not widen the window.
            panel->setMinimumWidth(1);
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        statusLayout->addWidget(panel, panelWidths[i] > 0 ? 0 : 1);
        statusPanels_[i] = panel;
    }
}

void TfrmQuornel::ConnectHandlers() {
    // Connects a signal to a member function and wraps the call in Guard. The inner lambda takes
    // no arguments, so signals that carry some, such as doubleClicked or currentChanged, can be
    // connected the same way. Handlers that need the arguments are connected by hand further down.
    const auto on = [this](auto* sender, auto signal, void (TfrmQuornel::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    };
    on(butExit, &QPushButton::clicked, &TfrmQuornel::butExitClick);
    on(butOpen, &QPushButton::clicked, &TfrmQuornel::butOpenClick);
    on(butUpdate, &QPushButton::clicked, &TfrmQuornel::butUpdateClick);
    on(butReload, &QPushButton::clicked, &TfrmQuornel::butReloadClick);
    on(butImport, &QPushButton::clicked, &TfrmQuornel::butImportClick);
    on(butExport, &QPushButton::clicked, &TfrmQuornel::butExportClick);
    // The boxes use toggled rather than clicked, so a change made by code runs the handler too.
    // chkThumbnailsClick counts on this when it unchecks the grid box. Where it is not wanted, as
    // in LoadBox and OpenPreview, a QSignalBlocker holds the signal back.
    on(chkRGBAonly, &QCheckBox::toggled, &TfrmQuornel::chkRGBAonlyClick);
    on(chkDXT1only, &QCheckBox::toggled, &TfrmQuornel::chkDXT1onlyClick);
    on(chkDXT3only, &QCheckBox::toggled, &TfrmQuornel::chkDXT3onlyClick);
    on(chkPALNOnly, &QCheckBox::toggled, &TfrmQuornel::chkPALNOnlyClick);
    on(txtSearch, &QLineEdit::textChanged, &TfrmQuornel::txtSearchChange);
    on(butSearch, &QPushButton::clicked, &TfrmQuornel::butSearchClick);
    on(butSearchNext, &QPushButton::clicked, &TfrmQuornel::butSearchNextClick);
    on(butSearchPrev, &QPushButton::clicked, &TfrmQuornel::butSearchPrevClick);
    on(butOptions, &QPushButton::clicked, &TfrmQuornel::butOptionsClick);
    on(butOptionsOk, &QPushButton::clicked, &TfrmQuornel::butOptionsOkClick);
    on(chkXbox, &QCheckBox::toggled, &TfrmQuornel::chkXboxClick);
    on(chkScript, &QCheckBox::toggled, &TfrmQuornel::chkScriptClick);
    on(chkPreview, &QCheckBox::toggled, &TfrmQuornel::chkPreviewClick);
    on(chkExportPng, &QCheckBox::toggled, &TfrmQuornel::chkExportPngClick);
    on(chkThumbnails, &QCheckBox::toggled, &TfrmQuornel::chkThumbnailsClick);
    on(chkGrid, &QCheckBox::toggled, &TfrmQuornel::chkGridClick);
    on(lstTEX, &QTreeView::doubleClicked, &TfrmQuornel::OpenPreview);
    on(lstGrid, &QListView::doubleClicked, &TfrmQuornel::OpenPreview);
    // The current row can move without any change of selection, as MarkFound does it, so the
    // preview listens to this signal as well as to selectionChanged.
    on(lstTEX->selectionModel(), &QItemSelectionModel::currentChanged, &TfrmQuornel::FollowSelection);

    connect(lstTEX->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { Guard([this, column] { lstTEXColumnClick(column); }); });
    // The Import and Export buttons are brought up to date first and the preview after them, both
    // for one change of selection. If the first step throws, Guard reports it and the preview is
    // not moved.
    connect(lstTEX->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                Guard([&] {
                    OnSelectionChanged(selected, deselected);
                    FollowSelection();
                });
            });

    // These panels and the list are plain Qt widgets, so their resize events are caught in
    // eventFilter, which then places their children or adjusts the name column.
    panTop->installEventFilter(this);
    panTopLeft->installEventFilter(this);
    panBottom->installEventFilter(this);
    lstTEX->installEventFilter(this);
    auto* edit = new QAction(QStringLiteral("Edit..."), this);
    edit->setObjectName(QStringLiteral("actEdit"));
    edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    addAction(edit);
    const auto editFocused = [this] { Guard([this] { EditRow(FocusedRow()); }); };
    connect(edit, &QAction::triggered, this, editFocused);
    actImportFolder_ = new QAction(QStringLiteral("Import folder..."), this);
    actImportFolder_->setObjectName(QStringLiteral("actImportFolder"));
    connect(actImportFolder_, &QAction::triggered, this, [this] { Guard([this] { ImportFolderClick(); }); });
    actRestoreOriginal_ = new QAction(QStringLiteral("Restore original"), this);
    actRestoreOriginal_->setObjectName(QStringLiteral("actRestoreOriginal"));
    connect(actRestoreOriginal_, &QAction::triggered, this,
            [this] { Guard([this] { RestoreOriginalClick(); }); });
    on(butImportFolder, &QPushButton::clicked, &TfrmQuornel::ImportFolderClick);
    on(butRestoreOriginal, &QPushButton::clicked, &TfrmQuornel::RestoreOriginalClick);
    on(butMakeMod, &QPushButton::clicked, &TfrmQuornel::MakeModClick);
    on(butApplyMod, &QPushButton::clicked, &TfrmQuornel::ApplyModClick);
    on(butFindInFolder, &QPushButton::clicked, &TfrmQuornel::FindInFolderClick);
    // Only sets the flag. The walk reads it between two entries through WorkStopAsked, so nothing
    // is broken off halfway through a file.
    connect(butCancelWork, &QPushButton::clicked, this, [this] { stopAsked_ = true; });
    grpOptions->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grpOptions, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Guard([this, at] { ShowOptionsMenu(at); }); });
    auto* undo = new QAction(QStringLiteral("Undo"), this);
    undo->setObjectName(QStringLiteral("actUndo"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addAction(undo);
    connect(undo, &QAction::triggered, this, [this] { Guard([this] { UndoImport(); }); });
    auto* redo = new QAction(QStringLiteral("Redo"), this);
    redo->setObjectName(QStringLiteral("actRedo"));
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    addAction(redo);
    connect(redo, &QAction::triggered, this, [this] { Guard([this] { RedoImport(); }); });
    // The usual keys press the buttons themselves, so that a disabled button's key does nothing either.
    const auto key = [this](QKeySequence keys, const std::function<void()>& press) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        addAction(action);
        connect(action, &QAction::triggered, this, [this, press] { Guard(press); });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { butOpen->click(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { butUpdate->click(); });
    key(QKeySequence(Qt::Key_F5), [this] { butReload->click(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        txtSearch->setFocus(Qt::ShortcutFocusReason);
        txtSearch->selectAll();
    });
    key(QKeySequence(Qt::Key_F3), [this] { butSearchNext->click(); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { butSearchPrev->click(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { butExit->click(); });

    // The row's menu: what acts on rows, each through its button's or key's own handler.
    const auto rowAction = [this](const char* text, const std::function<void()>& run) {
        auto* action = new QAction(QString::fromLatin1(text), this);
        connect(action, &QAction::triggered, this, [this, run] { Guard(run); });
        return action;
    };
    QAction* exportRow = rowAction("Export", [this] { butExport->click(); });
    QAction* importRow = rowAction("Import", [this] { butImport->click(); });
    QAction* previewRow = rowAction("Preview", [this] { OpenPreview(); });
    QAction* makeMod = rowAction("Make mod...", [this] { butMakeMod->click(); });
    QAction* applyMod = rowAction("Apply mod...", [this] { butApplyMod->click(); });
    lstTEX->setContextMenuPolicy(Qt::CustomContextMenu);
    lstGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Passes the grid's request on as if it were the list's, so that one handler serves both. The
    // position is in the grid's viewport then, which fits because the handler asks ShownView(),
    // and that is the grid whenever the grid can be clicked.
    connect(lstGrid, &QWidget::customContextMenuRequested, lstTEX, &QWidget::customContextMenuRequested);
    // Builds the menu anew at each request. Without an open TEX file there is none, and a click
    // below the rows gives only the part for the whole archive. The actions are shared with the
    // keys and belong to the window. The menu only borrows them, so the local QMenu can go at the
    // end without deleting them.
    connect(lstTEX, &QWidget::customContextMenuRequested, this,
            [this, edit, undo, redo, exportRow, importRow, previewRow, makeMod, applyMod](const QPoint& at) {
                if (!TexStream.IsOpen()) {
                    return;
                }
                QMenu menu(this);
                if (const QModelIndex index = ShownView()->indexAt(at); index.isValid()) {
                    // A row outside the selection becomes it, as a click makes it; a row inside keeps the
                    // selection, so that the menu exports all of it. Edit works on the row under the pointer.
                    QItemSelectionModel* selection = lstTEX->selectionModel();
                    if (!selection->isRowSelected(index.row())) {
                        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
                    } else {
                        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                    }
                    const bool known = model_->Row(index.row()).kind != TexKind::Unknown;
                    // Read after the selection was changed above: setCurrentIndex runs
                    // lstTEXSelectItem through the selection signal, and that sets the two buttons
                    // by the kind of the row. Copied earlier, these states would belong to the
                    // previous selection.
                    exportRow->setEnabled(butExport->isEnabled());
                    importRow->setEnabled(butImport->isEnabled());
                    previewRow->setEnabled(true);
                    edit->setEnabled(known);
                    menu.addAction(exportRow);
                    menu.addAction(importRow);
                    menu.addAction(previewRow);
                    menu.addAction(edit);
                    menu.addSeparator();
                }
                // A folder goes into the whole list.
                actImportFolder_->setEnabled(true);
                menu.addAction(actImportFolder_);
                // The mods act on the whole archive, as their buttons do.
                makeMod->setEnabled(butMakeMod->isEnabled());
                applyMod->setEnabled(butApplyMod->isEnabled());
                menu.addAction(makeMod);
                menu.addAction(applyMod);
                menu.addSeparator();
                undo->setEnabled(history_ && history_->CanUndo());
                redo->setEnabled(history_ && history_->CanRedo());
                menu.addAction(undo);
                menu.addAction(redo);
                // Runs its own event loop until the menu closes, and the chosen action is carried
                // out before it returns. The position came in viewport coordinates, so the
                // viewport maps it to the screen. Mapping from the view itself would be off by the
                // height of the header.
                menu.exec(ShownView()->viewport()->mapToGlobal(at));
                // The keys stay live whatever the menu showed.
                edit->setEnabled(true);
                undo->setEnabled(true);
                redo->setEnabled(true);
            });
    // Pictures are dropped on rows, archives anywhere.
    setAcceptDrops(true);
    lstTEX->viewport()->setAcceptDrops(true);
    // A scroll area gets its mouse and drag events through its viewport, not through the view, so
    // a filter on lstTEX alone would miss drops and the start of a drag.
    lstTEX->viewport()->installEventFilter(this);
    lstGrid->viewport()->setAcceptDrops(true);
    lstGrid->viewport()->installEventFilter(this);
    auto* grid = new QAction(QStringLiteral("Grid"), this);
    grid->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    addAction(grid);
    connect(grid, &QAction::triggered, this, [this] {
        // toggle() works on a disabled box too, so the key has to ask first. The box is disabled
        // while thumbnails are off, as the grid shows nothing else.
        if (chkGrid->isEnabled()) {
            chkGrid->toggle();
        }
    });
    lblURL->installEventFilter(this);
}

// ---- Start and end ----

void TfrmQuornel::LoadBox(QCheckBox* box, bool value, void (TfrmQuornel::*handler)()) {
    // A box whose loaded state differs from the form's changes, and its handler stores the value. Called
    // directly, so that a refused write ends the start-up like any other.
    if (box->isChecked() != value) {
        // Without the blocker the toggled signal would run the handler a first time inside Guard,
        // where a refused write would be shown and swallowed, and the direct call below would then
        // run it a second time.
        const QSignalBlocker blocker(box);
        box->setChecked(value);
        (this->*handler)();
    }
}

// Loads the settings into the boxes, makes sure of the temporary folder, asks the first-run
// question and loads the ZIP libraries, in that order. A missing temporary folder that cannot be
// made, or a No to the question, sets terminated_ and leaves before the libraries are loaded. One
// try block surrounds it all, so the first step that throws skips the rest.
void TfrmQuornel::FormCreate() {
    SettingsFile = std::make_unique<Settings>(Settings::ForExecutable(executable_));
    // The list counts as sorted by column 0 ascending without a mark in the header. The first
    // click on column 0 therefore already turns the order to descending.
    SortColumn = 0;
    SortDescending = false;
    try {
        SettingsFile->FirstRunOrUpgrade();

        LoadBox(chkRGBAonly, SettingsFile->ShowOnlyRgba(), &TfrmQuornel::chkRGBAonlyClick);
        LoadBox(chkDXT1only, SettingsFile->ShowOnlyDxt1(), &TfrmQuornel::chkDXT1onlyClick);
        LoadBox(chkDXT3only, SettingsFile->ShowOnlyDxt3(), &TfrmQuornel::chkDXT3onlyClick);
        LoadBox(chkPALNOnly, SettingsFile->ShowOnlyPaln(), &TfrmQuornel::chkPALNOnlyClick);
        LoadBox(chkScript, SettingsFile->SaveScript(), &TfrmQuornel::chkScriptClick);
        LoadBox(chkXbox, SettingsFile->XboxMode(), &TfrmQuornel::chkXboxClick);
        // Unchecked unless the file says otherwise, so the key stays absent until the box is toggled.
        LoadBox(chkExportPng, SettingsFile->ExportPng(), &TfrmQuornel::chkExportPngClick);
        LoadBox(chkThumbnails, SettingsFile->Thumbnails(), &TfrmQuornel::chkThumbnailsClick);
        txtSearch->setText(ToQt(SettingsFile->SearchValue()));

        const std::string tempPath = SettingsFile->TempPath();
        if (!tempPath.empty()) {
            const std::filesystem::path temp = Utf8ToPath(tempPath);
            std::error_code ec;
            // True when the folder was not there before this start, which entitles the window to
            // mark it as its own further down. Whether making it worked is judged by asking again
            // for a directory, not by ec.
            const bool made = !std::filesystem::is_directory(temp, ec);
            if (made) {
                std::filesystem::create_directories(temp, ec);
                if (!std::filesystem::is_directory(temp, ec)) {
                    prompts_.Message(BoxKind::Error,
                                     QStringLiteral("Temp directory doesn't exist.\nImpossible to "
                                                    "create temp directory.\n\n") +
                                         ToQt(tempPath) + QStringLiteral("\n\nProgram will now close."));
                    terminated_ = true;
                    return;
                }
            }
            // The folder made here is Quornel's, and so is the default one (not a link), which earlier
            // versions made and filled without a marker. A marker that cannot be written now is asked for
            // again before the first extraction, which reports it.
            const std::filesystem::path byDefault =
                Utf8ToPath(SettingsFile->DefaultTempPath()).lexically_normal().parent_path();
            // Without its trailing separator: on Windows "Temp\" is never equivalent to "Temp".
            const std::filesystem::path folder = (temp / "").lexically_normal().parent_path();
            // Both paths lose their trailing separator through parent_path. The configured one
            // gets an empty part appended first, so "/a/Temp" and "/a/Temp/" both become
            // "/a/Temp". The default path has no such step and so relies on ending in a separator;
            // without one its last folder name would be cut off. A folder that existed before and
            // is not the default one stays unmarked.
            if (made ||
                (std::filesystem::equivalent(folder, byDefault, ec) && !platform::IsLink(byDefault))) {
                try {
                    MarkTempDir(temp);
                } catch (const std::exception&) {
                }
            }
        }

        if (!SettingsFile->ReadWarning()) {
            // The question is asked at each start until it has been accepted. A No stores nothing,
            // so the next start asks again.
            const BoxAnswer answer =
                prompts_.Message(BoxKind::Confirmation, QString::fromLatin1(kWarningText));
            if (answer == BoxAnswer::No) {
                prompts_.Message(BoxKind::Information, QString::fromLatin1(kTooBadText));
                terminated_ = true;
                return;
            }
            SettingsFile->SetReadWarning(true);
        }

        // Loaded only once the start is no longer in doubt. FormDestroy calls both unload
        // functions in any case, also after a start that never reached this line.
        Zip.LoadZipLibrary();
        Zip.LoadUnzipLibrary();
        ShowStatus("Information: ZipMaster v" + Zip.Version() + " loaded! (UnZip DLL v" +
                   VersionText(Zip.UnzipLibraryVersion()) + " / Zip DLL v" +
                   VersionText(Zip.ZipLibraryVersion()) + ")");
    } catch (const std::exception& e) {
        // A refused settings write: the rest of the start-up is skipped and the window still opens.
        ShowGenericError(ToQt(e.what()));
    }
}

void TfrmQuornel::FormDestroy() {
    Zip.UnloadZipLibrary();
    Zip.UnloadUnzipLibrary();
}

// The text of the question depends on the red frame: with changes not yet in the archive it warns
// of their loss, otherwise it only asks about closing. Only Yes lets the window go.
bool TfrmQuornel::ConfirmClose() {
    const char* text = panNeedUpdate->isHidden() ? kCloseText : kAttentionText;
    return prompts_.Message(BoxKind::Confirmation, QString::fromLatin1(text)) == BoxAnswer::Yes;
}

// Empties the temporary folder. The executable, the settings file and the open archive are passed
// along as protected, for the case that the configured folder is one that holds them. butOpenClick
// fills txtZipFile before it calls this, so the archive just chosen is among them.
void TfrmQuornel::ClearTemp() {
    std::vector<std::filesystem::path> protectedPaths = {executable_, SettingsFile->Path()};
    if (!txtZipFile->text().isEmpty()) {
        protectedPaths.push_back(ToPath(txtZipFile->text()));
    }
    // Has to come before the emptying: it looks in the Edit subfolder for pictures an earlier run
    // left behind and saves them elsewhere.
    KeepLeftoverEdits();
    // A missing folder is made and marked here: the extraction that follows would make it unmarked.
    ClearTempDir(Utf8ToPath(SettingsFile->TempPath()), protectedPaths, MissingTempDir::Make);
}

void TfrmQuornel::ClearTempAtExit() {
    // Without a temporary directory nothing was ever extracted. A cleanup that fails or is refused is shown,
    // but it does not keep the user from leaving: the next start empties the folder before its first
    // extraction.
    try {
        const std::string tempPath = SettingsFile->TempPath();
        std::error_code ec;
        if (tempPath.empty() || !std::filesystem::exists(Utf8ToPath(tempPath), ec)) {
            return;
        }
        ClearTemp();
    } catch (const std::exception& e) {
        ShowGenericError(ToQt(e.what()));
    } catch (...) {
        ShowGenericError(QStringLiteral("Unknown error."));
    }
}

// Both flags must be set before close(), which sends the close event at once. closeEvent sees
// closing_ and lets the window go without asking the question a second time.
void TfrmQuornel::EndProgram() {
    ended_ = true;
    closing_ = true;
    close();
}

// CloseTex comes before the cleanup for two reasons: it lets go of the TEX file that lies in the
// temporary folder, and it saves editor pictures that are not yet in the archive while they still
// exist.
void TfrmQuornel::butExitClick() {
    if (ConfirmClose()) {
        CloseTex();
        ClearTempAtExit();
        EndProgram();
    }
}

void TfrmQuornel::FormCloseQuery(bool& canClose) {
    canClose = ConfirmClose();
    if (canClose) {
        CloseTex();
        ClearTempAtExit();
    }
}

// Three ways lead through here. During a long walk the request is refused. After Exit, when the
// question was already answered, closing_ lets it pass. From the window frame it asks through
// FormCloseQuery.
void TfrmQuornel::closeEvent(QCloseEvent* event) {
    // A walk in progress ends by Cancel, never by closing under it.
    if (working_ && !closing_) {
        event->ignore();
        return;
    }
    if (closing_) {
        ClosePreviewAtExit();
        event->accept();
        return;
    }
    // Starts as false so that a failure before the answer keeps the window open. FormCloseQuery
    // stores the answer before it starts to clean up, so an exception thrown after a Yes is shown
    // and the window closes all the same.
    bool canClose = false;
    Guard([&] { FormCloseQuery(canClose); });
    if (canClose) {
        ended_ = true;
        closing_ = true;
        ClosePreviewAtExit();
        event->accept();
    } else {
        event->ignore();
    }
}

// The setting is written before the preview is closed, because afterwards isVisible() would be
// false and the next start would never open it again. showEvent reads the setting.
void TfrmQuornel::ClosePreviewAtExit() {
    // Remembered for the next start; a refused write is shown and the program ends all the same.
    Guard([this] { SettingsFile->SetPreviewOpen(preview_ != nullptr && preview_->isVisible()); });
    if (preview_ != nullptr) {
        preview_->close();
    }
}

// ---- Reporting ----

void TfrmQuornel::ShowStatus(const std::string& msg) {
    // Index 2 is the wide panel on the right. repaint() draws at once, while update() would wait
    // for the event loop, which long work on this thread does not reach.
    statusPanels_[2]->setText(ToQt(msg));
    status->repaint();
}

void TfrmQuornel::ShowEntryCount(std::size_t count) {
    statusPanels_[1]->setText(QString::number(count) + QStringLiteral(" entries"));
    status->repaint();
}

void TfrmQuornel::ShowError(const std::string& msg) {
    prompts_.Message(BoxKind::Error, ToQt(msg));
}

void TfrmQuornel::SetProgressCaption(const std::string& format) {
    ProgressBar2->SetCaption(ToQt(format));
}

void TfrmQuornel::SetProgress(int percent) {
    ProgressBar2->SetPercent(percent);
}

void TfrmQuornel::ShowGenericError(const QString& text) {
    prompts_.Message(BoxKind::Error, text);
}

// Puts the same text, with "Error: " in front, into the status line and into a box.
// ShowGenericError shows a box alone and adds no prefix, so an exception that ends in Guard leaves
// the status line as it was.
void TfrmQuornel::ReportError(const std::string& message) {
    const std::string text = "Error: " + message;
    ShowStatus(text);
    ShowError(text);
}

// A panel number outside 0 to 2 is moved to the nearest one: -1 reads panel 0 and 7 reads panel 2.
QString TfrmQuornel::StatusText(int panel) const {
    return statusPanels_[std::clamp(panel, 0, 2)]->text();
}

// ---- The TEX file ----

void TfrmQuornel::CloseTex() {
    // Works with nothing open as well, since each step tests what it touches; Open ZIP calls it
    // for the first archive and ParseTex after a failed read. It does not clear TexPathName or
    // txtZipFile. Reload TEX needs the first afterwards, and Open ZIP clears both itself.
    if (TexStream.IsOpen()) {
        TexStream.Close();
    }
    if (model_->RowCount() > 0) {
        model_->Clear();
    }
    TexStream = FileStream();
    thumbnails_->Close();
    if (preview_ != nullptr) {
        preview_->ShowNothing();
    }
    if (edits_ != nullptr) {
        // Needs the watched files still known to edits_, and the archive name and TEX path still
        // those of the file being closed, because the pictures are kept under that name. So it
        // runs before StopAll, and callers may clear txtZipFile and TexPathName only after
        // CloseTex has returned.
        KeepEditorWork();
        edits_->StopAll();
    }
    if (history_) {
        // The kept copies belong to offsets in the file just closed. Applied to another TEX file
        // they would overwrite unrelated bytes.
        history_->Clear();
    }
    butImport->setEnabled(false);
    butExport->setEnabled(false);
    ShowEntryCount(0);
    ShowStatus("Idle");
}

// Opens the extracted file and fills the list. A file already open or not found is reported here
// and leaves the state as it was. A failure while reading closes everything again, so there is
// never a half-filled list. Only the opening itself throws to the caller, since it stands outside
// the try block.
void TfrmQuornel::ParseTex(const std::string& fileName) {
    if (TexStream.IsOpen()) {
        ReportError("TEX file already opened.");
        return;
    }
    const std::filesystem::path path = Utf8ToPath(fileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        ReportError("TEX file not found.");
        return;
    }
    // A file that cannot be opened is the caller's to report.
    TexStream = FileStream(path, FileStream::Mode::ReadWrite);
    try {
        // The values go by position: RGBA, DXT1, DXT3, PALN. The boxes are read at this moment
        // only, so ticking one later changes nothing until the file is parsed again.
        const TypeFilters filters{chkRGBAonly->isChecked(), chkDXT1only->isChecked(),
                                  chkDXT3only->isChecked(), chkPALNOnly->isChecked()};
        // The rows reach the model only after the whole catalogue was read without an exception.
        // The window itself serves as the reporter, so messages and progress of the reading go to
        // its status line and bar.
        Catalogue catalogue = ReadCatalogue(TexStream, filters, *this);
        thumbnails_->Open(path, chkXbox->isChecked());
        model_->SetRows(std::move(catalogue.rows));
        butReload->setEnabled(true);
        FollowSelection();
    } catch (const std::exception& e) {
        // Must come before the report: CloseTex sets the status line to "Idle" and would wipe out
        // the error text.
        CloseTex();
        ReportError(e.what());
    }
}

// Reads the same extracted file again, chiefly to apply changed Show only boxes. The undo history
// is lost on the way, as CloseTex clears it. After an archive that could not be opened TexPathName
// is empty, and ParseTex then answers that the TEX file was not found.
void TfrmQuornel::butReloadClick() {
    CloseTex();
    ParseTex(TexPathName);
}

// ---- The archive ----

void TfrmQuornel::butOpenClick() {
    // Replaces the open archive in this order: ask about unsaved changes, choose the file, close
    // the old TEX file, open the archive, empty the temporary folder, extract. A No or a cancelled
    // dialog leaves the old archive as it was. Once a file is chosen the old one is gone from the
    // window, even if the new one then turns out to be unreadable.
    FileDialogSpec dialog;
    dialog.title = QString::fromLatin1(kOpenZipTitle);
    dialog.filters = FilterEntries(kOpenZipFilter);
    dialog.initialFolder = ToQt(SettingsFile->TexPath());
    dialog.mustExist = true;
    if (Zip.Busy()) {
        return;
    }
    // Opening another archive empties the temporary folder: changes not yet in the archive would be lost.
    if (!panNeedUpdate->isHidden() &&
        prompts_.ConfirmDefaultNo(QString::fromLatin1(kOpenOverChangesText)) != BoxAnswer::Yes) {
        return;
    }
    // A file given by a drop, a restore or a search result takes the place of the dialog.
    // std::exchange takes it out at the same time, so the next click on Open ZIP asks again.
    const std::optional<QString> chosen =
        givenFile_ ? std::exchange(givenFile_, std::nullopt) : prompts_.OpenFile(dialog);
    if (!chosen) {
        return;
    }
    CloseTex();
    // The earlier archive's TEX file is no longer the open archive's: Reload TEX must not bring it back.
    TexPathName.clear();
    TexFolder.clear();
    panNeedUpdate->hide();
    butUpdate->setEnabled(false);
    txtZipFile->clear();
    txtSource->clear();

    const std::filesystem::path archive = ToPath(*chosen);
    // Set back for each archive, and set to true only after the second, read-only opening has
    // worked. The inner try handles nothing but the held archive, so whatever goes wrong in the
    // second attempt still reaches the outer handlers.
    heldElsewhere_ = false;
    try {
        try {
            Archive.Open(archive, ArchiveUse::Change);
        } catch (const ArchiveHeld&) {
            // Another Quornel is changing it: this one may still look and export, and change it once the
            // other lets go.
            Archive.Open(archive, ArchiveUse::Read);
            heldElsewhere_ = true;
        }
    } catch (const ArchiveUnreadable&) {
        return; // the component's message event has shown it
    } catch (const NotResourceArchive&) {
        ShowStatus(kNotArchiveStatus);
        prompts_.Message(BoxKind::Warning, QString::fromLatin1(kNotArchiveText));
        return;
    } catch (const std::exception& e) {
        ReportError(e.what());
        return;
    }
    // Filled as soon as the archive is known to be good, because ClearTemp below protects the file
    // named here, and the editor code later takes the archive's name from this field.
    txtZipFile->setText(*chosen);
    txtZipFile->setCursorPosition(0);
    SettingsFile->SetTexPath(PathToUtf8(FolderOf(archive)));

    const std::string tempPath = SettingsFile->TempPath();
    Zip.SetDLLDirectory(FolderWithSeparator(Utf8ToPath(SettingsFile->ProgramFolder() + "ZipDll")));
    const std::string& texName = Archive.TexName();
    txtSource->setText(ToQt(texName));
    txtSource->setCursorPosition(0);
    // Stands outside any try block here. If the folder cannot be emptied, the exception goes to
    // Guard and nothing is extracted into a folder in an unknown state.
    ClearTemp();
    TexFolder = Utf8ToPath(tempPath);
    try {
        // Has to be known before the extraction starts, because the end-of-batch event parses this
        // path while ExtractTex is still running. A name that is refused leaves the path empty, as
        // it was cleared above.
        TexPathName = PathToUtf8(Archive.TexPathIn(TexFolder));
    } catch (const Error&) {
        // The extraction refuses the name itself.
    }
    // Tells ZipMasterProgress to parse the TEX file at the end of the batch, so it must be set
    // before ExtractTex is called.
    ZipJob = 1;
    SetProgressCaption("Unzipping... %d%%");
    try {
        Archive.ExtractTex(TexFolder);
    } catch (const std::exception& e) {
        ReportError(e.what());
        return;
    }
    // Said last, because reading the catalogue inside the extraction may write its own messages to
    // the status line.
    if (heldElsewhere_) {
        ShowStatus("Another program holds " + PathToUtf8(archive) +
                   ": open for viewing and export; Import and Update ZIP wait until it lets go.");
    }
}

// Asked before anything that changes the TEX file or the archive. Normally it answers true at
// once. Only after a read-only opening does it try to take the lock, and once that works the flag
// is cleared and the question does not come up again. A lock still held elsewhere is reported and
// gives false; other errors pass on to the caller.
bool TfrmQuornel::ArchiveFreeForChange() {
    if (!heldElsewhere_ || !Archive.IsOpen()) {
        return true;
    }
    try {
        Archive.Hold();
    } catch (const ArchiveHeld& e) {
        ReportError(e.what());
        return false;
    }
    heldElsewhere_ = false;
    return true;
}

void TfrmQuornel::butUpdateClick() {
    if (Zip.Busy()) {
        return;
    }
    if (!ArchiveFreeForChange()) {
        return;
    }
    ZipJob = 2;
    // Cleared before the packing starts, because events are handled during it. An import arriving
    // in that time sets the flag again, and ZipMasterProgress then leaves the red frame showing.
    importDuringUpdate_ = false;
    SetProgressCaption("Updating ZIP... %d%%");
    try {
        // The setting is read anew for each update, so a change made to it since the archive was
        // opened still counts.
        Archive.SetKeepOriginal(SettingsFile->KeepOriginal());
        Archive.ReplaceTexFrom(TexFolder);
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
    if (Zip.SuccessCnt() == 1) {
        prompts_.Message(BoxKind::Information, QStringLiteral("Updated ZIP file successfully!"));
    }
}

// A code above 0 is an error and gets a box as well as the status line; 0 and below are plain
// messages. butOpenClick returns silently on ArchiveUnreadable because it counts on this box
// having been shown.
void TfrmQuornel::ZipMasterMessage(int errCode, const std::string& message) {
    if (errCode > 0) {
        const std::string text = "Zip Error: " + message;
        ShowStatus(text);
        ShowError(text);
    } else {
        ShowStatus(message);
    }
}

void TfrmQuornel::ZipMasterTotalProgress(std::uint64_t /*totalSize*/, int perCent) {
    // A report of 0 percent is passed over, so the bar keeps its last position instead of jumping
    // back.
    if (perCent > 0) {
        SetProgress(perCent);
    }
}

// Acts only on the end of a batch and uses ZipJob to tell which command it ends: 1 for the
// extraction in Open ZIP, 2 for Update ZIP. It runs inside the component's call, before that call
// returns to its handler.
void TfrmQuornel::ZipMasterProgress(ProgressType progrType, const std::string& /*fileName*/,
                                    std::uint64_t /*fileSize*/) {
    if (progrType != ProgressType::EndOfBatch) {
        return;
    }
    if (ZipJob == 1) {
        // Cleared before the parsing, which can throw: the end of a later batch must not parse the
        // file a second time.
        ZipJob = 0;
        // A TEX file that cannot be opened leaves here, before Update ZIP is enabled; the extraction call
        // hands it back to Open ZIP, which reports it.
        ParseTex(TexPathName);
        butUpdate->setEnabled(true);
    } else if (ZipJob == 2) {
        // An import made during the add is not in the archive, so the indicator stays for it.
        if (!importDuringUpdate_) {
            // Hidden only here, after the archive took the file, so an update that fails before
            // its end keeps the warning. The editor sessions are told at the same moment, and both
            // are skipped when an import came in during the packing.
            panNeedUpdate->hide();
            if (edits_ != nullptr) {
                edits_->Committed();
            }
        }
        ShowStatus("Updated ZIP file with success!");
    }
    // An open or update changes what the Options buttons can do (an update keeps the original).
    RefreshOptionActions();
}

// ---- Long work ----

class TfrmQuornel::LongWork {
public:
    // Marks a walk for the lifetime of the object. stopAsked_ is cleared first, so a Cancel from
    // an earlier walk does not stop this one. The filter goes on the whole application because
    // input may be meant for any widget. The destructor also runs when the walk ends by an
    // exception, so the window cannot stay locked. Two of these must not overlap: the inner one
    // would switch the lock off for the outer.
    explicit LongWork(TfrmQuornel& form) : form_(form) {
        form_.working_ = true;
        form_.stopAsked_ = false;
        form_.PlaceCancelWork();
        form_.butCancelWork->show();
        form_.butCancelWork->raise();
        qApp->installEventFilter(&form_);
    }
    ~LongWork() {
        qApp->removeEventFilter(&form_);
        form_.butCancelWork->hide();
        form_.working_ = false;
    }
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

private:
    TfrmQuornel& form_;
};

// Called by the walks between two entries. The walk occupies this thread, so without processEvents
// the click on Cancel would never be delivered and the flag could not change. It also lets the
// window repaint.
bool TfrmQuornel::WorkStopAsked() {
    QCoreApplication::processEvents();
    return stopAsked_;
}

namespace {

// Lists what a user causes. Everything else, such as painting, timers and resizing, returns false
// and goes on working during a walk. Close events are not listed either; closeEvent refuses them
// itself while working_ is set.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns true to swallow an event. Exempt are a modal box opened by the walk and the Cancel
// button, and the box is tested first so that Esc in it closes the box rather than stopping the
// walk. Elsewhere Esc arrives as a ShortcutOverride, which is accepted below, and then as the
// KeyPress that sets stopAsked_.
bool TfrmQuornel::DroppedDuringWork(QObject* watched, QEvent* event) {
    // Input reaches a window's widgets through the window: the widgets are the ones to sort it out.
    if (!watched->isWidgetType() || !IsUserInput(event->type())) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // A box the walk opens (an exporter's error) is answered as ever.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal != nullptr && (modal == widget || modal->isAncestorOf(widget))) {
        return false;
    }
    if (widget == butCancelWork) {
        return false;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        stopAsked_ = true;
    } else if (event->type() == QEvent::ShortcutOverride) {
        // Taken as the widget's own key, so that no shortcut runs a command in the middle of the walk.
        event->accept();
    }
    return true;
}

// ---- Export and import ----

std::vector<int> TfrmQuornel::SelectedRows() const {
    std::vector<int> rows;
    const QItemSelectionModel* selection = lstTEX->selectionModel();
    // selectedRows() follows the order in which rows were selected, not the order on the screen.
    // Clicking row 7 and then row 2 may give 7, 2, and sorting makes it 2, 7. Exports thus run
    // from top to bottom, and front() is the topmost selected row, which FollowSelection uses.
    for (const QModelIndex& index : selection->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

ExportItem TfrmQuornel::ItemOfRow(int row) const {
    const CatalogueRow& r = model_->Row(row);
    return ExportItem{r.offset, r.name, r.kind};
}

void TfrmQuornel::butExportClick() {
    const std::vector<int> selected = SelectedRows();
    if (selected.size() == 1) {
        // A copy: the dialog's own event loop must not leave it dangling.
        const ExportItem item = ItemOfRow(selected.front());
        // A kind without an export dialog gives no value, and the click then has no effect.
        const std::optional<SingleExportDialog> dialog = SingleExportDialogFor(item);
        if (!dialog) {
            return;
        }
        ShowStatus(dialog->askStatus);
        FileDialogSpec dialogSpec;
        dialogSpec.initialFolder = ToQt(SettingsFile->ExportPath());
        dialogSpec.fileName =
            QString::fromLatin1(dialog->fileName.data(), static_cast<qsizetype>(dialog->fileName.size()));
        dialogSpec.filters = FilterEntries(dialog->filter) + FilterEntries(dialog->pngFilter);
        if (chkExportPng->isChecked()) {
            // The user's choice of PNG holds for one entry too: its name and file type come first.
            dialogSpec.fileName = ToQt(SafeName(item.name) + ".png");
            dialogSpec.filters = FilterEntries(dialog->pngFilter) + FilterEntries(dialog->filter);
        }
        dialogSpec.title = ToQt(dialog->title);
        const std::optional<QString> chosen = prompts_.SaveFile(dialogSpec);
        if (!chosen) {
            ShowStatus(dialog->cancelStatus);
            return;
        }
        try {
            const std::filesystem::path target = ToPath(*chosen);
            SettingsFile->SetExportPath(PathToUtf8(FolderOf(target)));
            // The path the user ends up with decides the format, not the box or the chosen filter.
            // A name with the PNG type typed by hand gives a PNG even when the box is off.
            if (IsPngTarget(target)) {
                ExportToPng(TexStream, *this, chkXbox->isChecked(), item.kind, item.offset, target);
            } else {
                ExportEntry(TexStream, *this, chkXbox->isChecked(), item, target);
            }
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
    } else if (selected.size() > 1) {
        const std::optional<QString> folder =
            prompts_.SelectFolder(QString::fromLatin1(kMultiExportTitle), ToQt(SettingsFile->ExportPath()));
        if (!folder) {
            ShowStatus("Multi-export: Canceled.");
            return;
        }
        SettingsFile->SetExportPath(ToUtf8(*folder));
        std::vector<ExportItem> items;
        items.reserve(selected.size());
        for (int row : selected) {
            items.push_back(ItemOfRow(row));
        }
        // An error an exporter raises ends the walk and reaches the generic error display.
        MultiExportWalk walk;
        {
            // The inner braces end the long work before anything is shown. By the time the summary
            // opens, Cancel is hidden again and input is no longer filtered.
            const LongWork work(*this);
            walk = MultiExport(TexStream, *this, chkXbox->isChecked(), items, ToPath(*folder),
                               chkExportPng->isChecked(), [this] { return WorkStopAsked(); });
        }
        const std::size_t walked = walk.walked;
        // Told after the walk: the rows of a kind that is not exported write nothing.
        QStringList skipped;
        // Only rows the walk reached are looked at, as those after a stop were neither written nor
        // skipped. selected[i] and items[i] belong together, and the rows cannot be sorted in
        // between because input was held back during the walk.
        for (std::size_t i = 0; i < walked; ++i) {
            if (items[i].kind == TexKind::Unknown) {
                skipped << ToQt(SkippedExportText(model_->Row(selected[i])));
            }
        }
        if (walked < items.size()) {
            // Each file is written whole (the PNG ones ahead of the walk too), so what is there is complete.
            const std::size_t written = walked - static_cast<std::size_t>(skipped.size()) + walk.filesAhead;
            // Entries walked, less the skipped ones, plus the files finished ahead of the walk.
            // With 10 walked, 2 skipped and 3 ahead, 10 - 2 + 3 = 11 files are there.
            ShowStatus("Multi-export: Stopped after " + std::to_string(walked) + " of " +
                       std::to_string(items.size()) + " entries; " + std::to_string(written) +
                       (written == 1 ? " file" : " files") + " written.");
        }
        if (!skipped.isEmpty()) {
            prompts_.Summary(BoxKind::Information,
                             QStringLiteral("Multi-export: %1 of %2 entries were skipped.")
                                 .arg(skipped.size())
                                 .arg(items.size()),
                             skipped);
        }
    }
}

void TfrmQuornel::butImportClick() {
    FileDialogSpec dialogSpec;
    dialogSpec.initialFolder = ToQt(SettingsFile->ImportPath());
    const std::vector<int> selected = SelectedRows();
    if (selected.size() != 1) {
        return;
    }
    // A copy and not a reference: the file dialog runs its own event loop, in which the rows could
    // be replaced. The kind and offset used after it must still be those of the row the user
    // chose.
    const CatalogueRow row = model_->Row(selected.front());
    const std::optional<ImportDialog> dialog = ImportDialogFor(row.kind);
    if (!dialog) {
        return;
    }
    if (!ArchiveFreeForChange()) {
        return;
    }
    dialogSpec.title = ToQt(dialog->title);
    // The kind's own file type stays first and is the one selected; the pictures follow.
    dialogSpec.filters = FilterEntries(dialog->filter) + FilterEntries(dialog->pictureFilter);
    dialogSpec.mustExist = true;
    const std::optional<QString> chosen =
        givenFile_ ? std::exchange(givenFile_, std::nullopt) : prompts_.OpenFile(dialogSpec);
    if (!chosen) {
        return;
    }
    // Shown before the file is even looked at, and kept whatever the import then does.
    panNeedUpdate->show();
    // Imports are possible while Update ZIP packs, because events are handled then. ZipJob is not
    // set back after an update, so it says something only together with Busy().
    if (Zip.Busy() && ZipJob == 2) {
        importDuringUpdate_ = true;
    }
    const std::filesystem::path file = ToPath(*chosen);
    SettingsFile->SetImportPath(PathToUtf8(FolderOf(file)));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        ShowStatus(dialog->dds ? "Error: DDS file not found" : "Error: TGA file not found");
        ShowError(dialog->dds ? "Error: DDS file not found." : "Error: TGA file not found.");
        return;
    }
    // A DDS file that cannot be opened reaches the generic error display.
    RecordImport(row.offset, [&](const EntryCopy& before) {
        // RecordImport calls this between taking the undo copy and storing it. All writing to the
        // entry must happen inside this call, or undo would miss part of it. The old bytes are
        // passed along so that a failed import can put them back.
        ImportEntry(TexStream, *this, chkXbox->isChecked(), row.kind, row.offset, file, false, before);
    });
    RefreshPreview();
}

// ---- Filters, selection and sorting ----

void TfrmQuornel::chkRGBAonlyClick() {
    // Only stores the choice, like the three handlers after it. The list keeps its rows until the
    // next opening or Reload TEX, when ParseTex reads the boxes.
    SettingsFile->SetShowOnlyRgba(chkRGBAonly->isChecked());
}

void TfrmQuornel::chkDXT1onlyClick() {
    SettingsFile->SetShowOnlyDxt1(chkDXT1only->isChecked());
}

void TfrmQuornel::chkDXT3onlyClick() {
    SettingsFile->SetShowOnlyDxt3(chkDXT3only->isChecked());
}

void TfrmQuornel::chkPALNOnlyClick() {
    SettingsFile->SetShowOnlyPaln(chkPALNOnly->isChecked());
}

void TfrmQuornel::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // One call per row whose state changed, the unselected ones first, as a click that moves the selection
    // from one row to another reports them.
    for (const QModelIndex& index : deselected.indexes()) {
        // indexes() holds one index for each cell, so a row comes up once per column. Taking
        // column 0 alone reports each row once.
        if (index.column() == 0) {
            lstTEXSelectItem(index.row(), false);
        }
    }
    for (const QModelIndex& index : selected.indexes()) {
        if (index.column() == 0) {
            lstTEXSelectItem(index.row(), true);
        }
    }
}

void TfrmQuornel::lstTEXSelectItem(int row, bool /*selected*/) {
    // Judges by the whole selection as it is now, not by the row passed in, so the last call for a
    // change settles the buttons. Two or more rows can be exported together but not imported into.
    // Otherwise the kind of the reported row decides, and the range is tested because the row may
    // come from an older, longer list. The click handlers count the selection again themselves.
    if (lstTEX->selectionModel()->selectedRows().size() >= 2) {
        butImport->setEnabled(false);
        butExport->setEnabled(true);
        return;
    }
    const bool known = row >= 0 && row < model_->RowCount() && model_->Row(row).kind != TexKind::Unknown;
    butImport->setEnabled(known);
    butExport->setEnabled(known);
}

// A click on the sorted column turns the order round, and a click on another column starts
// ascending. From the start state, column 0 gives "-" in front of its caption, then column 2 gives
// "+" there and takes the mark off column 0.
void TfrmQuornel::lstTEXColumnClick(int column) {
    if (column == SortColumn) {
        SortDescending = !SortDescending;
    } else {
        SortColumn = column;
        SortDescending = false;
    }
    // Takes the old mark off all columns before the new one is set. Otherwise a second click on a
    // column would give "-+" in front of its caption. A caption must therefore not begin with a
    // plus or minus of its own.
    for (int c = 0; c < kCatalogueColumnCount; ++c) {
        const QString caption = model_->HeaderCaption(c);
        if (caption.startsWith(u'+') || caption.startsWith(u'-')) {
            model_->SetHeaderCaption(c, caption.mid(1));
        }
    }
    model_->SetHeaderCaption(column, (SortDescending ? u'-' : u'+') + model_->HeaderCaption(column));
    // The comparison reads SortColumn and SortDescending from the window, so both have to be set
    // before the sorting starts.
    model_->SortRows([this](const CatalogueRow& a, const CatalogueRow& b) { return lstTEXCompare(a, b); });
}

std::int32_t TfrmQuornel::lstTEXCompare(const CatalogueRow& item1, const CatalogueRow& item2) const {
    return CompareRows(item1, item2, SortColumn, SortDescending);
}

// ---- Search ----

void TfrmQuornel::txtSearchChange() {
    // Prev. and Next are only open after a search that found something. As soon as the text
    // differs from the one searched for, Search has to be pressed again.
    butSearchNext->setEnabled(false);
    butSearchPrev->setEnabled(false);
}

// The pattern must already have gone through UpperAtoZ; only the cell is converted here. With the
// pattern "WALL" the name "brick_Wall01" becomes "BRICK_WALL01" and matches. An empty pattern
// matches nothing, where contains() alone would match every row.
bool TfrmQuornel::RowMatches(int row, const QString& pattern) const {
    return !pattern.isEmpty() && UpperAtoZ(CellQText(model_->Row(row), kColName)).contains(pattern);
}

// The current row, which need not be selected. -1 stands for none, and the two search directions
// build their starting points on that value.
int TfrmQuornel::FocusedRow() const {
    const QModelIndex current = lstTEX->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// NoUpdate moves the current row and leaves the selection alone, so searching changes neither what
// Export would write nor the state of the buttons. With the grid shown, the focus proxy passes the
// focus on to it.
void TfrmQuornel::MarkFound(int row) {
    const QModelIndex index = model_->index(row, 0);
    lstTEX->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    lstTEX->scrollTo(index, QAbstractItemView::EnsureVisible);
    lstTEX->setFocus();
    lstTEX->viewport()->repaint();
}

// Searches from the first row whatever the current row is, and remembers the text in the settings
// even when nothing is found. Prev. and Next stay disabled after a search without a match.
void TfrmQuornel::butSearchClick() {
    SettingsFile->SetSearchValue(ToUtf8(txtSearch->text()));
    const QString pattern = UpperAtoZ(txtSearch->text());
    butSearchPrev->setEnabled(false);
    butSearchNext->setEnabled(false);
    for (int row = 0; row < model_->RowCount(); ++row) {
        if (RowMatches(row, pattern)) {
            MarkFound(row);
            butSearchPrev->setEnabled(true);
            butSearchNext->setEnabled(true);
            return;
        }
    }
}

void TfrmQuornel::butSearchNextClick() {
    const QString pattern = UpperAtoZ(txtSearch->text());
    // Without a focus mark the search goes on from the top.
    for (int row = FocusedRow() + 1; row < model_->RowCount(); ++row) {
        // Starts one below the current row: -1 + 1 is 0, the top row. It stops at the end of the
        // list without starting over, and when nothing more matches the current row stays where it
        // is.
        if (RowMatches(row, pattern)) {
            MarkFound(row);
            break;
        }
    }
    lstTEX->setFocus();
}

void TfrmQuornel::butSearchPrevClick() {
    const QString pattern = UpperAtoZ(txtSearch->text());
    // Without a focus mark the search goes back from the bottom.
    const int current = FocusedRow();
    // In a list of 5 rows it starts at row 4 without a current row, and at row 2 when row 3 is
    // current. Reaching the top ends the search without going on from the bottom.
    for (int row = (current < 0 ? model_->RowCount() : current) - 1; row >= 0; --row) {
        if (RowMatches(row, pattern)) {
            MarkFound(row);
            break;
        }
    }
    lstTEX->setFocus();
}

// ---- Layout, options and link ----

namespace {

// Places the controls whose rows name parent for its present size, and theirs in turn.
void Arrange(QWidget* form, QWidget* parent) {
    // The form is named by kFormName in the table, whatever its object name is. Other controls go
    // by the object name Make gave them. A control that no row names as its parent ends the
    // recursion.
    const std::string name = parent == form ? std::string(kFormName) : parent->objectName().toStdString();
    for (const FormPlace& p : kFormLayout) {
        if (p.parent == name) {
            // The result is used without a test, so each row of kFormLayout needs its control to
            // have been made in CreateControls, directly inside the parent the row names.
            auto* w = parent->findChild<QWidget*>(NameText(p.name), Qt::FindDirectChildrenOnly);
            const PlaceRect r = PlaceIn(p, parent->width(), parent->height());
            // Set before going deeper, because the places of the children are worked out from the
            // size their parent has at that moment.
            w->setGeometry(r.x, r.y, r.width, r.height);
            Arrange(form, w);
        }
    }
}

} // namespace

void TfrmQuornel::AlignChildren() {
    Arrange(this, this);
}

void TfrmQuornel::AlignTopPanels() {
    Arrange(this, panTop);
}

void TfrmQuornel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AlignChildren();
    FormResize();
}

void TfrmQuornel::FormResize() {
    // The outer width counts the form's own single-line border, whatever frame the window manager draws, so
    // the start size is exactly the narrowest the window gets on every desktop.
    const int outer = width() + 2 * kFormBorder;
    // A client width of 600 makes 608 outside, less than 640, so the window is set to 632. That
    // resize brings a second call, where 632 + 8 = 640 is no longer too small, so it ends there.
    if (outer < kMinOuterWidth) {
        resize(kMinOuterWidth - 2 * kFormBorder, height());
    }
}

void TfrmQuornel::panTopLeftResize() {
    Arrange(this, panTopLeft);
}

void TfrmQuornel::panBottomResize() {
    // The options group among them.
    Arrange(this, panBottom);
    // The Cancel button has no row in kFormLayout, so Arrange passes it by and it has to be moved
    // separately.
    PlaceCancelWork();
}

void TfrmQuornel::PlaceCancelWork() {
    // Right-aligned over the link, below the line, clear of the progress bar.
    constexpr int kWidth = 75;
    constexpr int kHeight = 22;
    // With the panel 632 pixels wide the left edge is 632 - 75 - 8 = 549, which leaves a margin of
    // 8 on the right.
    butCancelWork->setGeometry(panBottom->width() - kWidth - 8, 43, kWidth, kHeight);
}

void TfrmQuornel::lstTEXResize() {
    int others = 0;
    for (int c = 0; c < kCatalogueColumnCount; ++c) {
        if (c != kColName) {
            others += lstTEX->header()->sectionSize(c);
        }
    }
    // The name column gets what the others leave, less 20 pixels. With 357 pixels in the other
    // columns and a list 632 wide it gets 632 - 357 - 20 = 255. In a list too narrow for the
    // others it goes down to 0 and not below.
    lstTEX->header()->resizeSection(kColName, std::max(0, lstTEX->width() - others - 20));
}

// During a long walk this filter sits on the whole application and sees events for all its
// objects, so the input test comes first and the branches below each compare the watched widget.
// Resize events are handled here and still passed on, as the widget has to see them too. Returning
// true keeps an event from its widget.
bool TfrmQuornel::eventFilter(QObject* watched, QEvent* event) {
    if (working_ && DroppedDuringWork(watched, event)) {
        return true;
    }
    if (event->type() == QEvent::Resize) {
        if (watched == panTop) {
            AlignTopPanels();
        } else if (watched == panTopLeft) {
            panTopLeftResize();
        } else if (watched == panBottom) {
            panBottomResize();
        } else if (watched == lstTEX) {
            lstTEXResize();
        }
    } else if ((watched == lstTEX->viewport() || watched == lstGrid->viewport()) &&
               (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                event->type() == QEvent::Drop)) {
        // DropOnList goes first because it accepts or ignores the event, and MarkDropRow draws its
        // frame only when the event is accepted.
        const bool handled = DropOnList(event);
        MarkDropRow(event);
        return handled;
    } else if (watched == lstTEX->viewport() && event->type() == QEvent::DragLeave) {
        MarkDropRow(event);
    } else if (watched == lstTEX->viewport() &&
               (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        // The answer decides whether the list sees the event. A press always goes on to the list,
        // which does the selecting.
        return DragRowsOut(static_cast<QMouseEvent*>(event));
    } else if (watched == lblURL && event->type() == QEvent::MouseButtonRelease) {
        // A click is the left button let go over the link; any other button, or a release after
        // dragging off it, opens nothing.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && lblURL->rect().contains(mouse->position().toPoint())) {
            Guard([this] { lblURLClick(); });
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmQuornel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can be shown more than once. The flag limits the centring and the reopening of the
    // preview to the first time, so a window the user has moved stays where it is.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        // Open at the last Exit: it opens beside the window once the window has its place.
        if (SettingsFile && !terminated_) {
            Guard([this] {
                if (SettingsFile->PreviewOpen()) {
                    OpenPreview();
                }
            });
        }
    }
}

void TfrmQuornel::keyPressEvent(QKeyEvent* event) {
    // Open ZIP is the window's default button: Enter presses it unless a button has the focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter on a row of the list opens the preview instead.
        if ((focusWidget() == lstTEX || focusWidget() == lstGrid) &&
            lstTEX->selectionModel()->currentIndex().isValid()) {
            Guard([this] { OpenPreview(); });
            event->accept();
            return;
        }
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
            focused->click();
        } else if (butOpen->isEnabled()) {
            butOpen->click();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmQuornel::butOptionsClick() {
    // The buttons in the group depend on the archive, the TEX file and the kept original, and
    // these may have changed since the group was last shown.
    RefreshOptionActions();
    grpOptions->show();
    grpOptions->raise();
}

void TfrmQuornel::butOptionsOkClick() {
    grpOptions->hide();
}

void TfrmQuornel::chkXboxClick() {
    SettingsFile->SetXboxMode(chkXbox->isChecked());
    // The mode changes how the stored pixels are read, so thumbnails and preview are both told.
    // Exports and imports need no notice, as they read the box when they run.
    thumbnails_->SetXbox(chkXbox->isChecked());
    FollowSelection();
}

// ---- Preview ----

void TfrmQuornel::OpenPreview() {
    // Made at first use and then kept, so later calls only open it again. The Closed signal takes
    // the tick off the box when the user closes the preview by its own button. The blocker there
    // keeps that from running chkPreviewClick, which would close the window once more.
    if (preview_ == nullptr) {
        preview_ = new PreviewWindow(*SettingsFile, this);
        connect(preview_, &PreviewWindow::Closed, this, [this] {
            const QSignalBlocker blocker(chkPreview);
            chkPreview->setChecked(false);
        });
    }
    preview_->Open();
    {
        // The call may have come from a double click, the menu or the start, so the box is brought
        // into line here. Without the blocker the change would run chkPreviewClick and so this
        // method again.
        const QSignalBlocker blocker(chkPreview);
        chkPreview->setChecked(true);
    }
    // Has to come after Open(), as FollowSelection does nothing while the preview is not visible.
    FollowSelection();
}

void TfrmQuornel::chkPreviewClick() {
    if (chkPreview->isChecked()) {
        OpenPreview();
    } else if (preview_ != nullptr) {
        preview_->close();
    }
}

void TfrmQuornel::FollowSelection() {
    if (preview_ == nullptr || !preview_->isVisible()) {
        return;
    }
    const QItemSelectionModel* selection = lstTEX->selectionModel();
    int row = -1;
    // The current row wins if it is also selected, otherwise the topmost selected row, otherwise
    // nothing is shown. With rows 2 and 5 selected and row 5 current it shows 5. When a search has
    // moved the current row to 7, outside the selection, it shows 2.
    if (selection->currentIndex().isValid() && selection->isRowSelected(selection->currentIndex().row())) {
        row = selection->currentIndex().row();
    } else if (const std::vector<int> rows = SelectedRows(); !rows.empty()) {
        row = rows.front();
    }
    if (row < 0 || row >= model_->RowCount() || !TexStream.IsOpen()) {
        preview_->ShowNothing();
        return;
    }
    preview_->ShowEntry(Utf8ToPath(TexPathName), model_->Row(row).offset, chkXbox->isChecked());
}

// ---- Drag and drop, and opening by name ----

namespace {

// The one local file a drag carries; empty for anything else.
QString DroppedFile(const QMimeData* data) {
    // Exactly one local file counts here and two or more count in DroppedFiles, so at most one of
    // the two functions gives a result for any drag.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().front().isLocalFile()) {
        return {};
    }
    return data->urls().front().toLocalFile();
}

// The local files of a drag of several; empty for one file, or when any is not a local file.
std::vector<QString> DroppedFiles(const QMimeData* data) {
    std::vector<QString> files;
    if (data == nullptr || !data->hasUrls() || data->urls().size() < 2) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        // One address that is not a local file rejects the whole drag, so a mixed drop is never
        // carried out in part.
        if (!url.isLocalFile()) {
            return {};
        }
        files.push_back(url.toLocalFile());
    }
    return files;
}

bool HasExtension(const QString& file, std::initializer_list<const char*> extensions) {
    // The suffix is what follows the last point, in small letters: "Wall.TGA" gives "tga". The
    // lists passed in therefore have to be in small letters and without a point.
    const QString suffix = QFileInfo(file).suffix().toLower();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&suffix](const char* e) { return suffix == QLatin1String(e); });
}

bool IsArchiveFile(const QString& file) {
    return HasExtension(file, {"zip"});
}

// What Import takes: the kinds' own files and the pictures of the converting import.
bool IsImportFile(const QString& file) {
    return HasExtension(file, {"tga", "dds", "png", "psd", "bmp", "jpg", "jpeg"});
}

} // namespace

void TfrmQuornel::OpenArchiveFile(const QString& archive) {
    // Set for the one butOpenClick call that follows and cleared after it. Clearing is needed
    // because the handler may return before taking the file, when the archive component is busy or
    // the question about unsaved changes is answered No. The next click on Open ZIP would then
    // open this file without asking.
    givenFile_ = NativePath(archive);
    Guard([this] { butOpenClick(); });
    givenFile_.reset();
}

void TfrmQuornel::ImportFileInto(int row, const QString& file) {
    if (row < 0 || row >= model_->RowCount() || model_->Row(row).kind == TexKind::Unknown) {
        return;
    }
    // Import works on the selection: the row dropped on becomes it, as a click would make it.
    const QModelIndex index = model_->index(row, 0);
    lstTEX->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    // Given and cleared as in OpenArchiveFile: butImportClick may return before it takes the file,
    // for example when another program holds the archive.
    givenFile_ = NativePath(file);
    Guard([this] { butImportClick(); });
    givenFile_.reset();
}

void TfrmQuornel::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here gets no drop. Pictures are accepted only by the list and
    // grid viewports, through eventFilter.
    if (IsArchiveFile(DroppedFile(event->mimeData()))) {
        event->acceptProposedAction();
    }
}

void TfrmQuornel::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (IsArchiveFile(file)) {
        event->acceptProposedAction();
        OpenArchiveFile(file);
    }
}

// Turns a press and a move into a drag of files. False lets the list handle the event as usual,
// true keeps it away. The press is only noted, and the files are made once the pointer has moved
// far enough.
bool TfrmQuornel::DragRowsOut(QMouseEvent* mouse) {
    const QPoint at = mouse->position().toPoint();
    if (mouse->type() == QEvent::MouseButtonPress) {
        // A plain press on a row may become a drag of the selection it leaves; the press itself selects,
        // as ever.
        const QModelIndex index = lstTEX->indexAt(at);
        // A press with Ctrl or Shift changes the selection, and one beside the rows has nothing to
        // drag. Both clear the starting point, so the moves after them are left to the list.
        dragFrom_ =
            mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier && index.isValid()
                ? std::optional<QPoint>(at)
                : std::nullopt;
        return false;
    }
    if (!dragFrom_ || !(mouse->buttons() & Qt::LeftButton) ||
        (at - *dragFrom_).manhattanLength() < QApplication::startDragDistance()) {
        return false;
    }
    // Cleared before the files are written, so one press starts one drag at most, even when the
    // export fails.
    dragFrom_.reset();
    std::unique_ptr<QMimeData> files;
    Guard([&] { files = RowDragData(); });
    // True although nothing is dragged: passed on, the move would start the list's own drag of its
    // rows.
    if (!files) {
        return true;
    }
    // The viewport is given as the source so that DropOnList can recognise rows dragged back.
    // setMimeData takes over the data, hence release(), and Qt deletes the drag object when the
    // drag is over. exec() returns only then.
    auto* drag = new QDrag(lstTEX->viewport());
    drag->setMimeData(files.release());
    drag->exec(Qt::CopyAction);
    return true;
}

// Writes the selected entries as files before the drag begins, because a drop target gets paths
// and may read them at once. Rows of unknown kind are left out. Null means there is nothing to
// drag.
std::unique_ptr<QMimeData> TfrmQuornel::RowDragData() {
    if (!TexStream.IsOpen()) {
        return nullptr;
    }
    std::vector<ExportItem> items;
    for (int row : SelectedRows()) {
        if (model_->Row(row).kind != TexKind::Unknown) {
            items.push_back(ItemOfRow(row));
        }
    }
    if (items.empty()) {
        return nullptr;
    }
    // The files a drop copies come from a folder of their own in the temporary folder, emptied at the
    // next drag and with the rest of it; named as the multi-export names them.
    const std::filesystem::path folder = Utf8ToPath(SettingsFile->TempPath()) / "Drag";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    const bool png = chkExportPng->isChecked();
    // One target for each item, at the same index. The loop below depends on that, so items must
    // not be changed after this line.
    const std::vector<std::filesystem::path> targets = MultiExportTargets(folder, items, png);
    QList<QUrl> urls;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (png) {
            ExportToPng(TexStream, *this, chkXbox->isChecked(), items[i].kind, items[i].offset, targets[i]);
        } else {
            ExportEntry(TexStream, *this, chkXbox->isChecked(), items[i], targets[i]);
        }
        // An exporter that reported a failure wrote nothing.
        if (std::filesystem::is_regular_file(targets[i], ec)) {
            urls << QUrl::fromLocalFile(FromPath(targets[i]));
        }
    }
    if (urls.isEmpty()) {
        return nullptr;
    }
    auto files = std::make_unique<QMimeData>();
    files->setUrls(urls);
    return files;
}

void TfrmQuornel::MarkDropRow(QEvent* event) {
    // A frame over the row a single picture would go into, drawn above the list rather than by it.
    QRect row;
    // Only entering and moving can fill the rectangle. For a drop or a leave it stays null, and
    // the frame is hidden below.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(event);
        const QModelIndex index = lstTEX->indexAt(drag->position().toPoint());
        // The accepted state was set by DropOnList for this same event. The file test keeps the
        // frame away from an archive, which may land anywhere and not on a row.
        if (drag->isAccepted() && index.isValid() && IsImportFile(DroppedFile(drag->mimeData()))) {
            const QRect cell = lstTEX->visualRect(index);
            row = QRect(0, cell.top(), lstTEX->viewport()->width(), cell.height());
        }
    }
    if (row.isNull()) {
        if (dropMark_ != nullptr) {
            dropMark_->hide();
        }
        return;
    }
    if (dropMark_ == nullptr) {
        dropMark_ = new QFrame(lstTEX->viewport());
        dropMark_->setObjectName(QStringLiteral("dropMark"));
        // The frame lies right under the pointer. Without this it would take the mouse events
        // meant for the list beneath.
        dropMark_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dropMark_->setFrameShape(QFrame::Box);
        dropMark_->setLineWidth(2);
        QPalette mark = dropMark_->palette();
        mark.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
        dropMark_->setPalette(mark);
    }
    dropMark_->setGeometry(row);
    dropMark_->show();
    dropMark_->raise();
}

// Serves entering, moving and dropping alike: each time it says whether the drop would be taken,
// and only a real drop acts. It always returns true, so the views never apply their own rules for
// drops.
bool TfrmQuornel::DropOnList(QEvent* event) {
    auto* drop = static_cast<QDropEvent*>(event);
    // The list's own rows dragged back onto it: their files hold what the entries hold.
    if (drop->source() == lstTEX->viewport()) {
        event->ignore();
        return true;
    }
    // Several pictures go anywhere on the list, each into the entry of its exported name.
    if (const std::vector<QString> files = DroppedFiles(drop->mimeData());
        !files.empty() && TexStream.IsOpen() && std::any_of(files.begin(), files.end(), IsImportFile)) {
        // One importable picture among the files is enough to accept the drag. All of them are
        // passed on, and ImportFiles lists those that match no entry.
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            std::vector<std::filesystem::path> paths;
            for (const QString& f : files) {
                paths.push_back(ToPath(f));
            }
            Guard([&] { ImportFiles(paths); });
        }
        return true;
    }
    const QString file = DroppedFile(drop->mimeData());
    const QModelIndex index = ShownView()->indexAt(drop->position().toPoint());
    const bool onRow = index.isValid() && model_->Row(index.row()).kind != TexKind::Unknown;
    const bool archive = IsArchiveFile(file);
    // An archive is taken anywhere. A picture needs a row of a known kind under the pointer, as it
    // goes into that entry.
    if (!archive && !(onRow && IsImportFile(file))) {
        event->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        if (archive) {
            OpenArchiveFile(file);
        } else {
            ImportFileInto(index.row(), file);
        }
    }
    return true;
}

// ---- Editing in the user's own editor ----

namespace {

// An editor save's import: its refusal goes to the status line alone, never into a box, so that saving in
// the editor never stops at a question in another window.
class StatusOnlyReporter : public Reporter {
public:
    explicit StatusOnlyReporter(Reporter& to) : to_(to) {}
    void ShowStatus(const std::string& msg) override { to_.ShowStatus(msg); }
    void ShowError(const std::string& msg) override { to_.ShowStatus(msg); }
    void SetProgressCaption(const std::string& format) override { to_.SetProgressCaption(format); }
    void SetProgress(int percent) override { to_.SetProgress(percent); }

private:
    Reporter& to_;
};

// The file of the Edit folder naming the archive its pictures belong to, and the most of it read.
constexpr const char* kEditArchiveRecord = ".quornel-archive";
// A record larger than this is not read, and KeepLeftoverEdits then falls back on the open
// archive's name.
constexpr std::uintmax_t kMaxRecordBytes = 65536;

// The edit file's name: the entry's name with anything but letters, digits, '-' and '.' as '_', and its
// offset, so two entries of one name never share a file.
std::string EditFileName(const CatalogueRow& row) {
    // Works byte by byte: "walls/brick 01" at offset 4096 becomes "walls_brick_01_4096.png".
    // Separators turn into '_', so the file cannot land outside the Edit folder. Different names
    // may come out the same, and the offset keeps them apart.
    std::string name;
    for (const char c : row.name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.';
        name += plain ? c : '_';
    }
    return name + "_" + std::to_string(row.offset) + ".png";
}

} // namespace

void TfrmQuornel::EditRow(int row) {
    if (row < 0 || row >= model_->RowCount() || !TexStream.IsOpen() ||
        model_->Row(row).kind == TexKind::Unknown) {
        return;
    }
    // Asked before the export already: the saves will go into the entry, so an archive held
    // elsewhere should stop the user before any work is done.
    if (!ArchiveFreeForChange()) {
        return;
    }
    // A copy, as the boxes below run event loops in which the rows could change.
    const CatalogueRow entry = model_->Row(row);
    const std::filesystem::path folder = Utf8ToPath(SettingsFile->TempPath()) / "Edit";
    std::error_code ec;
    // The error is not looked at here. If the folder could not be made, the export into it fails
    // and is reported.
    std::filesystem::create_directories(folder, ec);
    if (!txtZipFile->text().isEmpty()) {
        // For the saves an editor makes after the window stopped watching, or a run that never closed.
        try {
            const std::string archive = PathToUtf8(ToPath(txtZipFile->text()));
            WriteFileAtomically(
                folder / kEditArchiveRecord,
                std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()));
        } catch (const std::exception&) {
        }
    }
    const std::filesystem::path file = folder / Utf8ToPath(EditFileName(entry));
    try {
        if (ExportToPng(TexStream, *this, chkXbox->isChecked(), entry.kind, entry.offset, file).empty()) {
            return; // reported
        }
    } catch (const std::exception& e) {
        ReportError(e.what());
        return;
    }
    if (edits_ == nullptr) {
        edits_ = new EditSessions(this);
        edits_->OnSaved = [this](const QString& saved, std::uint32_t offset, TexKind kind) {
            bool imported = false;
            Guard([&] { imported = EditorSaved(saved, offset, kind); });
            return imported;
        };
    }
    // Starts only when the export is complete, so the watching begins with a finished picture. The
    // entry is remembered by offset and kind and not by row, which a sort or another filter would
    // change.
    edits_->Watch(FromPath(file), entry.offset, entry.kind);
    const QString picture = FromPath(file);
    const QString program = ToQt(SettingsFile->EditorProgram());
    // With no program set, the desktop opens the picture with whatever is registered for its type.
    // Otherwise the named program is started with the picture as its argument.
    if (program.isEmpty() ? prompts_.OpenLink(QUrl::fromLocalFile(picture).toString())
                          : prompts_.RunProgram(program, picture)) {
        return;
    }
    // Nothing opened: the picture is there all the same, watched, for whatever program the user opens it
    // with; naming one here makes every later Edit use it.
    const QString said = program.isEmpty()
                             ? QStringLiteral("No program is set to open PNG files, so nothing opened.")
                             : QStringLiteral("The editor program %1 cannot be started.").arg(program);
    ShowStatus(ToUtf8(QStringLiteral("Edit: ") + said + QStringLiteral(" The picture is ") + picture));
    if (prompts_.Message(BoxKind::Confirmation,
                         said + QStringLiteral("\n\nThe entry was exported to\n") + picture +
                             QStringLiteral("\nand every save there goes into the entry.\n\nChoose the "
                                            "program to edit pictures with?")) != BoxAnswer::Yes) {
        return;
    }
    FileDialogSpec dialogSpec;
    dialogSpec.title = QStringLiteral("Select the editor program...");
    dialogSpec.filters = QStringList{QStringLiteral("Programs (*)")};
    dialogSpec.mustExist = true;
    const std::optional<QString> chosen = prompts_.OpenFile(dialogSpec);
    if (!chosen) {
        return;
    }
    // Stored before the program has shown that it starts. If it does not, the next Edit tries the
    // same one, fails and offers the choice again.
    SettingsFile->SetEditorProgram(ToUtf8(*chosen));
    if (prompts_.RunProgram(*chosen, picture)) {
        ShowStatus(ToUtf8(QStringLiteral("Edit: ") + picture + QStringLiteral(" opened with ") + *chosen));
    } else {
        ReportError(ToUtf8(QStringLiteral("The editor program %1 cannot be started.").arg(*chosen)));
    }
}

// Imports a picture the user saved in the editor and returns whether the entry took it. Refusals
// and exceptions go to the status line alone. The result stays false if anything throws.
bool TfrmQuornel::EditorSaved(const QString& file, std::uint32_t offset, TexKind kind) {
    if (!TexStream.IsOpen()) {
        return false;
    }
    StatusOnlyReporter reporter(*this);
    bool imported = false;
    try {
        RecordImport(offset, [&](const EntryCopy& before) {
            imported = ImportEntry(TexStream, reporter, chkXbox->isChecked(), kind, offset, ToPath(file),
                                   false, before);
        });
    } catch (const std::exception& e) {
        ShowStatus(std::string("Error: ") + e.what());
    }
    if (imported) {
        // Shown only after a successful import, as a refused save has not changed the entry. The
        // import button shows the frame before it even looks at the file.
        panNeedUpdate->show();
        if (Zip.Busy() && ZipJob == 2) {
            importDuringUpdate_ = true;
        }
        RefreshPreview();
    }
    return imported;
}

void TfrmQuornel::KeepEditorWork() {
    const std::filesystem::path folder = Utf8ToPath(SettingsFile->TempPath()) / "Edit";
    std::vector<std::filesystem::path> files = edits_->Uncommitted(folder);
    // The record names the archive and is not a picture, so it must not be kept among the user's
    // edits.
    std::erase(files, folder / kEditArchiveRecord);
    // The pictures are kept by the name of the archive, or by that of the TEX file if no archive
    // is named. Both are still the old ones here, because CloseTex calls this before its callers
    // clear them.
    KeepEditFilesOf(txtZipFile->text().isEmpty() ? Utf8ToPath(TexPathName) : ToPath(txtZipFile->text()),
                    files);
    // What is left is in the archive: a later emptying of the folder takes anything still there for an
    // editor's late save.
    std::error_code ec;
    // A missing folder sets ec, and the loop does not run at all. Removing uses an error code of
    // its own, so one file that cannot be deleted does not end the walk. The record stays, as a
    // late save by an editor still needs to be assigned to its archive.
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().filename() != kEditArchiveRecord) {
            std::error_code removed;
            std::filesystem::remove(it->path(), removed);
        }
    }
}

void TfrmQuornel::KeepLeftoverEdits() {
    // Only a folder of Quornel's own is emptied, and only such a folder's Edit subfolder is the window's.
    if (!IsMarkedTempDir(Utf8ToPath(SettingsFile->TempPath()))) {
        return;
    }
    const std::filesystem::path folder = Utf8ToPath(SettingsFile->TempPath()) / "Edit";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().filename() != kEditArchiveRecord) {
            files.push_back(it->path());
        }
    }
    if (files.empty()) {
        return;
    }
    // The archive they were made for, as Edit noted it (a run that ended without closing the TEX file).
    std::filesystem::path target = ToPath(txtZipFile->text());
    // By now txtZipFile already names the archive being opened, while the leftover pictures were
    // made for an earlier one. The record, when readable, puts that right. symlink_status does not
    // follow links, so only a real file of limited size is read. On any failure the name from the
    // field stays.
    try {
        const std::filesystem::path record = folder / kEditArchiveRecord;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(record)) &&
            std::filesystem::file_size(record) <= kMaxRecordBytes) {
            const std::vector<std::uint8_t> bytes = ReadWholeFile(record);
            target = PathFromUtf8(std::string(bytes.begin(), bytes.end()));
        }
    } catch (const std::exception&) {
    }
    // Neither a record nor an open archive names a place, so the pictures go by a name in the data
    // folder.
    if (target.empty()) {
        target = Utf8ToPath(SettingsFile->DataFolder()) / "Edit";
    }
    KeepEditFilesOf(target, files);
}

void TfrmQuornel::KeepEditFilesOf(const std::filesystem::path& target,
                                  const std::vector<std::filesystem::path>& files) {
    if (files.empty()) {
        return;
    }
    try {
        const std::vector<std::filesystem::path> kept = KeepEditFiles(target, files);
        // An empty result means that no file had to be kept, and then no box is shown. Otherwise
        // the box names the folder and the files.
        if (kept.empty()) {
            return;
        }
        QStringList names;
        for (const auto& file : kept) {
            names << FromPath(file.filename());
        }
        prompts_.Message(BoxKind::Information,
                         QStringLiteral("Edits that %1 does not hold are kept in %2: %3.\n\nImport a picture "
                                        "into its entry (the number before .png is the entry's offset) to "
                                        "bring it back.")
                             .arg(FromPath(target.filename()), FromPath(kept.front().parent_path()),
                                  names.join(QStringLiteral(", "))));
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

// ---- Undo and redo of imports ----

void TfrmQuornel::RecordImport(std::uint32_t offset,
                               const std::function<void(const EntryCopy& before)>& import) {
    // Wraps one import in undo: copy the entry's bytes, run the import, store the step. The
    // history is made at the first import and keeps its files in the Undo subfolder of the
    // temporary folder.
    if (!history_) {
        history_ = std::make_unique<ImportHistory>(Utf8ToPath(SettingsFile->TempPath()) / "Undo",
                                                   kImportHistoryBytes);
    }
    std::optional<ImportHistory::Pending> pending;
    try {
        pending = history_->Begin(TexStream, offset);
    } catch (const std::exception&) {
        // An entry whose bytes cannot be read is one the import refuses too: nothing to keep.
    }
    // Without a first copy there is nothing to store, and the import goes ahead without undo. A
    // failure to store is only told in the status line, because the import itself is already done
    // by then.
    const auto commit = [&] {
        if (pending) {
            try {
                history_->Commit(TexStream, *pending);
            } catch (const std::exception& e) {
                ShowStatus(std::string("Error: the import cannot be undone: ") + e.what());
            }
        }
    };
    // The undo copy is the one a failed import is put back from, not a second one.
    const EntryCopy before = pending ? EntryCopy{pending->extent.begin, pending->before} : EntryCopy{};
    try {
        import(before);
    } catch (...) {
        // Stored after a failed import too, since it may have changed part of the entry before it
        // threw. The thumbnail is renewed for the same reason, and the exception goes on to the
        // caller, which reports it.
        commit();
        thumbnails_->Changed(offset);
        throw;
    }
    commit();
    thumbnails_->Changed(offset);
}

// Puts the bytes from before the last import back into the TEX file. That is a change against the
// archive like any other, so the red frame is shown again, even if the undo happens to restore
// what the archive holds. The history itself says which entry was affected.
void TfrmQuornel::UndoImport() {
    if (!history_ || !history_->CanUndo() || !TexStream.IsOpen()) {
        ShowStatus("Undo: no import to undo.");
        return;
    }
    try {
        const std::uint32_t offset = history_->Undo(TexStream);
        thumbnails_->Changed(offset);
        panNeedUpdate->show();
        ShowStatus("Undo: the import into the entry at offset " + std::to_string(offset) + " was undone.");
        RefreshPreview();
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void TfrmQuornel::RedoImport() {
    if (!history_ || !history_->CanRedo() || !TexStream.IsOpen()) {
        ShowStatus("Redo: no import to redo.");
        return;
    }
    try {
        const std::uint32_t offset = history_->Redo(TexStream);
        thumbnails_->Changed(offset);
        panNeedUpdate->show();
        ShowStatus("Redo: the import into the entry at offset " + std::to_string(offset) +
                   " was made again.");
        RefreshPreview();
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void TfrmQuornel::chkThumbnailsClick() {
    const bool on = chkThumbnails->isChecked();
    SettingsFile->SetThumbnails(on);
    thumbnails_->SetEnabled(on);
    // An invalid size gives the list back the style's default icon size, and with it the lower
    // rows.
    lstTEX->setIconSize(on ? QSize(kListThumbnailSide, kListThumbnailSide) : QSize());
    model_->ThumbnailsSwitched();
    chkGrid->setEnabled(on);
    if (!on && chkGrid->isChecked()) {
        // Sends toggled, which runs chkGridClick and brings the list back in place of the grid.
        chkGrid->setChecked(false);
    }
}

void TfrmQuornel::chkGridClick() {
    // The thumbnails are tested as well, so the grid never shows without them, whatever the state
    // of its own box.
    const bool grid = chkGrid->isChecked() && chkThumbnails->isChecked();
    // Has to be read before the views are switched: ShownView() answers by which view is hidden,
    // and a view that gets hidden loses its focus.
    const bool focused = ShownView()->hasFocus();
    lstGrid->setVisible(grid);
    lstTEX->setVisible(!grid);
    // Whatever gives the list the focus (the search among them) gives it to the view in its place.
    lstTEX->setFocusProxy(grid ? lstGrid : nullptr);
    if (const QModelIndex current = lstTEX->selectionModel()->currentIndex(); current.isValid()) {
        ShownView()->scrollTo(current.siblingAtColumn(kColName));
    }
    if (focused) {
        ShownView()->setFocus();
    }
}

QAbstractItemView* TfrmQuornel::ShownView() const {
    // isHidden() tells what was last asked of the grid and is right before the window is on screen
    // too, when neither view is visible yet.
    return lstGrid->isHidden() ? static_cast<QAbstractItemView*>(lstTEX) : lstGrid;
}

void TfrmQuornel::RefreshPreview() {
    if (preview_ != nullptr && preview_->isVisible()) {
        preview_->Refresh();
    }
}

// ---- Folder import and the kept original ----

namespace {

// The folder import drives the progress bar file by file: the conversions' own bars would restart it.
class FolderImportReporter : public Reporter {
public:
    explicit FolderImportReporter(Reporter& to) : to_(to) {}
    void ShowStatus(const std::string& msg) override { to_.ShowStatus(msg); }
    void ShowError(const std::string& msg) override { to_.ShowStatus(msg); }
    void SetProgressCaption(const std::string&) override {}
    void SetProgress(int) override {}

private:
    Reporter& to_;
};

// Thrown between two files of a folder import when the user stops it.
struct FolderWalkStopped {};

} // namespace

std::vector<FolderEntry> TfrmQuornel::FolderEntries() {
    // Reads the catalogue afresh with default filters and not with those of the boxes, so an
    // import by name does not depend on which rows are listed. Its messages go to a quiet reporter
    // and leave the status line alone.
    NullReporter quiet;
    const Catalogue all = ReadCatalogue(TexStream, TypeFilters{}, quiet);
    std::vector<ExportItem> items;
    items.reserve(all.rows.size());
    for (const CatalogueRow& row : all.rows) {
        items.push_back(ExportItem{row.offset, row.name, row.kind});
    }
    // Both sets of names are worked out, the native file types and PNG, so a file is recognised
    // whichever way it was exported. The empty folder makes the results bare file names. They
    // share their index with items.
    const std::vector<std::filesystem::path> nativeNames = MultiExportTargets({}, items, false);
    const std::vector<std::filesystem::path> pngNames = MultiExportTargets({}, items, true);
    std::vector<FolderEntry> entries;
    entries.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        entries.push_back(FolderEntry{items[i].offset, items[i].name, items[i].kind,
                                      PathToUtf8(nativeNames[i]), PathToUtf8(pngNames[i])});
    }
    return entries;
}

void TfrmQuornel::ImportFolderClick() {
    if (!TexStream.IsOpen() || !ArchiveFreeForChange()) {
        return;
    }
    const std::optional<QString> folder =
        prompts_.SelectFolder(QString::fromLatin1(kImportFolderTitle), ToQt(SettingsFile->ImportPath()));
    if (!folder) {
        ShowStatus("Import folder: Canceled.");
        return;
    }
    const std::filesystem::path path = ToPath(*folder);
    SettingsFile->SetImportPath(PathToUtf8(FolderWithSeparator(path)));
    std::vector<FolderEntry> entries;
    std::vector<FolderMatch> matches;
    // Reading and matching change nothing yet, so a failure here can simply be reported and the
    // command ended.
    try {
        entries = FolderEntries();
        matches = MatchFolder(path, entries);
    } catch (const std::exception& e) {
        ReportError(e.what());
        return;
    }
    ImportMatched("Import folder", entries, matches);
}

// The same import for files dropped on the list. Only the source of the matches differs: the given
// files instead of the contents of a folder.
void TfrmQuornel::ImportFiles(const std::vector<std::filesystem::path>& files) {
    if (!TexStream.IsOpen() || !ArchiveFreeForChange()) {
        return;
    }
    std::vector<FolderEntry> entries;
    std::vector<FolderMatch> matches;
    try {
        entries = FolderEntries();
        matches = MatchFiles(files, entries);
    } catch (const std::exception& e) {
        ReportError(e.what());
        return;
    }
    ImportMatched("Import files", entries, matches);
}

void TfrmQuornel::ImportMatched(const std::string& what, const std::vector<FolderEntry>& entries,
                                const std::vector<FolderMatch>& matches) {
    const bool xbox = chkXbox->isChecked();
    const std::filesystem::path temp = Utf8ToPath(SettingsFile->TempPath());
    if (!history_) {
        history_ = std::make_unique<ImportHistory>(temp / "Undo", kImportHistoryBytes);
    }
    // The entry's bytes are kept just before its file is compared and imported, one entry at a time, so
    // each import is undone on its own as a single import is.
    // The unchanged checks go first, several at once: they read the TEX file before any import changes it.
    // Every file of an entry is checked, as the one holding what the entry holds may sort after another.
    std::vector<ExportItem> checked;
    std::vector<std::filesystem::path> checkedFiles;
    for (const FolderMatch& match : matches) {
        if (match.entry && !match.notAFile) {
            const FolderEntry& entry = entries[*match.entry];
            checked.push_back(ExportItem{entry.offset, entry.name, entry.kind});
            checkedFiles.push_back(match.file);
        }
    }
    // The check below opens the TEX file by its path and sees only what is on disk. Without the
    // flush, earlier imports still in the stream's buffer would be missed.
    TexStream.Flush();
    const std::vector<bool> sameness = SameAsExports(Utf8ToPath(TexPathName), xbox, checked, checkedFiles);
    std::map<std::filesystem::path, bool> unchanged;
    for (std::size_t i = 0; i < checkedFiles.size(); ++i) {
        // The result at index i belongs to the file at index i. A path that occurs twice keeps its
        // first result, as emplace does not replace an existing key.
        unchanged.emplace(checkedFiles[i], sameness[i]);
    }
    // Carries the undo copy from one callback to the other: same() fills it before an entry is
    // touched, onResult() stores it after an import, and both clear it, so a copy never reaches
    // the next file.
    std::optional<ImportHistory::Pending> pending;
    const auto same = [&](const FolderEntry& entry, const std::filesystem::path& file) {
        pending.reset();
        try {
            pending = history_->Begin(TexStream, entry.offset);
        } catch (const std::exception&) {
            // An entry whose bytes cannot be read is one the import refuses too.
        }
        // A file that was not checked beforehand counts as changed and is imported.
        const auto found = unchanged.find(file);
        return found != unchanged.end() && found->second;
    };
    // Indexed by the number of the FolderOutcome, so the array has to have at least as many places
    // as that type has values.
    int counts[5] = {0, 0, 0, 0, 0};
    QStringList lines;
    // The box shows what changed or was refused first; the unchanged files, often nearly all, by their count.
    QStringList changedLines;
    QStringList strayLines;
    QStringList unchangedLines;
    std::size_t done = 0;
    SetProgressCaption(what + "... %d%%");
    SetProgress(0);
    // Runs after each file, in this order: show the frame and renew the thumbnail, store the undo
    // step, add to the lists, move the bar, and only then ask about a stop. A stop therefore
    // always falls between two complete files.
    const auto onResult = [&](const FolderResult& result) {
        if (result.outcome == FolderOutcome::Imported) {
            // Shown at once: a later file that ends the walk leaves this one imported.
            panNeedUpdate->show();
            if (result.entry) {
                thumbnails_->Changed(entries[*result.entry].offset);
            }
            if (Zip.Busy() && ZipJob == 2) {
                importDuringUpdate_ = true;
            }
            try {
                if (pending) {
                    history_->Commit(TexStream, *pending);
                }
            } catch (const std::exception& e) {
                ShowStatus(std::string("Error: the import cannot be undone: ") + e.what());
            }
        }
        pending.reset();
        ++counts[static_cast<int>(result.outcome)];
        lines << ToQt(FolderResultLine(result, entries));
        (result.outcome == FolderOutcome::Unchanged ? unchangedLines
         : result.outcome == FolderOutcome::NoEntry ? strayLines
                                                    : changedLines)
            << lines.back();
        SetProgress(MultiExportPercent(++done, matches.size()));
        // Asked once the file's import and its undo copy are complete.
        if (done < matches.size() && WorkStopAsked()) {
            // The type does not derive from std::exception, so handlers for that on the way do not
            // take it for a failed file. It is caught below in this method.
            throw FolderWalkStopped{};
        }
    };
    FolderImportReporter reporter(*this);
    bool stopped = false;
    try {
        // Ends with the try block, also when a stop or an error leaves it. An exception other than
        // the stop passes on to the caller.
        const LongWork work(*this);
        ImportFolder(TexStream, reporter, xbox, false, entries, matches, same, false, onResult);
    } catch (const FolderWalkStopped&) {
        stopped = true;
    }
    const int imported = counts[static_cast<int>(FolderOutcome::Imported)];
    const int refused = counts[static_cast<int>(FolderOutcome::Refused)];
    if (imported > 0) {
        RefreshPreview();
    }
    const std::string said = std::to_string(imported) + " imported, " +
                             std::to_string(counts[static_cast<int>(FolderOutcome::Unchanged)]) +
                             " unchanged, " + std::to_string(refused) + " refused, " +
                             std::to_string(counts[static_cast<int>(FolderOutcome::NoEntry)]) +
                             " without a matching entry.";
    // A full run reads "Import folder: Done! 3 imported, ..." and a stopped one "Import folder:
    // Stopped after 4 of 12 files: 3 imported, ...". done counts the files whose result has come
    // in, imported or not.
    const std::string stoppedAt = stopped ? "Stopped after " + std::to_string(done) + " of " +
                                                std::to_string(matches.size()) + " files: "
                                          : std::string();
    ShowStatus(what + (stopped ? ": " + stoppedAt : ": Done! ") + said);
    if (matches.empty()) {
        prompts_.Message(BoxKind::Information, ToQt(what + ": no file to import."));
        return;
    }
    // The short list puts changed and refused files first, then those without an entry, and gives
    // the unchanged ones as a number. The full list, in the order of the walk, is passed beside
    // it. With no unchanged file the short list has nothing to shorten, so an empty one is passed.
    QStringList shown = changedLines + strayLines;
    shown << (unchangedLines.size() == 1 ? QStringLiteral("1 file unchanged (Show Details... lists it).")
                                         : QStringLiteral("%1 files unchanged (Show Details... lists them).")
                                               .arg(unchangedLines.size()));
    prompts_.Summary(refused > 0 ? BoxKind::Warning : BoxKind::Information,
                     ToQt(what + ": " + stoppedAt + said), lines,
                     unchangedLines.isEmpty() ? QStringList() : shown);
}

// Looks for the file on disk at each call, so an original that was made or removed meanwhile is
// noticed. False when no archive is open.
bool TfrmQuornel::OriginalKept() const {
    std::error_code ec;
    return Archive.IsOpen() &&
           std::filesystem::is_regular_file(ResourceArchive::OriginalOf(Archive.Path()), ec);
}

void TfrmQuornel::RefreshOptionActions() {
    // The two menu actions are set first and the buttons copy them, so menu and group agree. The
    // states hold only for the moment they are set, hence the click handlers test the same
    // conditions again.
    actImportFolder_->setEnabled(TexStream.IsOpen());
    actRestoreOriginal_->setEnabled(OriginalKept() && !Zip.Busy());
    actRestoreOriginal_->setToolTip(Archive.IsOpen() && !OriginalKept()
                                        ? QStringLiteral("No original of this ZIP file is kept yet")
                                        : QString());
    butImportFolder->setEnabled(actImportFolder_->isEnabled());
    butRestoreOriginal->setEnabled(actRestoreOriginal_->isEnabled());
    butRestoreOriginal->setToolTip(actRestoreOriginal_->toolTip());
    butMakeMod->setEnabled(OriginalKept() && !Zip.Busy());
    butApplyMod->setEnabled(TexStream.IsOpen());
}

constexpr const char* kModFilter = "Quornel mod (*.qmod)";

void TfrmQuornel::MakeModClick() {
    // Writes the differences between the archive as it lies on disk and its kept original into a
    // mod file. It needs an open archive, a kept original and no pending changes, and the last two
    // failures are explained to the user in a box.
    if (Zip.Busy() || !Archive.IsOpen()) {
        return;
    }
    if (!OriginalKept()) {
        prompts_.Message(
            BoxKind::Information,
            QStringLiteral("No original of this ZIP file is kept: a mod holds what changed since "
                           "it, and Quornel keeps one the first time it updates a ZIP file."));
        return;
    }
    if (!panNeedUpdate->isHidden()) {
        // The mod is made of the archive as written; changes only in the TEX file would be missing from it.
        prompts_.Message(BoxKind::Information,
                         QStringLiteral("The TEX file holds changes the ZIP file does not: Update ZIP first, "
                                        "then make the mod."));
        return;
    }
    // A copy of the path, so the original and the suggested name still refer to the archive that
    // was open when the button was clicked, whatever happens while the dialog is open.
    const std::filesystem::path archive = Archive.Path();
    FileDialogSpec dialogSpec;
    dialogSpec.title = QStringLiteral("Save mod as...");
    dialogSpec.filters = QStringList{QString::fromLatin1(kModFilter)};
    dialogSpec.initialFolder = ToQt(SettingsFile->ExportPath());
    dialogSpec.fileName = FromPath(archive.stem()) + QStringLiteral(".qmod");
    const std::optional<QString> chosen = prompts_.SaveFile(dialogSpec);
    if (!chosen) {
        ShowStatus("Make mod: Canceled.");
        return;
    }
    try {
        const ModManifest manifest =
            CreateMod(archive, ResourceArchive::OriginalOf(archive), {}, ToPath(*chosen), *this);
        QStringList lines;
        for (const ModEntry& e : manifest.entries) {
            lines << ToQt("\"" + e.name + "\" at offset " + std::to_string(e.offset));
        }
        const std::string said = "Make mod: Done! " + std::to_string(manifest.entries.size()) +
                                 (manifest.entries.size() == 1 ? " entry" : " entries") + " in " +
                                 DisplayName(ToPath(*chosen)) + ".";
        ShowStatus(said);
        prompts_.Summary(BoxKind::Information, ToQt(said), lines);
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void TfrmQuornel::ApplyModClick() {
    // The mod's checks read the TEX file an update may be compressing.
    if (Zip.Busy() || !TexStream.IsOpen() || !Archive.IsOpen() || !ArchiveFreeForChange()) {
        return;
    }
    FileDialogSpec dialogSpec;
    dialogSpec.title = QStringLiteral("Open mod...");
    dialogSpec.filters = QStringList{QString::fromLatin1(kModFilter)};
    dialogSpec.initialFolder = ToQt(SettingsFile->ImportPath());
    dialogSpec.mustExist = true;
    const std::optional<QString> chosen = prompts_.OpenFile(dialogSpec);
    if (!chosen) {
        ShowStatus("Apply mod: Canceled.");
        return;
    }
    if (!history_) {
        history_ = std::make_unique<ImportHistory>(Utf8ToPath(SettingsFile->TempPath()) / "Undo",
                                                   kImportHistoryBytes);
    }
    // before() fills this ahead of a change and after() stores it. after() uses it without a test,
    // so before() must have run for the same entry. A copy that cannot be made throws here and
    // ends the whole command, unlike a single import, which goes on without undo.
    std::optional<ImportHistory::Pending> pending;
    int applied = 0;
    const auto before = [&](std::uint32_t offset) {
        pending.reset();
        pending = history_->Begin(TexStream, offset);
    };
    const auto after = [&](std::uint32_t offset) {
        // Counted as the changes happen and not taken from the result, because the handler below
        // needs to know whether anything was applied before an exception.
        ++applied;
        panNeedUpdate->show();
        thumbnails_->Changed(offset);
        try {
            history_->Commit(TexStream, *pending);
        } catch (const std::exception& e) {
            ShowStatus(std::string("Error: the change cannot be undone: ") + e.what());
        }
        pending.reset();
    };
    try {
        // Puts buffered imports on disk first, so that whatever reads the TEX file through its
        // path sees the same bytes as the stream.
        TexStream.Flush();
        const ModFile mod(ToPath(*chosen));
        FolderImportReporter reporter(*this);
        const ModResult result = ApplyModToTex(mod, Archive.Path(), TexStream, reporter, before, after);
        QStringList lines;
        for (const ModStep& step : result.steps) {
            lines << ToQt("\"" + step.entry->name + "\" at offset " + std::to_string(step.offset) +
                          (step.state == ModState::Change ? ": applied" : ": already applied"));
        }
        // Steps that did not change anything were already in place: with 5 steps and 3 applied the
        // text says 2 already applied.
        const std::string said = "Apply mod: Done! " + std::to_string(applied) + " applied, " +
                                 std::to_string(result.steps.size() - static_cast<std::size_t>(applied)) +
                                 " already applied.";
        if (applied > 0) {
            RefreshPreview();
        }
        ShowStatus(said);
        prompts_.Summary(BoxKind::Information, ToQt(said), lines);
    } catch (const std::exception& e) {
        if (applied > 0) {
            RefreshPreview();
        }
        // A refused mod names every entry that does not fit, one a line.
        const QStringList parts = ToQt(e.what()).split(QLatin1Char('\n'));
        // The first line of the message becomes the heading and the rest the list. From "does not
        // fit\n  a\n  b" the box gets that heading and the lines "a" and "b", as double spaces are
        // taken out.
        ShowStatus("Apply mod: refused.");
        prompts_.Summary(BoxKind::Warning, QStringLiteral("Apply mod: ") + parts.front(),
                         parts.mid(1).replaceInStrings(QStringLiteral("  "), QString()));
    }
}

void TfrmQuornel::ShowOptionsMenu(const QPoint& at) {
    QMenu menu(this);
    RefreshOptionActions();
    menu.addAction(actImportFolder_);
    // Menus hide tool tips by default. Here the tip says why Restore original is disabled.
    menu.setToolTipsVisible(true);
    menu.addAction(actRestoreOriginal_);
    menu.exec(grpOptions->mapToGlobal(at));
}

void TfrmQuornel::RestoreOriginalClick() {
    if (Zip.Busy() || !Archive.IsOpen()) {
        return;
    }
    // A copy, because Archive is opened again below while the path is still needed for the
    // restore, the reopening and the message.
    const std::filesystem::path archive = Archive.Path();
    const std::filesystem::path original = ResourceArchive::OriginalOf(archive);
    if (!OriginalKept()) {
        prompts_.Message(BoxKind::Information,
                         QStringLiteral("No original of this ZIP file is kept:\n") + FromPath(original) +
                             QStringLiteral(" does not exist.\n\nQuornel keeps one the first time it updates "
                                            "a ZIP file."));
        return;
    }
    QString question = QStringLiteral("Restore the original ZIP file?\n\n") + FromPath(original) +
                       QStringLiteral("\nwill replace\n") + FromPath(archive) +
                       QStringLiteral("\n\nEvery change made to the ZIP file since is lost.");
    if (!panNeedUpdate->isHidden()) {
        question += QStringLiteral("\nSo are the changes done to the TEX file.");
    }
    if (prompts_.ConfirmDefaultNo(question) != BoxAnswer::Yes) {
        ShowStatus("Restore original: Canceled.");
        return;
    }
    // The window's own lock on the archive would refuse the restore: it is let go meanwhile.
    try {
        Archive.Open(archive, ArchiveUse::Read);
        ResourceArchive::RestoreOriginal(archive);
    } catch (const std::exception& e) {
        ReportError(e.what());
        // The first step may already have given up the lock for changes, so it is taken again.
        // Without this a refused restore would leave the archive open for reading only.
        try {
            Archive.Open(archive, ArchiveUse::Change);
        } catch (const std::exception& again) {
            ReportError(again.what());
        }
        return;
    }
    // Opened again as Open ZIP opens it: the TEX file of the original is extracted and listed.
    panNeedUpdate->hide();
    // The frame has to be hidden before this call. Otherwise Open ZIP would ask about losing the
    // changes, which the user has just agreed to, and a No there would leave the old TEX file open
    // beside the restored archive.
    OpenArchiveFile(FromPath(archive));
    const std::string done = "Restored " + PathToUtf8(archive) + " from " + PathToUtf8(original) + ".";
    // Written after the opening, which puts its own messages into the status line.
    ShowStatus(done);
    prompts_.Message(BoxKind::Information, ToQt(done));
}

void TfrmQuornel::FindInFolderClick() {
    if (Zip.Busy()) {
        return;
    }
    const std::optional<QString> folder =
        prompts_.SelectFolder(QStringLiteral("Find in folder"), ToQt(SettingsFile->TexPath()));
    if (!folder) {
        ShowStatus("Find in folder: Canceled.");
        return;
    }
    const std::optional<QString> pattern =
        prompts_.AskText(QStringLiteral("Find in folder"),
                         QStringLiteral("Entry names matching (* and ? as wildcards):"), findPattern_);
    if (!pattern || pattern->isEmpty()) {
        ShowStatus("Find in folder: Canceled.");
        return;
    }
    // Kept in the window so that the next search offers the same pattern.
    findPattern_ = *pattern;
    FindRequest request;
    request.pattern = ToUtf8(*pattern);
    std::vector<ArchiveFinding> findings;
    FindSummary summary;
    const std::filesystem::path path = ToPath(*folder);
    // Override cursors form a stack, and each one set has to be taken off again. Hence the handler
    // below that restores the cursor and throws on; without it an error would leave the wait
    // cursor over the whole program.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        summary = FindInFolder(path, request, CatalogueCache(CatalogueCache::DefaultFolder()),
                               [&](const ArchiveFinding& finding) { findings.push_back(finding); });
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    ShowStatus("Find in folder: " + std::to_string(summary.hits) + " entries in " +
               std::to_string(summary.archives) + " archives, " + std::to_string(summary.unreadable) +
               " unreadable.");
    // Only one result window exists at a time, and a new search replaces it. At the first search
    // the pointer is null, and deleting that does nothing.
    delete findDialog_;
    findDialog_ = new FindDialog(this, path, *pattern, findings,
                                 [this](const std::filesystem::path& archive, std::uint32_t offset) {
                                     Guard([&] { OpenFoundEntry(archive, offset); });
                                 });
    findDialog_->show();
}

void TfrmQuornel::OpenFoundEntry(const std::filesystem::path& archive, std::uint32_t offset) {
    // Goes through the same steps as a dropped archive, the question about unsaved changes
    // included, and reports its own errors. It returns nothing, so the result is read from the
    // state below. After a No the earlier archive is still open, which the comparison of the two
    // files detects even if their paths are spelled differently.
    OpenArchiveFile(FromPath(archive));
    std::error_code ec;
    if (!Archive.IsOpen() || !TexStream.IsOpen() ||
        !std::filesystem::equivalent(Archive.Path(), archive, ec)) {
        return; // the question was answered No, or the opening failed and said why
    }
    // The search result knows only the offset, so the row is looked for: its number depends on the
    // filters and on the sorting. An entry left out by the Show only boxes is not found, and the
    // status line says so.
    for (int row = 0; row < model_->RowCount(); ++row) {
        if (model_->Row(row).offset == offset) {
            const QModelIndex index = model_->index(row, 0);
            lstTEX->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
            ShownView()->scrollTo(index, QAbstractItemView::PositionAtCenter);
            return;
        }
    }
    ShowStatus("Find in folder: the entry is not listed (see the Show only boxes).");
}

void TfrmQuornel::chkExportPngClick() {
    SettingsFile->SetExportPng(chkExportPng->isChecked());
}

void TfrmQuornel::chkScriptClick() {
    SettingsFile->SetSaveScript(chkScript->isChecked());
}

void TfrmQuornel::lblURLClick() {
    // The outcome is not examined.
    static_cast<void>(prompts_.OpenLink(lblURL->text()));
}

} // namespace quornel
