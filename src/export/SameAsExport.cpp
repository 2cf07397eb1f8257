/*
 * Repeats an entry's export in memory and compares the result with a file, for one pair or for a
 * whole list. The list is shared among a few threads that draw item numbers from an atomic
 * counter. Each thread opens its own stream, since exporting moves the read position, and writes
 * only the result slots it drew. The first exception is kept and rethrown once all threads are
 * joined.
 */
#include "export/SameAsExport.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "common/platform/Platform.h"
#include "export/ExportPng.h"
#include "export/Exporters.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quornel {

namespace {

// Records that an exporter reported a failure, shows nothing.
class QuietReporter : public NullReporter {
public:
    // Exporters return normally after a late failure, so this flag is the only sign of one.
    void ShowError(const std::string&) override { failed = true; }
    bool failed = false;
};

} // namespace

bool SameAsExport(FileStream& tex, bool xbox, const ExportItem& item, const std::filesystem::path& file) {
    if (item.kind == TexKind::Unknown) {
        return false;
    }
    std::vector<std::uint8_t> exported;
    QuietReporter quiet;
    try {
        if (IsPngTarget(file)) {
            ExportToPng(tex, quiet, xbox, item.kind, item.offset, exported);
        } else if (item.kind == TexKind::Rgba) {
            ExportRgbaToTga(tex, quiet, xbox, item.offset, exported);
        } else if (item.kind == TexKind::Paln) {
            ExportPalnToTga(tex, quiet, xbox, item.offset, exported);
        } else {
            ExportDxtToDds(tex, quiet, item.kind == TexKind::Dxt1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3,
                           item.offset, exported);
        }
        if (quiet.failed) {
            return false;
        }
        // One read of one byte more than the export: a file of another size shows at once.
        FileStream in(file, FileStream::Mode::Read);
        // For an export of 100 bytes up to 101 are asked for: a file of 5000 bytes yields 101 and
        // compares unequal by size.
        std::vector<std::uint8_t> onDisk(exported.size() + 1);
        onDisk.resize(in.Read(onDisk));
        return onDisk == exported;
    } catch (const Error&) {
        return false;
    }
}

std::vector<bool> SameAsExports(const std::filesystem::path& texPath, bool xbox,
                                std::span<const ExportItem> items,
                                std::span<const std::filesystem::path> files) {
    if (items.size() != files.size()) {
        throw Error("Internal error: " + std::to_string(items.size()) + " entries for " +
                    std::to_string(files.size()) + " files");
    }
    // A check costs tens of microseconds, mostly system calls: a few threads hide them, more only contend.
    constexpr std::size_t kPerThread = 64;
    // 200 items give 200 / 64 = 3 threads, fewer than 64 still give 1. The inner clamp keeps the
    // upper bound from falling below 1.
    const std::size_t threads =
        std::clamp<std::size_t>(items.size() / kPerThread, 1, std::clamp(platform::UsableCores(), 1u, 4u));
    // Bytes rather than vector<bool>, whose neighbouring elements share storage and could not be
    // written from several threads at once.
    std::vector<std::uint8_t> same(items.size(), 0);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        try {
            FileStream tex(texPath, FileStream::Mode::Read);
            for (std::size_t i = next++; i < items.size(); i = next++) {
                same[i] = SameAsExport(tex, xbox, items[i], files[i]) ? 1 : 0;
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
            // Makes the other threads stop after the item they are on.
            next = items.size();
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t t = 1; t < threads; ++t) {
            helpers.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // No more threads to be had: the ones running share the work.
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::vector<bool>(same.begin(), same.end());
}

} // namespace quornel
