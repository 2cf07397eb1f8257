#include "import/ImportPicture.h"

#include "codecs/Bitmap24.h"
#include "codecs/Dds.h"
#include "codecs/Dxt.h"
#include "codecs/Picture.h"
#include "codecs/Png.h"
#include "codecs/Targa.h"
#include "codecs/XboxSwizzle.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Percent.h"
#include "common/Reporter.h"
#include "common/platform/Platform.h"
#include "import/Importers.h"
#include "import/MipChain.h"
#include "tex/Payload.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quornel {

namespace {

std::string Dims(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Gives a buffer's storage back. Not "= {}": that picks the initializer-list assignment, which empties the
// vector but keeps its storage, so a 4096 x 4096 import held the file's bytes and the RGBA copy to the end.
void Release(std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t>().swap(bytes);
}

// The status texts' prefix, "PNG->DXT1: ".
std::string Prefix(PictureFormat format, TexKind kind) {
    const std::string from = format == PictureFormat::Unknown ? "Picture" : PictureFormatName(format);
    return from + "->" + KindName(kind) + ": ";
}

// Level 1's colours as the resampler takes them (blue, green, red) and its alpha plane.
void SplitPicture(const RgbaPicture& picture, TBitmap24& colours, std::vector<std::uint8_t>& alpha) {
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    colours.SetSize(picture.width, picture.height);
    alpha.resize(pixels);
    const std::uint8_t* in = picture.rgba.data();
    std::uint8_t* out = colours.Bits().data();
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        alpha[i] = in[3];
    }
}

std::vector<std::uint8_t> MergeLevel(const TBitmap24& colours, const std::vector<std::uint8_t>& alpha) {
    std::vector<std::uint8_t> rgba(alpha.size() * 4);
    const std::uint8_t* in = colours.Bits().data();
    for (std::size_t i = 0; i < alpha.size(); ++i, in += 3) {
        rgba[4 * i] = in[2];
        rgba[4 * i + 1] = in[1];
        rgba[4 * i + 2] = in[0];
        rgba[4 * i + 3] = alpha[i];
    }
    return rgba;
}

// Level n (2 onwards) of chain as RGBA texels, its alpha made from the level above's, which alpha holds and
// then holds this level's.
std::vector<std::uint8_t> NextRgbaLevel(MipChain& chain, const std::vector<MipLevelSpan>& levels,
                                        std::size_t n, std::vector<std::uint8_t>& alpha) {
    const MipLevelSpan& above = levels[n - 2];
    const MipLevelSpan& level = levels[n - 1];
    alpha = NextLevelAlpha(alpha, above.width, above.height, level.width, level.height);
    return MergeLevel(chain.Level(n), alpha);
}

// Levels 2 onwards of the picture as the RGBA import makes them, asked for one after the other. Level 1's
// colours go to the resampler's own thread at once, so the caller may work on level 1 meanwhile and the chain
// is computed alongside.
class PictureChain {
public:
    PictureChain(const RgbaPicture& picture, const std::vector<MipLevelSpan>& levels) : levels_(levels) {
        if (levels.size() < 2) {
            return;
        }
        SplitPicture(picture, level1_, alpha_);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        for (std::size_t n = 1; n < levels.size(); ++n) {
            sizes.emplace_back(levels[n].width, levels[n].height);
        }
        chain_ = std::make_unique<MipChain>(level1_.Bits().data(), picture.width, picture.height,
                                            std::move(sizes));
        chain_->RowsIn(0, picture.height);
    }

