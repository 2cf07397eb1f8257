// What ties the views of lstTEX's model to the thumbnails: a feed per view, which tells the cache the rows
// the view shows whenever they change (a scroll, a resize, a new listing or sort, the view shown or hidden),
// and the grid, a second view of the same model and selection that shows the larger thumbnails with the names
// under them.
#pragma once

#include <QObject>
#include <QTimer>

#include <vector>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;

namespace quornel {

class CatalogueModel;
class ThumbnailCache;

// The rows of view that lie at least partly in its viewport, in display order.
std::vector<int> VisibleRows(const QAbstractItemView& view);

class ThumbnailFeed : public QObject {
    Q_OBJECT
public:
    // view shows model; side is the thumbnail size it shows. A hidden view wants nothing.
    ThumbnailFeed(ThumbnailCache& cache, CatalogueModel& model, QAbstractItemView& view, int side);

    // Tells the cache now rather than a moment later.
    void Update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThumbnailCache& cache_;
    CatalogueModel& model_;
    QAbstractItemView& view_;
    int side_;
    QTimer later_;
};

// The grid: icons of kGridThumbnailSide in cells that flow with the width, the entry's name under each.
void SetUpThumbnailGrid(QListView& grid, CatalogueModel& model, QItemSelectionModel& selection);

} // namespace quornel
