/*
 * Decodes thumbnails on a pool of worker threads and keeps the results for the views. A request
 * goes from Want or Changed through Enqueue into the queue, where the loops of StartWorkers pick
 * it up; each result is posted back as a queued call to Finished, which stores it and emits Ready.
 * The maps are therefore touched by the cache's own thread alone, while the queue's mutex guards
 * what the workers share. Generation and version numbers let Finished refuse stale results.
 */
#include "app/ThumbnailCache.h"

#include "common/FileStream.h"
#include "common/platform/Platform.h"
#include "export/PreviewDecode.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace quornel {

namespace {

constexpr unsigned kMaxWorkers = 4;
constexpr int kCheckerSquare = 4;

// A 128 x 64 level at side 32 is scaled to 32 x 16 and placed at (0, 8); the rows above and below
// it stay transparent.
QImage FitInto(const QImage& level, int side) {
    // A level larger than the square is averaged down; a smaller one keeps its texels as squares.
    const bool reduce = level.width() > side || level.height() > side;
    const QImage fitted = level.scaled(side, side, Qt::KeepAspectRatio,
                                       reduce ? Qt::SmoothTransformation : Qt::FastTransformation);
    // Square, so that every name in the list starts at the same place.
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QRect at((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted.width(),
                   fitted.height());
    p.setClipRect(at);
    for (int y = at.top(); y <= at.bottom(); y += kCheckerSquare) {
        for (int x = at.left(); x <= at.right(); x += kCheckerSquare) {
            const bool dark = ((x - at.left()) / kCheckerSquare + (y - at.top()) / kCheckerSquare) % 2 != 0;
            p.fillRect(x, y, kCheckerSquare, kCheckerSquare,
                       dark ? QColor(153, 153, 153) : QColor(204, 204, 204));
        }
    }
    p.drawImage(at.topLeft(), fitted);
    return out;
}

} // namespace

// Only a strictly smaller distance replaces the best, so the earlier level wins a tie: sides 128,
// 64, 32 with side 48 lie 80, 16 and 16 away, which gives level 2.
std::size_t NearestLevel(const std::vector<std::uint32_t>& sides, int side) {
    std::size_t best = 1;
    std::int64_t bestDistance = -1;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // Widened to signed 64 bits first: in unsigned arithmetic a level smaller than side would
        // wrap to a huge distance.
        const std::int64_t distance = std::abs(static_cast<std::int64_t>(sides[i]) - side);
        if (bestDistance < 0 || distance < bestDistance) {
            best = i + 1;
            bestDistance = distance;
        }
    }
    return best;
}

QImage DecodeThumbnail(const std::filesystem::path& tex, std::uint32_t offset, bool xbox, int side) {
    // A failure ends as a null image instead of leaving the worker's loop, so a result is still
    // posted and Finished can clear the pending entry.
    try {
        FileStream stream(tex, FileStream::Mode::Read);
        const EntrySummary summary = SummarizeEntry(stream, offset);
        if (summary.kind == TexKind::Unknown || summary.levels.empty()) {
            return {};
        }
        std::vector<std::uint32_t> sides;
        for (const PreviewLevel& level : summary.levels) {
            sides.push_back(std::max(level.width, level.height));
        }
        const std::size_t level = NearestLevel(sides, side);
        // At side 32 the limit is 256 texels: a 512 level is sampled, a 256 one still decoded
        // whole.
        if ((summary.kind == TexKind::Dxt1 || summary.kind == TexKind::Dxt3) &&
            sides[level - 1] > 8u * side) {
            // A level many times the square's size (a texture without mipmaps): sampled, not decoded whole.
            const RgbaPicture sampled =
                SampleDxtEntryLevel(stream, offset, level, static_cast<std::uint32_t>(side));
            // The QImage only borrows the pixels, so sampled has to live until FitInto has drawn
            // them into an image of its own.
            const QImage view(sampled.rgba.data(), static_cast<int>(sampled.width),
                              static_cast<int>(sampled.height), QImage::Format_RGBA8888);
            return FitInto(view, side);
        }
        QImage image;
        DecodeEntryLevelInto(
            stream, offset, level, xbox,
            [&image](std::uint32_t width, std::uint32_t height) {
                image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
                if (image.isNull()) {
                    throw std::bad_alloc();
                }
                return std::span<std::uint8_t>(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
            },
            1);
        return FitInto(image, side);
    } catch (const std::exception&) {
        // A damaged entry shows no thumbnail; the preview and the exports say what is wrong with it.
        return {};
    }
}

// The mutex guards both jobs and running; running counts the worker loops that have not yet found
// the queue empty.
struct ThumbnailCache::Queue {
    std::mutex mutex;
    std::deque<Job> jobs;
    unsigned running = 0;
};

ThumbnailCache::ThumbnailCache(QObject* parent, unsigned workers)
    : QObject(parent), queue_(std::make_shared<Queue>()), pool_(std::make_unique<QThreadPool>()) {
    workers_ = workers != 0 ? workers : std::clamp(platform::UsableCores(), 1u, kMaxWorkers);
    pool_->setMaxThreadCount(static_cast<int>(workers_));
}

ThumbnailCache::~ThumbnailCache() {
    {
        // Waiting jobs are dropped first, so waitForDone lasts only as long as the decodes already
        // under way.
        const std::lock_guard lock(queue_->mutex);
        queue_->jobs.clear();
    }
    pool_->waitForDone();
}

void ThumbnailCache::Reset() {
    // Results already posted still arrive at Finished, which the new number makes it refuse; that
    // is also why the versions may start again from zero.
    ++generation_;
    images_.clear();
    pending_.clear();
    versions_.clear();
    {
        // The lock ends before waitForDone, since a worker needs it to find the queue empty and
        // leave.
        const std::lock_guard lock(queue_->mutex);
        queue_->jobs.clear();
    }
    // No worker keeps the last file open once another is listed or the folder is emptied.
    pool_->waitForDone();
}

void ThumbnailCache::Open(const std::filesystem::path& tex, bool xbox) {
    Reset();
    wanted_.clear();
    tex_ = tex;
    xbox_ = xbox;
}

void ThumbnailCache::SetXbox(bool xbox) {
    if (xbox == xbox_) {
        return;
    }
    // Enqueue copies xbox_ into each job, so the flag is set between dropping the old jobs and
    // asking again.
    Reset();
    xbox_ = xbox;
    AskAgain();
}

void ThumbnailCache::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    Reset();
    enabled_ = enabled;
    AskAgain();
}