    // Level n (2 onwards) as RGBA texels; levels must be asked for in order.
    std::vector<std::uint8_t> Level(std::size_t n) {
        std::vector<std::uint8_t> texels = NextRgbaLevel(*chain_, levels_, n, alpha_);
        if (n == 2) {
            level1_ = TBitmap24(); // read no more once level 2 is made
        }
        return texels;
    }

private:
    const std::vector<MipLevelSpan>& levels_;
    TBitmap24 level1_;
    std::vector<std::uint8_t> alpha_;
    // Last, so that its thread stops before the colours it reads are freed.
    std::unique_ptr<MipChain> chain_;
};

void RefuseEmptyChain(const std::vector<MipLevelSpan>& levels, std::uint32_t width, std::uint32_t height) {
    // An empty main image has no colours to reduce, while its mipmaps still hold a pixel each.
    if (levels.size() > 1 && (width == 0 || height == 0)) {
        throw Error("Cannot compute the mipmaps of an empty " + Dims(width, height) + " texture");
    }
}

void WriteTexels(FileStream& tex, std::uint64_t pos, std::span<const std::uint8_t> texels, std::uint32_t w,
                 std::uint32_t h, std::uint32_t bytesPerTexel, bool xbox) {
    tex.Seek(pos);
    if (!xbox) {
        tex.Write(texels);
        return;
    }
    std::vector<std::uint8_t> swizzled(texels.size());
    SwizzleLevel(texels, swizzled, w, h, bytesPerTexel, false);
    tex.Write(swizzled);
}

void ImportRgba(FileStream& tex, Reporter& reporter, const std::string& prefix, const EntryInfo& entry,
                RgbaPicture& picture, bool xbox) {
    const std::vector<MipLevelSpan> levels = WalkRgbaLevels(tex, entry);
    RefuseEmptyChain(levels, picture.width, picture.height);
    const std::size_t count = levels.size();
    std::vector<std::vector<std::uint8_t>> texels(count);
    reporter.SetProgressCaption("Computing MipMaps... %d%%");
    reporter.SetProgress(PercentOf(1, count));
    {
        PictureChain chain(picture, levels);
        texels[0] = std::move(picture.rgba);
        for (std::size_t n = 2; n <= count; ++n) {
            reporter.ShowStatus(prefix + "[3/4] Computing mipmap " + std::to_string(n) + " (" +
                                Dims(levels[n - 1].width, levels[n - 1].height) + ")...");
            texels[n - 1] = chain.Level(n);
            reporter.SetProgress(PercentOf(n, count));
        }
    }
    for (std::size_t n = 1; n <= count; ++n) {
        const MipLevelSpan& level = levels[n - 1];
        const std::string bytes = std::to_string(texels[n - 1].size());
        const std::string what = n == 1 ? "RGBA data" : "mipmap " + std::to_string(n);
        reporter.ShowStatus(prefix + "[4/4] Writing " + (xbox ? "Xbox " : "") + what + " to TEX file (" +
                            bytes + " bytes)...");
        WriteTexels(tex, level.dataPos, texels[n - 1], level.width, level.height, 4, xbox);
    }
}

// The levels of a DXT entry, each checked to hold its blocks.
std::vector<MipLevelSpan> DxtLevels(FileStream& tex, const EntryInfo& entry, BlockFormat format) {
    std::vector<MipLevelSpan> levels = WalkDxtLevels(tex, entry);
    const std::string kind = format == BlockFormat::Dxt1 ? "DXT1" : "DXT3";
    for (std::size_t n = 1; n <= levels.size(); ++n) {
        const MipLevelSpan& level = levels[n - 1];
        const std::uint64_t needed = DxtLevelBytes(format, level.width, level.height);
        // The blocks go over the level's first bytes; a level stored smaller cannot take them.
        if (level.LevelSize < needed) {
            throw Error("Mipmap level " + std::to_string(n) + " of \"" + entry.name + "\" holds " +
                        std::to_string(level.LevelSize) + " bytes, but a " + Dims(level.width, level.height) +
                        " " + kind + " level takes " + std::to_string(needed) + ".");
        }
    }
    RefuseEmptyChain(levels, entry.header.Width, entry.header.Height);
    return levels;
}

// Level 1 of a DXT import made as the picture's rows come in: each row split into the colours and alpha
// that the mipmap chain resamples (no RGBA copy of the picture is kept), the chain fed band by band, and
// level 1's block rows range-fitted on helper threads as soon as their four rows are in, so that decoding a
// PNG and compressing overlap. Then Level1 finishes level 1's blocks and Level gives the further levels.
class DxtChain : public PngRowSink {
public:
    DxtChain(const std::vector<MipLevelSpan>& levels, BlockFormat format, std::uint32_t width,
             std::uint32_t height)
        : levels_(levels), format_(format), width_(width), height_(height) {}

