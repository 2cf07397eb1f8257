// The rows of lstTEX: one CatalogueRow per listed entry, kept in display order. Cells are made from the row
// when the view asks, so filling the list is a move of the reader's vector. Sorting reorders the rows
// themselves and carries the selection and the focus mark along with their rows.
#pragma once

#include "tex/Catalogue.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quornel {

// The six columns, in order.
enum CatalogueColumn : int {
    kColOffset = 0,
    kColName = 1,
    kColType = 2,
    kColSize = 3,
    kColIndex = 4,
    kColDescription = 5,
    kCatalogueColumnCount = 6
};

// The grid's picture of a row (its list picture is the Name cell's decoration).
inline constexpr int kGridThumbnailRole = Qt::UserRole + 1;

class ThumbnailCache;

// The cell text of a column; the Name is the entry's single-byte name as stored.
std::string CellText(const CatalogueRow& row, int column);
QString CellQText(const CatalogueRow& row, int column);

// lstTEXCompare: negative places a before b. Offset, Size and Index compare as numbers, the other columns
// byte by byte with a to z folded to upper case (the shorter of two texts sorts first when one begins the
// other); descending turns the sign round. Numbers are compared as the unsigned values they are, so a cell
// above 2147483647 sorts after the smaller ones instead of failing.
std::int32_t CompareRows(const CatalogueRow& a, const CatalogueRow& b, std::int32_t column, bool descending);

class CatalogueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CatalogueModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // Replaces every row at once.
    void SetRows(std::vector<CatalogueRow> rows);
    void Clear();
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const CatalogueRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

    QString HeaderCaption(int column) const { return headers_.at(static_cast<std::size_t>(column)); }
    void SetHeaderCaption(int column, const QString& caption);

    // A stable sort by less(a, b) < 0; selection and focus follow their rows.
    void SortRows(const std::function<std::int32_t(const CatalogueRow&, const CatalogueRow&)>& compare);

    // The Name cell shows the entry's thumbnail from cache (a blank square while there is none), and the
    // grid's role the larger one; none while cache is null or turned off. cache must outlive the model.
    void SetThumbnails(ThumbnailCache* cache);
    // The thumbnails were turned on or off: the rows take their new height, selection and focus kept.
    void ThumbnailsSwitched();

private:
    void IndexOffsets();
    void ThumbnailReady(std::uint32_t offset, int side);
    QVariant Thumbnail(const CatalogueRow& row, int side) const;

    std::vector<CatalogueRow> rows_;
    // (offset, row) sorted by offset: the rows a finished thumbnail belongs to.
    std::vector<std::pair<std::uint32_t, int>> rowsByOffset_;
    ThumbnailCache* thumbnails_ = nullptr;
    mutable QPixmap blankList_;
    mutable QPixmap blankGrid_;
    std::array<QString, kCatalogueColumnCount> headers_;
};

} // namespace quornel