void ThumbnailCache::AskAgain() {
    const auto wanted = wanted_;
    for (const auto& [side, offsets] : wanted) {
        Want(side, offsets);
    }
}

void ThumbnailCache::Want(int side, const std::vector<std::uint32_t>& offsets) {
    // Recorded even while disabled, so that SetEnabled can ask for it later.
    wanted_[side] = offsets;
    if (!enabled_ || tex_.empty()) {
        return;
    }
    {
        const std::lock_guard lock(queue_->mutex);
        auto& jobs = queue_->jobs;
        for (auto it = jobs.begin(); it != jobs.end();) {
            if (it->side == side) {
                // Left in pending_, the key would make Enqueue skip the entry and keep Idle false.
                // A job already taken by a worker stays pending, and its result is used.
                pending_.erase({it->offset, side});
                it = jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::uint32_t offset : offsets) {
        Enqueue(offset, side, false);
    }
    StartWorkers();
}

void ThumbnailCache::Enqueue(std::uint32_t offset, int side, bool first) {
    const Key key{offset, side};
    if (images_.contains(key) || pending_.contains(key)) {
        return;
    }
    const auto version = versions_.find(offset);
    Job job{tex_, xbox_, offset, side, generation_, version == versions_.end() ? 0 : version->second};
    pending_[key] = job.version;
    const std::lock_guard lock(queue_->mutex);
    if (first) {
        queue_->jobs.push_front(std::move(job));
    } else {
        queue_->jobs.push_back(std::move(job));
    }
}

void ThumbnailCache::Changed(std::uint32_t offset) {
    // Raised before Enqueue stamps the new job: a decode still running with version 0 then meets
    // pending version 1 in Finished and is dropped.
    ++versions_[offset];
    {
        // A job that has not started yet would read the bytes as they are now, but its version is old.
        const std::lock_guard lock(queue_->mutex);
        std::erase_if(queue_->jobs, [offset](const Job& job) { return job.offset == offset; });
    }
    for (const auto& [side, offsets] : wanted_) {
        images_.erase({offset, side});
        pending_.erase({offset, side});
        if (enabled_ && !tex_.empty() && std::find(offsets.begin(), offsets.end(), offset) != offsets.end()) {
            Enqueue(offset, side, true);
        }
    }
    StartWorkers();
}

void ThumbnailCache::StartWorkers() {
    const std::lock_guard lock(queue_->mutex);
    // Ten jobs with four workers start four loops; one job while two loops run starts none, as one
    // of them takes it when its decode ends.
    while (queue_->running < workers_ && queue_->running < queue_->jobs.size()) {
        ++queue_->running;
        pool_->start([queue = queue_, self = this] {
            for (;;) {
                Job job;
                {
                    const std::lock_guard taken(queue->mutex);
                    if (queue->jobs.empty()) {
                        // Done under the same lock as the empty check: a job added later finds the
                        // lower count, and StartWorkers can start a new loop for it.
                        --queue->running;
                        return;
                    }
                    job = std::move(queue->jobs.front());
                    queue->jobs.pop_front();
                }
                QImage image = DecodeThumbnail(job.tex, job.offset, job.xbox, job.side);
                // The cache outlives every worker (its destructor waits for them), and a result posted to
                // it meanwhile is dropped with it.
                QMetaObject::invokeMethod(
                    self,
                    [self, job, image = std::move(image)]() mutable {
                        self->Finished(job, std::move(image));
                    },
                    Qt::QueuedConnection);
            }
        });
    }
}

void ThumbnailCache::Finished(const Job& job, QImage image) {
    ++decodes_;
    const Key key{job.offset, job.side};
    const auto pending = pending_.find(key);
    if (job.generation != generation_ || pending == pending_.end() || pending->second != job.version) {
        return; // of another file, or of bytes an import changed since
    }
    pending_.erase(pending);
    images_[key] = std::move(image);
    Q_EMIT Ready(job.offset, job.side);
}

const QImage* ThumbnailCache::Find(std::uint32_t offset, int side) const {
    if (!enabled_) {
        return nullptr;
    }
    // The pointer leads into images_ and holds until Reset or Changed erases the entry; inserting
    // other thumbnails does not move it.
    const auto found = images_.find({offset, side});
    return found == images_.end() || found->second.isNull() ? nullptr : &found->second;
}

} // namespace quornel
