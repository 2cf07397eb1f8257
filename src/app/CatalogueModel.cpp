/*
 * Holds the entry list as a vector of rows in display order and serves it to Qt views as a table,
 * making text and pictures only when a view asks for them. Rows come in through a full reset, or
 * are reordered in place by a sort that remaps the views' persistent indexes. Beside the rows lies
 * an index sorted by offset, which leads a finished thumbnail back to its rows. That index stores
 * row numbers, so every change of the rows' order has to rebuild it. The comparison functions
 * stand apart from the model and work on two rows alone.
 */
#include "app/CatalogueModel.h"

#include "app/ThumbnailCache.h"

#include <algorithm>
#include <numeric>

namespace quornel {

std::string CellText(const CatalogueRow& row, int column) {
    switch (column) {
    case kColOffset:
        return row.OffsetText();
    case kColName:
        return row.name;
    case kColType:
        return row.type;
    case kColSize:
        return row.SizeText();
    case kColIndex:
        return row.IndexText();
    case kColDescription:
        return row.Description();
    default:
        return {};
    }
}

QString CellQText(const CatalogueRow& row, int column) {
    // Names and tags are single-byte texts of the game; Latin-1 shows every byte as one character.
    const std::string text = CellText(row, column);
    // The length is passed along, so a zero byte inside a name doesn't cut the text short.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Compares rather than subtracts: 3000000000 against 1 differs by more than a signed 32-bit result
// can hold.
std::int32_t CompareNumbers(std::uint32_t a, std::uint32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

unsigned char FoldAtoZ(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Bytes are compared as unsigned, so one above 127 sorts after the letters instead of before them.
// "ab" against "ABC" is equal over two folded characters, and the lengths then give 2 - 3 = -1.
std::int32_t CompareTexts(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = FoldAtoZ(static_cast<unsigned char>(a[i]));
        const int cb = FoldAtoZ(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca - cb;
        }
    }
    // Names are at most a few thousand characters, so the difference fits.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a.size()) -
                                     static_cast<std::int64_t>(b.size()));
}

} // namespace

std::int32_t CompareRows(const CatalogueRow& a, const CatalogueRow& b, std::int32_t column, bool descending) {
    std::int32_t result = 0;
    switch (column) {
    case kColOffset:
        result = CompareNumbers(a.offset, b.offset);
        break;
    case kColName:
        result = CompareTexts(a.name, b.name);
        break;
    case kColType:
        result = CompareTexts(a.type, b.type);
        break;
    case kColSize:
        result = CompareNumbers(a.size, b.size);
        break;
    case kColIndex:
        result = CompareNumbers(a.index, b.index);
        break;
    case kColDescription:
        result = CompareTexts(a.Description(), b.Description());
        break;
    // An unknown column leaves 0, which makes all rows equal; a stable sort then keeps their
    // order.
    default:
        break;
    }
    // Only the sign is turned and a tie stays 0, so equal rows keep their present order in a
    // descending sort too.
    if (descending) {
        result = result < 0 ? 1 : (result > 0 ? -1 : 0);
    }
    return result;
}

CatalogueModel::CatalogueModel(QObject* parent) : QAbstractTableModel(parent) {
    headers_ = {QStringLiteral("+Offset"), QStringLiteral("Name"),  QStringLiteral("Type"),
                QStringLiteral("Size"),    QStringLiteral("Index"), QStringLiteral("Description")};
}

// A table's cells have no children, so a valid parent has no rows; only the invisible root has
// them.
int CatalogueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int CatalogueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kCatalogueColumnCount;
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount()) {
        return {};
    }
    const CatalogueRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        return CellQText(row, index.column());
    }
    if (role == Qt::DecorationRole && index.column() == kColName) {
        return Thumbnail(row, kListThumbnailSide);
    }
    if (role == kGridThumbnailRole) {
        return Thumbnail(row, kGridThumbnailSide);
    }
    return {};
}

