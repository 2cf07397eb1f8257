// The colours of an RGBA entry's mipmaps, computed on a thread of their own while the caller reads level 1
// and writes the levels.
#pragma once

#include "codecs/Bitmap24.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quornel {

// Levels 2 onwards, each resampled from the one above with Lanczos3 and support 3, byte for byte as
// ResampleBitmap run level after level. Level 2's horizontal pass follows level 1 a band of rows at a time as
// the caller hands the rows over, so that reading the picture and computing overlap. Without a thread to be
// had, the levels are computed when first asked for, which must then be after every row has been handed over.
class MipChain {
public:
    // level1: width x height pixels of blue, green, red, rows from the top, unpadded; it must stay in place
    // until Level(2) has returned, and only rows handed over are read. sizes: width and height of levels 2
    // onwards, at least one level, every size at least 1 x 1.
    MipChain(const std::uint8_t* level1, std::uint32_t width, std::uint32_t height,
             std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes);
    // Stops the computation and waits for its thread.
    ~MipChain();
    MipChain(const MipChain&) = delete;
    MipChain& operator=(const MipChain&) = delete;

    // Level 1's rows first .. last - 1 are in place. The range only grows, from the top or from the bottom.
    void RowsIn(std::uint32_t first, std::uint32_t last);

    // Waits for level n (2 onwards); rethrows what stopped the computation.
    const TBitmap24& Level(std::size_t n);

    // Waits until every band of rows wholly handed over has had its horizontal pass: tests hand rows over a
    // step at a time with it.
    void Drain();

private:
    void Run();
    bool FollowLevel1();
    // The bands wholly inside the rows in. Call with the mutex held.
    std::pair<std::uint32_t, std::uint32_t> WholeBands() const;
    bool Stopped();
    void Publish(std::size_t ready);

    const std::uint8_t* level1_;
    const std::uint32_t width_;
    const std::uint32_t height_;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_;
    // Level n at n - 2. A level is written only before it is counted in ready_, and read only after.
    std::vector<TBitmap24> levels_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
    // Bands whose horizontal pass is done: doneFirst_ .. doneLast_ - 1.
    std::uint32_t doneFirst_ = 0;
    std::uint32_t doneLast_ = 0;
    std::size_t ready_ = 0;
    std::exception_ptr error_;
    bool stop_ = false;
    bool inline_ = false;
    bool ran_ = false;
    std::thread thread_;
};

} // namespace quornel
