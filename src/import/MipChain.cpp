/*
 * Computes the mipmaps of a picture on a worker thread while its rows are still being read. RowsIn
 * widens the range of finished rows, FollowLevel1 resamples them band by band into level 2, and
 * Run then makes each further level from the one above. One mutex guards the row range and
 * progress counters, and Level blocks until the level asked for is published.
 */
#include "import/MipChain.h"

#include "common/Error.h"
#include "import/Resample.h"

#include <algorithm>
#include <system_error>

namespace quornel {

namespace {

constexpr std::uint32_t kBand = RowResampler::kBandRows;

} // namespace

MipChain::MipChain(const std::uint8_t* level1, std::uint32_t width, std::uint32_t height,
                   std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes)
    : level1_(level1), width_(width), height_(height), sizes_(std::move(sizes)), levels_(sizes_.size()) {
    if (sizes_.empty()) {
        throw Error("Internal error: a mipmap chain without mipmaps");
    }
    // level1 is not copied, so it must stay alive until level 2 is made. If no thread can start,
    // Level does the work on its caller's thread.
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        inline_ = true;
    }
}

MipChain::~MipChain() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void MipChain::RowsIn(std::uint32_t first, std::uint32_t last) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first_ = first;
        last_ = last;
    }
    changed_.notify_all();
}

const TBitmap24& MipChain::Level(std::size_t n) {
    if (n < 2 || n > sizes_.size() + 1) {
        throw Error("Internal error: no mipmap " + std::to_string(n));
    }
    if (inline_ && !ran_) {
        if (last_ - first_ != height_) {
            throw Error("Internal error: mipmaps asked for before their picture was read");
        }
        // Set before the run, so a failed run is not repeated: its error stays in error_ for every
        // later call.
        ran_ = true;
        Run();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_ >= n - 1 || error_; });
    // Levels finished before a failure are still handed out; only those after it rethrow.
    if (ready_ < n - 1) {
        std::rethrow_exception(error_);
    }
    return levels_[n - 2];
}

void MipChain::Drain() {
    if (inline_) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
        // The final bands are never recorded in doneFirst_ and doneLast_, because the worker's
        // loop ends first; ready_ > 0 covers them.
        const auto [a, b] = WholeBands();
        return a == b || (doneFirst_ <= a && doneLast_ >= b) || ready_ > 0 || error_ || stop_;
    });
}

// Bands whose rows are all in: the start rounds up, the end down, except that the picture's last
// band may be short. With 16-row bands and height 40, rows 5 to 40 give bands 1 to 3 (end
// excluded).
std::pair<std::uint32_t, std::uint32_t> MipChain::WholeBands() const {
    const std::uint32_t bands = (height_ + kBand - 1) / kBand;
    const std::uint32_t a = (first_ + kBand - 1) / kBand;
    const std::uint32_t b = last_ == height_ ? bands : last_ / kBand;
    return {a, std::max(a, b)};
}

void MipChain::Run() {
    try {
        if (FollowLevel1()) {
            for (std::size_t i = 1; i < levels_.size() && !Stopped(); ++i) {
                levels_[i].SetSize(sizes_[i].first, sizes_[i].second);
                ResampleBitmap(levels_[i - 1], levels_[i], Lanczos3, 3.0f);
                Publish(i + 1);
            }
        }
    } catch (...) {
        // An exception leaving the thread function would terminate the program, so it is kept for
        // Level to rethrow.
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::current_exception();
        changed_.notify_all();
    }
}

// Level 2, its horizontal pass a band at a time as the rows come in. False when stopped first.
bool MipChain::FollowLevel1() {
    RowResampler resampler(width_, height_, sizes_[0].first, sizes_[0].second, Lanczos3, 3.0f);
    const std::uint32_t bands = (height_ + kBand - 1) / kBand;
    const std::size_t stride = std::size_t{width_} * 3;
    bool started = false;
    std::uint32_t doneFirst = 0;
    std::uint32_t doneLast = 0;
    // Rows may arrive from the top or the bottom, so the done range can grow at either end.
    // Resampling runs outside the lock, so RowsIn need not wait for it.
    while (!started || doneFirst > 0 || doneLast < bands) {
        std::pair<std::uint32_t, std::uint32_t> whole;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            doneFirst_ = doneFirst;
            doneLast_ = doneLast;
            changed_.notify_all();
            changed_.wait(lock, [&] {
                const auto [a, b] = WholeBands();
                return stop_ || (started ? a < doneFirst || b > doneLast : a < b);
            });
            if (stop_) {
                return false;
            }
            whole = WholeBands();
        }
        const auto [from, to] = whole;
        if (!started) {
            started = true;
            doneFirst = doneLast = from;
        }
        if (from < doneFirst) {
            resampler.AddRows(level1_, stride, from * kBand, std::min(height_, doneFirst * kBand));
            doneFirst = from;
        }
        if (to > doneLast) {
            resampler.AddRows(level1_, stride, doneLast * kBand, std::min(height_, to * kBand));
            doneLast = to;
        }
    }
    levels_[0].SetSize(sizes_[0].first, sizes_[0].second);
    resampler.Finish(levels_[0]);
    Publish(1);
    return true;
}

bool MipChain::Stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void MipChain::Publish(std::size_t ready) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = ready;
    }
    changed_.notify_all();
}

} // namespace quornel
