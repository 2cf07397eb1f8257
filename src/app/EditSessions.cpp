#include "app/EditSessions.h"

#include "app/QtText.h"
#include "common/Error.h"
#include "common/FileStream.h"

#include <QFileInfo>

namespace quornel {

namespace {

// Through FileStream, which refuses a pipe or a device put in the picture's place rather than wait on it.
QByteArray ReadAll(const QString& file) {
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(ToPath(file));
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    } catch (const Error&) {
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
    sessions_[file] = Session{offset, kind, ReadAll(file)};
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
        if (it == sessions_.end() || !QFileInfo::exists(file)) {
            continue; // gone, or not back yet: a later change brings it
        }
        // A file replaced by a rename is a new file to the watcher.
        if (!watcher_.files().contains(file)) {
            watcher_.addPath(file);
        }
        QByteArray bytes = ReadAll(file);
        if (bytes.isEmpty() || bytes == it->second.lastBytes) {
            continue;
        }
        it->second.lastBytes = std::move(bytes);
        if (OnSaved) {
            const Session session = it->second;
            OnSaved(file, session.offset, session.kind);
        }
    }
}

} // namespace quornel