    ~DxtChain() override { StopHelpers(); }
    DxtChain(const DxtChain&) = delete;
    DxtChain& operator=(const DxtChain&) = delete;

    // A picture of another size is taken in without a look: the caller refuses it once it is read.
    void Begin(std::uint32_t width, std::uint32_t height) override {
        pictureWidth_ = width;
        pictureHeight_ = height;
        if (!SizeMatches()) {
            return;
        }
        colours_.SetSize(width, height);
        alpha_.resize(std::size_t{width} * height);
        blocks_.resize(DxtLevelBytes(format_, width, height));
        encoder_.emplace(format_, colours_.Bits(), alpha_, width, height, blocks_);
        if (levels_.size() > 1) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
            for (std::size_t n = 1; n < levels_.size(); ++n) {
                sizes.emplace_back(levels_[n].width, levels_[n].height);
            }
            chain_ = std::make_unique<MipChain>(colours_.Bits().data(), width, height, std::move(sizes));
        }
        AddHelpers(kHelpersWhileDecoding);
    }

    void Row(std::uint32_t y, const std::uint8_t* rgba) override {
        if (!SizeMatches()) {
            return;
        }
        std::uint8_t* colours = colours_.Row(y);
        std::uint8_t* alpha = alpha_.data() + std::size_t{y} * width_;
        for (std::uint32_t x = 0; x < width_; ++x, rgba += 4, colours += 3) {
            colours[0] = rgba[2];
            colours[1] = rgba[1];
            colours[2] = rgba[0];
            alpha[x] = rgba[3];
        }
        const std::uint32_t in = y + 1;
        if (in % kRowsPerHandOver == 0 || in == height_) {
            {
                const std::lock_guard lock(mutex_);
                rowsIn_ = in;
            }
            rowsChanged_.notify_all();
            if (chain_) {
                chain_->RowsIn(0, in);
            }
        }
    }

    // A picture decoded whole, handed over row by row; its RGBA bytes are given back once split.
    void TakePicture(RgbaPicture& picture) {
        Begin(picture.width, picture.height);
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            Row(y, picture.rgba.data() + std::size_t{y} * picture.width * 4);
        }
        Release(picture.rgba);
    }

    bool SizeMatches() const { return pictureWidth_ == width_ && pictureHeight_ == height_; }
    std::uint32_t PictureWidth() const { return pictureWidth_; }
    std::uint32_t PictureHeight() const { return pictureHeight_; }

    // Level 1's blocks, once every row is in: the block rows left are fitted here and on the helpers, then
    // the cluster fit runs on all threads.
    std::vector<std::uint8_t> Level1() {
        AddHelpers(platform::UsableCores() - 1);
        FitBlockRows();
        helpers_.clear();
        encoder_->Finish();
        encoder_.reset();
        return std::move(blocks_);
    }

    // Level n (2 onwards) as RGBA texels; levels must be asked for in order, after Level1.
    std::vector<std::uint8_t> Level(std::size_t n) {
        std::vector<std::uint8_t> texels = NextRgbaLevel(*chain_, levels_, n, alpha_);
        if (n == 2) {
            colours_ = TBitmap24(); // read no more once level 2 is made
        }
        return texels;
    }

