/*
 * Tells the thumbnail cache which rows a view shows and sets up the grid that draws the pictures.
 * Scrolling, model changes, resizing, showing and hiding start a short timer in ThumbnailFeed;
 * when it fires, Update has VisibleRows find the rows and passes their offsets to the cache's
 * Want. The grid takes its model and selection from the caller, and its delegate asks the model
 * for each picture.
 */
#include "app/ThumbnailViews.h"

#include "app/CatalogueModel.h"
#include "app/ThumbnailCache.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace quornel {

namespace {

// Room for a line of a name under the picture; a longer one loses its middle.
constexpr int kGridCellWidth = kGridThumbnailSide + 44;
constexpr int kGridCellHeight = kGridThumbnailSide + 26;

class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant picture = index.data(kGridThumbnailRole);
        if (picture.canConvert<QPixmap>()) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->icon = QIcon(picture.value<QPixmap>());
            option->decorationSize = QSize(kGridThumbnailSide, kGridThumbnailSide);
        }
    }
};

} // namespace

std::vector<int> VisibleRows(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    std::vector<int> rows;
    if (model == nullptr) {
        return rows;
    }
    // A QListView lays out its model column alone; the rectangle of another column would be empty.
    const int column = qobject_cast<const QListView*>(&view) != nullptr
                           ? static_cast<const QListView&>(view).modelColumn()
                           : 0;
    const int count = model->rowCount();
    const int height = view.viewport()->height();
    const auto rect = [&](int row) { return view.visualRect(model->index(row, column)); };
    // Rows lie top to bottom in display order: the first one reaching into the viewport, by halving.
    int low = 0;
    int high = count;
    // Relies on the bottoms never falling from one row to the next. In a grid of four a line,
    // scrolled by two full lines, rows 0 to 7 end above the viewport and low stops at 8; with
    // every row above, it stops at count and the result is empty.
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (rect(mid).bottom() < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    for (int row = low; row < count; ++row) {
        const QRect r = rect(row);
        if (r.top() >= height) {
            break;
        }
        if (r.isValid()) {
            rows.push_back(row);
        }
    }
    return rows;
}

// As a child of the view, the feed is deleted with it; cache and model are kept by reference and
// have to outlive it.
ThumbnailFeed::ThumbnailFeed(ThumbnailCache& cache, CatalogueModel& model, QAbstractItemView& view, int side)
    : QObject(&view), cache_(cache), model_(model), view_(view), side_(side) {
    later_.setSingleShot(true);
    // A moment after the change rather than at once: a new listing paints before any decode starts.
    later_.setInterval(1);
    connect(&later_, &QTimer::timeout, this, &ThumbnailFeed::Update);
    // Starting a running timer restarts it, so a burst of signals ends in one Update.
    const auto soon = [this] { later_.start(); };
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, soon);
    connect(&model, &QAbstractItemModel::modelReset, this, soon);
    connect(&model, &QAbstractItemModel::layoutChanged, this, soon);
    view.installEventFilter(this);
    view.viewport()->installEventFilter(this);
}

bool ThumbnailFeed::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) {
        // The filter runs before the widget handles the event, so the rows are looked up only when
        // the timer fires.
        later_.start();
    }
    return QObject::eventFilter(watched, event);
}

void ThumbnailFeed::Update() {
    later_.stop();
    std::vector<std::uint32_t> offsets;
    // A hidden view passes an empty list, which drops its jobs that have not started.
    if (view_.isVisible()) {
        for (const int row : VisibleRows(view_)) {
            const CatalogueRow& entry = model_.Row(row);
            if (entry.kind != TexKind::Unknown) {
                offsets.push_back(entry.offset);
            }
        }
    }
    cache_.Want(side_, offsets);
}

void SetUpThumbnailGrid(QListView& grid, CatalogueModel& model, QItemSelectionModel& selection) {
    grid.setModel(&model);
    grid.setModelColumn(kColName);
    // Comes after setModel, which gives the grid a new selection model of its own.
    grid.setSelectionModel(&selection);
    grid.setViewMode(QListView::IconMode);
    // Icon mode would let items be moved freely; Static keeps them in model order, which the
    // search in VisibleRows relies on.
    grid.setMovement(QListView::Static);
    grid.setResizeMode(QListView::Adjust);
    grid.setFlow(QListView::LeftToRight);
    grid.setWrapping(true);
    grid.setUniformItemSizes(true);
    grid.setWordWrap(false);
    grid.setTextElideMode(Qt::ElideMiddle);
    grid.setGridSize(QSize(kGridCellWidth, kGridCellHeight));
    grid.setIconSize(QSize(kGridThumbnailSide, kGridThumbnailSide));
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Whole rows, as the list selects them: the commands go by selected rows.
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setDragEnabled(false);
    grid.setItemDelegate(new GridDelegate(&grid));
    // The search marks a row through the shared selection and scrolls the list: the grid follows.
    QObject::connect(&selection, &QItemSelectionModel::currentChanged, &grid,
                     [&grid](const QModelIndex& current) {
                         // The current index may lie in another column of the list, one the grid
                         // does not lay out.
                         if (!grid.isHidden() && current.isValid()) {
                             grid.scrollTo(current.siblingAtColumn(grid.modelColumn()));
                         }
                     });
}

} // namespace quornel
