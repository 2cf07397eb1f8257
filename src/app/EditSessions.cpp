#include "app/EditSessions.h"

#include "app/QtText.h"
#include "codecs/Picture.h"
#include "common/FileStream.h"
#include "common/KeptEdits.h"

#include <QFileInfo>

namespace quornel {

namespace {

// A pipe put in the file's place would block the window in its open for good, and a file above the picture
// files' limit is the import's to refuse by its size, never read here.
bool Readable(const QString& file) {
    const QFileInfo info(file);
    return info.isFile() && static_cast<std::uint64_t>(info.size()) <= kMaxPictureFileBytes;
}

QByteArray ReadAll(const QString& file) {
    if (!Readable(file)) {
        return {};
    }
    try {
        FileStream in(ToPath(file), FileStream::Mode::Read);
        const std::vector<std::uint8_t> bytes = in.ReadExact(static_cast<std::size_t>(in.Size()));
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

EditSessions::EditSessions(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &EditSessions::Settle);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &EditSessions::Changed);
    // An editor that saves by renaming a new file over the old one changes the folder, not the file.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString&) {
        for (const auto& [file, session] : sessions_) {
            Changed(file);
        }
    });
}

void EditSessions::Watch(const QString& file, std::uint32_t offset, TexKind kind) {
    const QByteArray exported = ReadAll(file);
    sessions_[file] = Session{offset, kind, exported, exported, exported};
    watcher_.addPath(file);
    watcher_.addPath(QFileInfo(file).absolutePath());
}

void EditSessions::StopAll() {
    settle_.stop();
    pending_.clear();
    sessions_.clear();
    if (!watcher_.files().isEmpty()) {
        watcher_.removePaths(watcher_.files());
    }
    if (!watcher_.directories().isEmpty()) {
        watcher_.removePaths(watcher_.directories());
    }
}

void EditSessions::Changed(const QString& file) {
    if (sessions_.count(file) != 0) {
        pending_.insert(file);
        settle_.start();
    }
}

void EditSessions::Settle() {
    const QSet<QString> files = std::exchange(pending_, {});
    for (const QString& file : files) {
        const auto it = sessions_.find(file);
        const QFileInfo info(file);
        if (it == sessions_.end() || !info.isFile()) {
            continue; // gone, not back yet or no file to read: a later change brings it
        }
        // A file replaced by a rename is a new file to the watcher.
        if (!watcher_.files().contains(file)) {
            watcher_.addPath(file);
        }
        QByteArray bytes = ReadAll(file);
        if (Readable(file) && (bytes.isEmpty() || bytes == it->second.lastBytes)) {
            continue;
        }
        it->second.lastBytes = std::move(bytes);
        if (OnSaved) {
            const Session session = it->second;
            if (OnSaved(file, session.offset, session.kind)) {
                // The session may have ended meanwhile (a box the import showed let Reload TEX run).
                if (const auto still = sessions_.find(file); still != sessions_.end()) {
                    still->second.inEntry = still->second.lastBytes;
                }
            }
        }
    }
}

void EditSessions::Committed() {
    for (auto& [file, session] : sessions_) {
        session.inArchive = session.inEntry;
    }
}

std::vector<std::filesystem::path> EditSessions::Uncommitted(const std::filesystem::path& folder) const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto session = sessions_.find(FromPath(it->path()));
        if (session != sessions_.end() && Readable(session->first) &&
            ReadAll(session->first) == session->second.inArchive) {
            continue;
        }
        files.push_back(it->path());
    }
    return files;
}

} // namespace quornel