private:
    // Takes level 1's block rows one at a time, each once its pixel rows are in, until none is left or the
    // import stops.
    void FitBlockRows() {
        const std::uint32_t blockRows = encoder_->BlockRows();
        for (;;) {
            const std::uint32_t row = nextBlockRow_.fetch_add(1);
            if (row >= blockRows) {
                return;
            }
            const std::uint32_t needed = std::min(height_, row * 4 + 4);
            {
                std::unique_lock lock(mutex_);
                rowsChanged_.wait(lock, [&] { return stop_ || rowsIn_ >= needed; });
                if (stop_) {
                    return;
                }
            }
            encoder_->RangeFitRows(row, row + 1);
        }
    }

    // Up to `most` helpers in all, while level 1 has block rows enough left to share.
    void AddHelpers(unsigned most) {
        const std::uint32_t next = std::min(nextBlockRow_.load(), encoder_->BlockRows());
        const std::uint64_t left = std::uint64_t{encoder_->BlockRows() - next} * ((width_ + 3) / 4);
        if (left < kBlocksForHelpers) {
            return;
        }
        while (helpers_.size() < most) {
            try {
                helpers_.emplace_back([this] { FitBlockRows(); });
            } catch (const std::system_error&) {
                return; // fewer helpers: those running do the rest
            }
        }
    }

    void StopHelpers() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        rowsChanged_.notify_all();
        helpers_.clear();
    }

    // Below this many blocks left level 1 is fitted by the threads already at it.
    static constexpr std::uint64_t kBlocksForHelpers = 2048;
    // Range fit of a row costs about twice its PNG decoding: three helpers keep up with the decoder, and
    // more would only wake to wait for rows, slowing the decoder they wait for.
    static constexpr unsigned kHelpersWhileDecoding = 3;
    // Rows are handed to the helpers and the chain 16 at a time (four block rows).
    static constexpr std::uint32_t kRowsPerHandOver = 16;

    const std::vector<MipLevelSpan>& levels_;
    const BlockFormat format_;
    const std::uint32_t width_;
    const std::uint32_t height_;
    std::uint32_t pictureWidth_ = 0;
    std::uint32_t pictureHeight_ = 0;
    TBitmap24 colours_;
    std::vector<std::uint8_t> alpha_;
    std::vector<std::uint8_t> blocks_;
    std::optional<DxtLevelEncoder> encoder_;
    std::mutex mutex_;
    std::condition_variable rowsChanged_;
    std::uint32_t rowsIn_ = 0;
    bool stop_ = false;
    std::atomic<std::uint32_t> nextBlockRow_{0};
    // After what they read: the chain's thread and the helpers stop before the colours go.
    std::unique_ptr<MipChain> chain_;
    std::vector<std::jthread> helpers_;
};

// The levels after level 1, and the writing: level 1's rows are all in.
void ImportDxtLevels(FileStream& tex, Reporter& reporter, const std::string& prefix,
                     const std::vector<MipLevelSpan>& levels, DxtChain& made, BlockFormat format) {
    const std::size_t count = levels.size();
    std::vector<std::vector<std::uint8_t>> blocks(count);
    reporter.SetProgressCaption("Compressing... %d%%");
    reporter.ShowStatus(prefix + "[3/4] Compressing main image (" + Dims(levels[0].width, levels[0].height) +
                        ")...");
    blocks[0] = made.Level1();
    reporter.SetProgress(PercentOf(1, count));
    for (std::size_t n = 2; n <= count; ++n) {
        const MipLevelSpan& level = levels[n - 1];
        reporter.ShowStatus(prefix + "[3/4] Computing and compressing mipmap " + std::to_string(n) + " (" +
                            Dims(level.width, level.height) + ")...");
        const std::vector<std::uint8_t> texels = made.Level(n);
        blocks[n - 1] = CompressDxt(format, texels, level.width, level.height);
        reporter.SetProgress(PercentOf(n, count));
    }
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string bytes = std::to_string(blocks[n - 1].size());
        reporter.ShowStatus(prefix + "[4/4] Writing " +
                            (n == 1 ? std::string("main image") : "mipmap " + std::to_string(n)) +
                            " to TEX file (" + bytes + " bytes)...");
        tex.Seek(levels[n - 1].dataPos);
        tex.Write(blocks[n - 1]);
    }
}

