#include "export/ParallelPng.h"

#include "common/FileStream.h"
#include "common/platform/Platform.h"
#include "export/ExportPng.h"

#include <algorithm>
#include <system_error>

namespace quornel {

namespace {

// A worker's exports lie anywhere in the file: a window of a few levels.
constexpr std::size_t kReadAhead = std::size_t{256} << 10;

} // namespace

ParallelPngExport::ParallelPngExport(const std::filesystem::path& tex, bool xbox, std::vector<PngJob> jobs)
    : tex_(tex), xbox_(xbox), jobs_(std::move(jobs)), results_(jobs_.size()) {
    FileStream(tex_, FileStream::Mode::Read).Close(); // its error now, on the caller's thread
    const std::size_t threads =
        std::min<std::size_t>(std::max(1u, platform::UsableCores()), std::max<std::size_t>(1, jobs_.size()));
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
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
            if (!tex) {
                tex = std::make_unique<FileStream>(tex_, FileStream::Mode::Read);
                tex->ReadAhead(kReadAhead);
            }
            const PngJob& job = jobs_[i];
            result.written =
                ExportToPng(*tex, result.recorder, xbox_, job.kind, job.offset, job.target, job.allLevels);
        } catch (...) {
            result.error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            result.done = true;
        }
        finished_.notify_all();
    }
}

std::vector<std::filesystem::path> ParallelPngExport::Take(std::size_t i, Reporter& reporter) {
    Result& result = results_.at(i);
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return result.done; });
    }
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
