// PNG exports of many entries on every usable core: zlib's deflate, most of a PNG export's time, runs on
// one thread per export. Each worker reads the TEX file through a stream of its own and keeps what its
// export reports; the caller takes the exports in order and has their reports replayed as they were made,
// so that what the user sees is what the same exports one after the other would show. The native exports
// (Targa, DDS) of an entry read where it lies run the same way: their writes, the most of their time, run
// side by side.
#pragma once

#include "common/FileStream.h"
#include "common/Reporter.h"
#include "tex/TexFormat.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quornel {

struct PngJob {
    TexKind kind = TexKind::Unknown;
    std::uint32_t offset = 0;
    std::filesystem::path target;
    bool allLevels = false;
    bool native = false; // ExportEntry's Targa or DDS file rather than PNG
};

class ParallelPngExport {
public:
    // Starts ExportToPng of every job on the TEX file at tex. Throws Error when it cannot be opened.
    ParallelPngExport(const std::filesystem::path& tex, bool xbox, std::vector<PngJob> jobs);
    // The same on at most maxThreads threads, each reading a stream open gives it (called on them).
    using OpenStream = std::function<FileStream()>;
    ParallelPngExport(OpenStream open, bool xbox, std::vector<PngJob> jobs, std::size_t maxThreads);
    // Waits for the exports under way; those not begun are not begun.
    ~ParallelPngExport();
    ParallelPngExport(const ParallelPngExport&) = delete;
    ParallelPngExport& operator=(const ParallelPngExport&) = delete;

    // Waits for job i, replays its reports through reporter and raises what it raised; else the files
    // it wrote. Each job is taken once.
    std::vector<std::filesystem::path> Take(std::size_t i, Reporter& reporter);
    // Begins no further job and waits for those under way; returns how many files the jobs not taken wrote
    // (whole, as every export writes its file).
    std::size_t Stop();

private:
    struct Report {
        enum class Kind { Status, Error, Caption, Progress } kind;
        std::string text;
        int percent = 0;
    };
    // Keeps what one export reports, to be replayed on the caller's thread.
    class Recorder final : public Reporter {
    public:
        void ShowStatus(const std::string& msg) override { reports.push_back({Report::Kind::Status, msg}); }
        void ShowError(const std::string& msg) override { reports.push_back({Report::Kind::Error, msg}); }
        void SetProgressCaption(const std::string& format) override {
            reports.push_back({Report::Kind::Caption, format});
        }
        void SetProgress(int percent) override { reports.push_back({Report::Kind::Progress, {}, percent}); }
        std::vector<Report> reports;
    };
    struct Result {
        bool done = false;
        Recorder recorder;
        std::vector<std::filesystem::path> written;
        std::exception_ptr error;
    };

    void Work();

    OpenStream open_;
    bool xbox_ = false;
    std::vector<PngJob> jobs_;
    std::vector<Result> results_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t next_ = 0; // the next job to begin
    bool stop_ = false;
    std::vector<std::jthread> workers_;
};

} // namespace quornel