void ImportDxt(FileStream& tex, Reporter& reporter, const std::string& prefix, const EntryInfo& entry,
               RgbaPicture& picture, BlockFormat format) {
    const std::vector<MipLevelSpan> levels = DxtLevels(tex, entry, format);
    DxtChain made(levels, format, entry.header.Width, entry.header.Height);
    made.TakePicture(picture);
    ImportDxtLevels(tex, reporter, prefix, levels, made, format);
}

// A PNG file into a DXT entry whose levels all check out: compressed as it is decoded. False, with nothing
// read, when the entry does not check out: the plain way then refuses it in its turn.
bool ImportPngIntoDxt(FileStream& tex, Reporter& reporter, const std::string& prefix,
                      std::uint32_t entryOffset, std::vector<std::uint8_t>& bytes, BlockFormat format) {
    std::optional<EntryInfo> entry;
    std::vector<MipLevelSpan> levels;
    try {
        const std::uint64_t pos = tex.Position();
        entry = LocatePayload(tex, entryOffset);
        levels = DxtLevels(tex, *entry, format);
        tex.Seek(pos);
    } catch (const Error&) {
        return false;
    }
    DxtChain made(levels, format, entry->header.Width, entry->header.Height);
    DecodePng(bytes, made);
    Release(bytes);
    reporter.ShowStatus(prefix + "[2/4] Reading TEX file...");
    if (!made.SizeMatches()) {
        throw Error("Wrong picture size " + Dims(made.PictureWidth(), made.PictureHeight()) + " [should be " +
                    Dims(entry->header.Width, entry->header.Height) + "]");
    }
    ImportDxtLevels(tex, reporter, prefix, levels, made, format);
    return true;
}

void ImportPaln(FileStream& tex, Reporter& reporter, const std::string& prefix, const EntryInfo& entry,
                const RgbaPicture& picture, bool xbox) {
    const PalnLayout layout = WalkPaln(tex, entry);
    const std::uint32_t limit = std::min<std::uint32_t>(layout.PaletteCount, 256);
    reporter.ShowStatus(prefix + "[3/4] Converting the picture to at most " + std::to_string(limit) +
                        " colors...");
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    std::vector<std::uint8_t> indices(pixels);
    std::vector<std::uint8_t> palette(std::size_t{layout.PaletteCount} * 4, 0);
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    const std::uint8_t* p = picture.rgba.data();
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        std::uint32_t colour = 0;
        std::memcpy(&colour, p, 4);
        auto found = index.find(colour);
        if (found == index.end()) {
            if (index.size() == limit) {
                // Count them all for the message; the artist reduces the picture, not the program.
                std::unordered_set<std::uint32_t> all;
                const std::uint8_t* q = picture.rgba.data();
                for (std::size_t j = 0; j < pixels; ++j, q += 4) {
                    std::uint32_t c = 0;
                    std::memcpy(&c, q, 4);
                    all.insert(c);
                }
                const std::string most = std::to_string(limit);
                throw Error("The picture has " + std::to_string(all.size()) + " colors, but \"" + entry.name +
                            "\" takes at most " + most + ". Reduce it to " + most +
                            " colors in your image editor (an indexed palette of " + most +
                            " colors) and import it again.");
            }
            const auto next = static_cast<std::uint8_t>(index.size());
            std::memcpy(palette.data() + std::size_t{next} * 4, p, 4);
            found = index.emplace(colour, next).first;
        }
        indices[i] = found->second;
    }
    const std::string bytes = std::to_string(indices.size());
    reporter.ShowStatus(prefix + "[4/4] Writing " + (xbox ? "Xbox " : "") + "PALN data to TEX file (" +
                        bytes + " bytes)...");
    WriteTexels(tex, layout.indexPos, indices, picture.width, picture.height, 1, xbox);
    // PaletteCount itself is never written; the palette is never swizzled.
    reporter.ShowStatus(prefix + "[4/4] Writing PALN palette to TEX file (" + std::to_string(palette.size()) +
                        " bytes, " + std::to_string(index.size()) + " colors used)...");
    tex.Seek(layout.palettePos);
    tex.Write(palette);
}

} // namespace

