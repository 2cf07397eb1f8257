// The hits of "Find in folder...": one row per matching entry (archive, entry, kind, size) and a line per
// archive that could not be read. Choosing a row (double click, Enter or Open) hands its archive and entry
// offset to the window, which opens it as Open ZIP does.
#pragma once

#include "workspace/FindInFolder.h"

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QLabel;
class QTreeWidget;

namespace quornel {

class FindDialog : public QDialog {
public:
    using Chosen = std::function<void(const std::filesystem::path& archive, std::uint32_t offset)>;

    // Archives are named below folder, the one looked through.
    FindDialog(QWidget* parent, const std::filesystem::path& folder, const QString& pattern,
               const std::vector<ArchiveFinding>& findings, Chosen chosen);

    QTreeWidget* Hits() const { return hits_; }
    QLabel* Unreadable() const { return unreadable_; }
    // Hands row's hit to the window, as a double click on it does.
    void Choose(int row);

private:
    struct Hit {
        std::filesystem::path archive;
        std::uint32_t offset = 0;
    };
    std::vector<Hit> rows_;
    QTreeWidget* hits_ = nullptr;
    QLabel* unreadable_ = nullptr;
    Chosen chosen_;
};

} // namespace quornel
