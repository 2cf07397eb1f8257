/*
 * Runs export jobs on worker threads and hands their outcomes back one by one. Each worker claims
 * the next job, exports it through a stream of its own and records the reporter calls in that
 * job's Result; Take waits for a job and replays the record on the calling thread. mutex_ guards
 * next_, stop_ and the done flags, while the rest of a Result belongs to its worker until done is
 * set.
 */
#include "export/ParallelPng.h"

#include "common/FileStream.h"
#include "common/platform/Platform.h"
#include "export/ExportCommand.h"
#include "export/ExportPng.h"

#include <algorithm>
#include <system_error>

namespace quornel {

namespace {

// A worker's exports lie anywhere in the file: a window of a few levels.
constexpr std::size_t kReadAhead = std::size_t{256} << 10;

} // namespace

ParallelPngExport::ParallelPngExport(const std::filesystem::path& tex, bool xbox, std::vector<PngJob> jobs)
    : ParallelPngExport(
          [tex] {
              // The path is captured by value because workers call this after the constructor has
              // returned.
              FileStream stream(tex, FileStream::Mode::Read);
              stream.ReadAhead(kReadAhead);
              return stream;
          },
          xbox, std::move(jobs), platform::UsableCores()) {}

// results_ is sized from jobs_ after the move, so jobs_ must be declared before it in the class.
ParallelPngExport::ParallelPngExport(OpenStream open, bool xbox, std::vector<PngJob> jobs,
                                     std::size_t maxThreads)
    : open_(std::move(open)), xbox_(xbox), jobs_(std::move(jobs)), results_(jobs_.size()) {
    open_().Close(); // its error now, on the caller's thread
    // The smallest of the three limits, each at least 1: 8 cores, maxThreads 4 and 3 jobs give 3
    // threads.
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, platform::UsableCores()), std::max<std::size_t>(1, maxThreads),
                               std::max<std::size_t>(1, jobs_.size())});
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Without a single worker Take would wait forever, so the error passes on.
            if (workers_.empty()) {
                throw;
            }
            break; // fewer threads: the others do the rest
        }
    }
}

ParallelPngExport::~ParallelPngExport() {
    {
        std::lock_guard lock(mutex_);
        // stop_ is read between jobs only: a job already begun runs to its end before the join.
        stop_ = true;
    }
    workers_.clear(); // joined
}

void ParallelPngExport::Work() {
    std::unique_ptr<FileStream> tex;
    for (;;) {
        std::size_t i = 0;
        {
            std::lock_guard lock(mutex_);
            if (stop_ || next_ == jobs_.size()) {
                return;
            }
            i = next_++;
        }
        Result& result = results_[i];
        try {
            // Opened inside the try, so a failure becomes this job's error and the worker tries
            // again with its next job.
            if (!tex) {
                tex = std::make_unique<FileStream>(open_());
            }
            const PngJob& job = jobs_[i];
            if (!job.native) {
                result.written = ExportToPng(*tex, result.recorder, xbox_, job.kind, job.offset, job.target,
                                             job.allLevels);
            } else if (ExportEntry(*tex, result.recorder, xbox_, ExportItem{job.offset, {}, job.kind},
                                   job.target) &&
                       std::none_of(result.recorder.reports.begin(), result.recorder.reports.end(),
                                    [](const Report& r) { return r.kind == Report::Kind::Error; })) {
                // A failure is reported, not thrown: then nothing was written.
                result.written = {job.target};
            }
        } catch (...) {
            // Kept for Take to rethrow; an exception leaving a thread would end the program.
            result.error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            result.done = true;
        }
        // Wakes all waiters, as each may wait for a different job.
        finished_.notify_all();
    }
}

// Jobs never begun keep done false, so Take must not be called for them afterwards.
std::size_t ParallelPngExport::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    workers_.clear(); // joined
    std::size_t files = 0;
    for (const Result& result : results_) {
        if (result.done && !result.error) {
            files += result.written.size(); // a taken job's files were moved out
        }
    }
    return files;
}

std::vector<std::filesystem::path> ParallelPngExport::Take(std::size_t i, Reporter& reporter) {
    Result& result = results_.at(i);
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return result.done; });
    }
    // The record is replayed before any error is rethrown, so the statuses leading up to a failure
    // still appear.
    for (const Report& r : result.recorder.reports) {
        switch (r.kind) {
        case Report::Kind::Status:
            reporter.ShowStatus(r.text);
            break;
        case Report::Kind::Error:
            reporter.ShowError(r.text);
            break;
        case Report::Kind::Caption:
            reporter.SetProgressCaption(r.text);
            break;
        case Report::Kind::Progress:
            reporter.SetProgress(r.percent);
            break;
        }
    }
    result.recorder.reports.clear();
    if (result.error) {
        std::rethrow_exception(result.error);
    }
    return std::move(result.written);
}

} // namespace quornel