void ImportPicture(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                   const std::filesystem::path& file) {
    PictureFormat format = PictureFormat::Unknown;
    RunReported(reporter, [&] {
        if (kind == TexKind::Unknown) {
            throw Error("Internal error: a picture imported into an entry of an unknown kind");
        }
        std::vector<std::uint8_t> bytes = ReadPictureFile(file);
        format = SniffPicture(bytes, file);
        const std::string prefix = Prefix(format, kind);
        reporter.ShowStatus(prefix + "[1/4] Reading " + PictureFormatName(format) + " picture...");
        if (format == PictureFormat::Unknown) {
            throw Error("\"" + DisplayName(file.filename()) +
                        "\" is not a PNG, PSD, BMP, JPEG, Targa or DDS picture.");
        }
        // By the header, before anything is decoded: a picture of another size is refused without its pixels
        // (16384 x 16384 of them take a gigabyte, and seconds to decode). One past the limit gets the limit's
        // text from its decoder.
        const auto size = PictureHeaderSize(bytes, format);
        if (size && size->first >= 1 && size->second >= 1 && size->first <= kMaxPictureSide &&
            size->second <= kMaxPictureSide) {
            const std::uint64_t pos = tex.Position();
            std::optional<EntryInfo> entry;
            try {
                entry = LocatePayload(tex, entryOffset);
            } catch (const Error&) {
                // Refused below, after the picture is read, as before.
            }
            tex.Seek(pos);
            if (entry && (size->first != entry->header.Width || size->second != entry->header.Height)) {
                reporter.ShowStatus(prefix + "[2/4] Reading TEX file...");
                throw Error("Wrong picture size " + Dims(size->first, size->second) + " [should be " +
                            Dims(entry->header.Width, entry->header.Height) + "]");
            }
        }
        const bool dxt = kind == TexKind::Dxt1 || kind == TexKind::Dxt3;
        const BlockFormat blockFormat = kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
        if (dxt && format == PictureFormat::Png &&
            ImportPngIntoDxt(tex, reporter, prefix, entryOffset, bytes, blockFormat)) {
            reporter.SetProgress(100);
            reporter.ShowStatus(prefix + "Done! (Import successful)");
            return;
        }
        RgbaPicture picture = DecodePicture(bytes, format);
        Release(bytes);

        reporter.ShowStatus(prefix + "[2/4] Reading TEX file...");
        const EntryInfo entry = LocatePayload(tex, entryOffset);
        const std::uint32_t width = entry.header.Width;
        const std::uint32_t height = entry.header.Height;
        if (picture.width != width || picture.height != height) {
            throw Error("Wrong picture size " + Dims(picture.width, picture.height) + " [should be " +
                        Dims(width, height) + "]");
        }
        switch (kind) {
        case TexKind::Rgba:
            ImportRgba(tex, reporter, prefix, entry, picture, xbox);
            break;
        case TexKind::Dxt1:
            ImportDxt(tex, reporter, prefix, entry, picture, BlockFormat::Dxt1);
            break;
        case TexKind::Dxt3:
            ImportDxt(tex, reporter, prefix, entry, picture, BlockFormat::Dxt3);
            break;
        case TexKind::Paln:
            ImportPaln(tex, reporter, prefix, entry, picture, xbox);
            break;
        case TexKind::Unknown:
            break;
        }
        reporter.SetProgress(100);
        reporter.ShowStatus(prefix + "Done! (Import successful)");
    });
}

