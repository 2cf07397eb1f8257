// The thumbnails of the open TEX file: each entry's level nearest the asked side, decoded with the preview's
// decode on a small pool of worker threads (each job with a stream of its own) and kept until the TEX file
// closes. The views say which rows they show; the queue holds only those, so rows scrolled out of view are
// dropped before they are decoded. An entry an import or undo changed is decoded again at once.
#pragma once

#include <QImage>
#include <QObject>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QThreadPool;

namespace quornel {

// The list's thumbnails and the grid's.
inline constexpr int kListThumbnailSide = 32;
inline constexpr int kGridThumbnailSide = 96;

// The level (1 = the main image) of a texture whose level i is sides[i - 1] texels on its longer side that
// comes nearest side, the larger one on a tie; 1 for no levels.
std::size_t NearestLevel(const std::vector<std::uint32_t>& sides, int side);

// Runs on any thread: the entry's nearest level decoded (unswizzled in Xbox mode), fitted into side x side
// and laid over a checkerboard. A null image for an entry of an unknown kind or one that cannot be read.
QImage DecodeThumbnail(const std::filesystem::path& tex, std::uint32_t offset, bool xbox, int side);

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    // workers 0: as many as there are cores, at most four.
    explicit ThumbnailCache(QObject* parent = nullptr, unsigned workers = 0);
    ~ThumbnailCache() override;

    // A newly listed TEX file (or none: an empty path); every thumbnail and request of the last one goes.
    void Open(const std::filesystem::path& tex, bool xbox);
    void Close() { Open({}, false); }
    // Every thumbnail decoded again with the other texel order.
    void SetXbox(bool xbox);
    // Off: nothing is decoded and Find finds nothing.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // The entries a view shows, in the order it shows them: the only ones of that side still to be decoded.
    void Want(int side, const std::vector<std::uint32_t>& offsets);
    // The entry's bytes changed: its thumbnails are decoded again, at once where a view shows it.
    void Changed(std::uint32_t offset);

    // The thumbnail once decoded; null while it is not, or when the entry has none.
    const QImage* Find(std::uint32_t offset, int side) const;
    // Decodes finished since the cache was made; whether none is queued or running.
    std::uint64_t Decodes() const { return decodes_; }
    bool Idle() const { return pending_.empty(); }

Q_SIGNALS:
    void Ready(std::uint32_t offset, int side);

private:
    struct Job {
        std::filesystem::path tex;
        bool xbox = false;
        std::uint32_t offset = 0;
        int side = 0;
        std::uint64_t generation = 0;
        std::uint64_t version = 0;
    };
    struct Queue;
    using Key = std::pair<std::uint32_t, int>;

    // Drops every thumbnail, job and result on its way; wanted_ stays.
    void Reset();
    void Enqueue(std::uint32_t offset, int side, bool first);
    void AskAgain();
    void StartWorkers();
    void Finished(const Job& job, QImage image);

    std::shared_ptr<Queue> queue_;
    std::unique_ptr<QThreadPool> pool_;
    std::filesystem::path tex_;
    bool xbox_ = false;
    bool enabled_ = true;
    unsigned workers_ = 1;
    std::uint64_t generation_ = 0;
    std::uint64_t decodes_ = 0;
    // Decoded thumbnails; a null image for an entry that has none, so that it is not tried again.
    std::map<Key, QImage> images_;
    // Queued or running, with the entry's version the job reads.
    std::map<Key, std::uint64_t> pending_;
    std::map<std::uint32_t, std::uint64_t> versions_;
    std::map<int, std::vector<std::uint32_t>> wanted_;
};

} // namespace quornel
