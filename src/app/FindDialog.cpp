/*
 * Builds a dialog that lists search hits from many archives in one flat tree, and reports the
 * chosen one through a callback. The constructor does nearly all the work: it fills the tree and,
 * in the same order, a vector with each hit's archive path and offset. A tree item's position is
 * thus its index in that vector, so the tree must not be sorted or changed on its own.
 */
#include "app/FindDialog.h"

#include "app/QtText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quornel {

FindDialog::FindDialog(QWidget* parent, const std::filesystem::path& folder, const QString& pattern,
                       const std::vector<ArchiveFinding>& findings, Chosen chosen)
    : QDialog(parent), chosen_(std::move(chosen)) {
    setObjectName(QStringLiteral("dlgFind"));
    setWindowTitle(QStringLiteral("Find in folder: ") + pattern);
    auto* layout = new QVBoxLayout(this);
    hits_ = new QTreeWidget(this);
    hits_->setObjectName(QStringLiteral("lstHits"));
    hits_->setHeaderLabels(
        {QStringLiteral("Archive"), QStringLiteral("Entry"), QStringLiteral("Kind"), QStringLiteral("Size")});
    hits_->setRootIsDecorated(false);
    hits_->setUniformRowHeights(true);
    QStringList unreadable;
    for (const ArchiveFinding& finding : findings) {
        // Shows sub/a.zip for /data/sub/a.zip when /data was searched. The result is empty when no
        // relative path can be formed, and the full path is shown then.
        const std::filesystem::path below = finding.path.lexically_relative(folder);
        const QString name = FromPath(below.empty() ? finding.path : below);
        // An error doesn't skip the hits: an archive with both appears in the tree and in the list
        // below.
        if (!finding.error.empty()) {
            unreadable << name + QStringLiteral(": ") + ToQt(finding.error);
        }
        for (const CatalogueRow& row : finding.hits) {
            auto* item = new QTreeWidgetItem(hits_);
            item->setText(0, name);
            item->setToolTip(0, FromPath(finding.path));
            item->setText(1, ToQt(row.name));
            item->setText(2, ToQt(row.type));
            item->setText(3, ToQt(row.SizeText()));
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
            // Added together with its item, which keeps both at the same index.
            rows_.push_back({finding.path, row.offset});
        }
    }
    hits_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(new QLabel(QString::number(rows_.size()) + QStringLiteral(" entries match"), this));
    layout->addWidget(hits_);
    unreadable_ = new QLabel(this);
    unreadable_->setObjectName(QStringLiteral("lblUnreadable"));
    unreadable_->setText(QStringLiteral("Could not be read:\n") + unreadable.join(QLatin1Char('\n')));
    unreadable_->setVisible(!unreadable.isEmpty());
    unreadable_->setWordWrap(true);
    layout->addWidget(unreadable_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Open calls Choose directly and doesn't accept the dialog, so the dialog stays up unless the
    // callback closes it.
    connect(buttons->button(QDialogButtonBox::Open), &QPushButton::clicked, this,
            [this] { Choose(hits_->indexOfTopLevelItem(hits_->currentItem())); });
    connect(hits_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { Choose(hits_->indexOfTopLevelItem(item)); });
    // With the first hit current, Open works at once.
    if (!rows_.empty()) {
        hits_->setCurrentItem(hits_->topLevelItem(0));
    }
    resize(560, 320);
}

// With no current item the lookup gives -1, which is turned away here.
void FindDialog::Choose(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || !chosen_) {
        return;
    }
    // A copy: the window may close this dialog while it opens the archive.
    const Hit hit = rows_[static_cast<std::size_t>(row)];
    chosen_(hit.archive, hit.offset);
}

} // namespace quornel