void ImportPictureLevels(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind,
                         std::uint32_t entryOffset, std::span<const std::filesystem::path> files) {
    RunReported(reporter, [&] {
        if (kind == TexKind::Unknown || files.empty()) {
            throw Error("Internal error: levels imported into an entry of an unknown kind, or none given");
        }
        const std::string prefix = "Levels->" + KindName(kind) + ": ";
        reporter.ShowStatus(prefix + "[2/4] Reading TEX file...");
        const EntryInfo entry = LocatePayload(tex, entryOffset);
        const bool dxt = kind == TexKind::Dxt1 || kind == TexKind::Dxt3;
        const BlockFormat blockFormat = kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        std::vector<MipLevelSpan> levels;
        if (kind == TexKind::Paln) {
            WalkPaln(tex, entry);
            sizes.emplace_back(entry.header.Width, entry.header.Height);
        } else {
            levels = dxt ? DxtLevels(tex, entry, blockFormat) : WalkRgbaLevels(tex, entry);
            for (const MipLevelSpan& level : levels) {
                sizes.emplace_back(level.width, level.height);
            }
        }
        const auto levelText = [&](std::size_t n) {
            return "level " + std::to_string(n) + " (" + Dims(sizes[n - 1].first, sizes[n - 1].second) + ")";
        };
        // Every picture read and checked before any level is converted or written.
        std::vector<RgbaPicture> pictures;
        // A picture of a later level's size tells which level was left out.
        const auto refuseSize = [&](std::size_t n, std::uint32_t w, std::uint32_t h) {
            const std::string file = "\"" + DisplayName(files[n - 1].filename()) + "\"";
            for (std::size_t k = n + 1; k <= sizes.size(); ++k) {
                if (sizes[k - 1] != sizes[n - 1] && sizes[k - 1] == std::make_pair(w, h)) {
                    throw Error("\"" + entry.name + "\": " + levelText(n) + " is missing: " + file +
                                " has the size of level " + std::to_string(k) + ".");
                }
            }
            throw Error("Wrong size of " + levelText(n) + ": " + file + " is " + Dims(w, h) + ".");
        };
        for (std::size_t n = 1; n <= std::min(files.size(), sizes.size()); ++n) {
            const std::filesystem::path& file = files[n - 1];
            reporter.ShowStatus(prefix + "[1/4] Reading level " + std::to_string(n) + "...");
            std::vector<std::uint8_t> bytes = ReadPictureFile(file);
            const PictureFormat format = SniffPicture(bytes, file);
            if (format == PictureFormat::Unknown) {
                throw Error("Level " + std::to_string(n) + ": \"" + DisplayName(file.filename()) +
                            "\" is not a PNG, PSD, BMP, JPEG, Targa or DDS picture.");
            }
            const auto size = PictureHeaderSize(bytes, format);
            if (size && std::make_pair(size->first, size->second) != sizes[n - 1]) {
                refuseSize(n, size->first, size->second);
            }
            pictures.push_back(DecodePicture(bytes, format));
            if (std::make_pair(pictures.back().width, pictures.back().height) != sizes[n - 1]) {
                refuseSize(n, pictures.back().width, pictures.back().height);
            }
        }
        if (files.size() < sizes.size()) {
            throw Error("\"" + entry.name + "\" has " + std::to_string(sizes.size()) + " levels, but " +
                        std::to_string(files.size()) +
                        " pictures were given: " + levelText(files.size() + 1) + " is missing.");
        }
        if (files.size() > sizes.size()) {
            throw Error("\"" + entry.name + "\" has " + std::to_string(sizes.size()) + " level" +
                        (sizes.size() == 1 ? "" : "s") + ", but " + std::to_string(files.size()) +
                        " pictures were given: level " + std::to_string(sizes.size() + 1) + " (\"" +
                        DisplayName(files[sizes.size()].filename()) + "\") is one too many.");
        }
        if (kind == TexKind::Paln) {
            ImportPaln(tex, reporter, prefix, entry, pictures[0], xbox);
        } else {
            std::vector<std::vector<std::uint8_t>> data(levels.size());
            for (std::size_t n = 1; n <= levels.size(); ++n) {
                reporter.ShowStatus(prefix + "[3/4] Converting " + levelText(n) + "...");
                if (!dxt) {
                    data[n - 1] = std::move(pictures[n - 1].rgba);
                    continue;
                }
                // A level left as exported keeps its blocks, which compressing again would change.
                const auto [w, h] = sizes[n - 1];
                tex.Seek(levels[n - 1].dataPos);
                std::vector<std::uint8_t> blocks =
                    tex.ReadExact(static_cast<std::size_t>(DxtLevelBytes(blockFormat, w, h)));
                data[n - 1] = DecompressDxt(blockFormat, blocks, w, h) == pictures[n - 1].rgba
                                  ? std::move(blocks)
                                  : CompressDxt(blockFormat, pictures[n - 1].rgba, w, h);
            }
            for (std::size_t n = 1; n <= levels.size(); ++n) {
                reporter.ShowStatus(prefix + "[4/4] Writing level " + std::to_string(n) + " to TEX file (" +
                                    std::to_string(data[n - 1].size()) + " bytes)...");
                if (dxt) {
                    tex.Seek(levels[n - 1].dataPos);
                    tex.Write(data[n - 1]);
                } else {
                    WriteTexels(tex, levels[n - 1].dataPos, data[n - 1], sizes[n - 1].first,
                                sizes[n - 1].second, 4, xbox);
                }
            }
        }
        reporter.SetProgress(100);
        reporter.ShowStatus(prefix + "Done! (Import successful)");
    });
}

