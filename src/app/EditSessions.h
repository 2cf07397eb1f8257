// The entries being edited in the user's own editor: each is a PNG file in the temporary folder, watched for
// saves. A save is taken once the file has kept still for a moment (editors write in pieces, or write a new
// file and rename it over the old one) and only when its bytes differ from the last ones taken, so one save
// is one import. Several entries can be open at once; StopAll ends every session.
#pragma once

#include "tex/TexFormat.h"

#include <filesystem>
#include <vector>

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>

namespace quornel {

class EditSessions : public QObject {
    Q_OBJECT
public:
    explicit EditSessions(QObject* parent = nullptr);

    // Watches file, the export of the entry at offset; a session of the same file is replaced.
    void Watch(const QString& file, std::uint32_t offset, TexKind kind);
    void StopAll();
    int Count() const { return static_cast<int>(sessions_.size()); }

    // Called for each save of a watched file: the file, and the entry it belongs to; true when the save went
    // into the entry.
    std::function<bool(const QString& file, std::uint32_t offset, TexKind kind)> OnSaved;

    // The archive now holds every save that went in.
    void Committed();
    // What folder (where the watched files are) holds that the archive does not: each watched file that is
    // neither as exported nor as last committed, and every other file (the editor's own, a layered .xcf).
    std::vector<std::filesystem::path> Uncommitted(const std::filesystem::path& folder) const;

    // How long a file must keep still before its save is taken.
    static constexpr int kSettleMs = 250;

private:
    struct Session {
        std::uint32_t offset = 0;
        TexKind kind = TexKind::Unknown;
        QByteArray lastBytes; // as exported, then as last taken
        QByteArray inEntry;   // as exported, then as the last save that went in
        QByteArray inArchive; // as exported, then as inEntry at the last commit
    };
    void Changed(const QString& file);
    void Settle();

    QFileSystemWatcher watcher_;
    QTimer settle_;
    std::map<QString, Session> sessions_;
    QSet<QString> pending_;
};

} // namespace quornel