// Gives an empty variant while thumbnails are off, so the view reserves no room for a picture.
QVariant CatalogueModel::Thumbnail(const CatalogueRow& row, int side) const {
    if (thumbnails_ == nullptr || !thumbnails_->Enabled()) {
        return {};
    }
    if (const QImage* image = thumbnails_->Find(row.offset, side)) {
        return QPixmap::fromImage(*image);
    }
    // A blank square keeps the rows' height and the names in line until the picture comes.
    QPixmap& blank = side == kListThumbnailSide ? blankList_ : blankGrid_;
    // Each blank is made at its first use and kept. A new pixmap's content is undefined, hence the
    // transparent fill.
    if (blank.isNull()) {
        blank = QPixmap(side, side);
        blank.fill(Qt::transparent);
    }
    return blank;
}

// No row moves between the two signals, so persistent indexes stay right without remapping. A
// model reset would make the views drop their selection.
void CatalogueModel::ThumbnailsSwitched() {
    Q_EMIT layoutAboutToBeChanged();
    Q_EMIT layoutChanged();
}

void CatalogueModel::SetThumbnails(ThumbnailCache* cache) {
    // The former cache must still be alive here, as it is disconnected first; otherwise its
    // pictures would keep reaching this model.
    if (thumbnails_ != nullptr) {
        disconnect(thumbnails_, nullptr, this, nullptr);
    }
    thumbnails_ = cache;
    if (cache != nullptr) {
        connect(cache, &ThumbnailCache::Ready, this, &CatalogueModel::ThumbnailReady);
    }
}

void CatalogueModel::IndexOffsets() {
    rowsByOffset_.clear();
    rowsByOffset_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rowsByOffset_.emplace_back(rows_[i].offset, static_cast<int>(i));
    }
    std::sort(rowsByOffset_.begin(), rowsByOffset_.end());
}

void CatalogueModel::ThumbnailReady(std::uint32_t offset, int side) {
    const int role = side == kListThumbnailSide ? Qt::DecorationRole : kGridThumbnailRole;
    // Row 0 is the lowest row number, so the search lands on the first pair with this offset. The
    // loop then covers every row that shares the offset, and does nothing when the rows have since
    // been replaced and none has it.
    auto it = std::lower_bound(rowsByOffset_.begin(), rowsByOffset_.end(), std::make_pair(offset, 0));
    for (; it != rowsByOffset_.end() && it->first == offset; ++it) {
        const QModelIndex cell = index(it->second, kColName);
        Q_EMIT dataChanged(cell, cell, {role});
    }
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kCatalogueColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return headers_[static_cast<std::size_t>(section)];
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

bool CatalogueModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= kCatalogueColumnCount ||
        (role != Qt::EditRole && role != Qt::DisplayRole)) {
        return false;
    }
    SetHeaderCaption(section, value.toString());
    return true;
}

// A column outside the table throws from at(); setHeaderData checks the range before it comes
// here.
void CatalogueModel::SetHeaderCaption(int column, const QString& caption) {
    headers_.at(static_cast<std::size_t>(column)) = caption;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void CatalogueModel::SetRows(std::vector<CatalogueRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // Done inside the reset, so views that read again at its end find rows and offset index in
    // step.
    IndexOffsets();
    endResetModel();
}

void CatalogueModel::Clear() {
    SetRows({});
}

// The compare function must be a consistent ordering, as std::stable_sort requires. It is given
// the rows in their old places, and no row is moved until the order is settled.
void CatalogueModel::SortRows(
    const std::function<std::int32_t(const CatalogueRow&, const CatalogueRow&)>& compare) {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]) < 0;
    });
    std::vector<CatalogueRow> sorted;
    sorted.reserve(rows_.size());
    // The inverse of order: order gives the old row for each new place, newRowOf the new place of
    // each old row. Offsets 30, 10, 20 sorted upwards give order 1, 2, 0 and newRowOf 2, 0, 1.
    std::vector<int> newRowOf(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(rows_[static_cast<std::size_t>(order[i])]));
        newRowOf[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    }
    rows_ = std::move(sorted);
    IndexOffsets();

    // Read only after layoutAboutToBeChanged, since views may create persistent indexes in answer
    // to that signal. These still carry old row numbers, which newRowOf translates; without this
    // step the selection would stay at its old positions and mark other entries.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        to.append(this->index(newRowOf[static_cast<std::size_t>(index.row())], index.column()));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace quornel