bool IsPlainTarga(const std::filesystem::path& file) {
    try {
        FileStream in(file, FileStream::Mode::Read);
        std::array<std::uint8_t, 18> header{};
        return in.Read(header) == header.size() && header[0] == 0 && header[1] == 0 && header[2] == 2 &&
               header[16] == 32;
    } catch (const std::exception&) {
        return false;
    }
}

bool DdsFitsEntry(FileStream& tex, DxtFormat format, std::uint32_t entryOffset,
                  const std::filesystem::path& file) {
    try {
        std::array<std::uint8_t, kDdsFileHeaderSize> start{};
        {
            FileStream in(file, FileStream::Mode::Read);
            if (in.Read(start) != start.size()) {
                return false;
            }
        }
        const DdsFileHeader dds = DecodeDdsFileHeader(start);
        const DdsHeader& h = dds.header;
        const std::uint64_t pos = tex.Position();
        const EntryInfo entry = LocatePayload(tex, entryOffset);
        const std::uint32_t levelSize = tex.ReadU32();
        tex.Seek(pos);
        const TexEntryHeader& e = entry.header;
        const std::string code = std::string("DXT") + DxtDigit(format);
        return dds.magic == kDdsMagic && h.dwSize == kDdsHeaderSize &&
               h.ddspf.dwSize == kDdsPixelFormatSize &&
               (h.dwFlags & kDdsRequiredFlags) == kDdsRequiredFlags &&
               (e.MipCount <= 1 || ((h.dwFlags & DDSD_MIPMAPCOUNT) != 0 && h.dwMipMapCount == e.MipCount)) &&
               e.Height == h.dwHeight && e.Width == h.dwWidth && h.dwPitchOrLinearSize == levelSize &&
               h.ddspf.dwFlags == DDPF_FOURCC && FourCCText(h.ddspf.dwFourCC) == code;
    } catch (const std::exception&) {
        return false;
    }
}

bool TargaFitsPaln(FileStream& tex, std::uint32_t entryOffset, const std::filesystem::path& file) {
    const std::uint64_t pos = tex.Position();
    try {
        TSaveImage image;
        image.LoadFromTga(file);
        const EntryInfo entry = LocatePayload(tex, entryOffset);
        const PalnLayout layout = WalkPaln(tex, entry);
        tex.Seek(pos);
        return static_cast<std::uint32_t>(image.PaletteSize()) == layout.PaletteCount;
    } catch (const std::exception&) {
        tex.Seek(pos);
        return false;
    }
}

} // namespace quornel
