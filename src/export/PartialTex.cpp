#include "export/PartialTex.h"

#include "common/Error.h"
#include "tex/Payload.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace quornel {

namespace {

// The first guess at an entry's extent: most entries of a game's container are smaller.
constexpr std::uint64_t kFirstRun = std::uint64_t{64} << 10;
constexpr std::size_t kCopyRun = std::size_t{8} << 20; // pieces enough for every core

// Passes every read on, and keeps what it read in the partial file at the same place.
class KeepingSource final : public ByteSource {
public:
    KeepingSource(ByteSource& source, FileStream& keep) : source_(source), keep_(keep) {}
    std::uint64_t Size() const override { return source_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        const std::size_t n = source_.ReadAt(offset, buffer);
        keep_.Seek(offset);
        keep_.Write(buffer.first(n));
        return n;
    }
    void ReadExactAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        source_.ReadExactAt(offset, buffer);
        keep_.Seek(offset);
        keep_.Write(buffer);
    }
    void WillRead(const std::vector<ByteRange>& ranges) override { source_.WillRead(ranges); }

private:
    ByteSource& source_;
    FileStream& keep_;
};

} // namespace

// The streams' reads straight from the entry, one at a time: the source is no reader for two (it inflates
// each read's pieces on several threads itself).
class InPlaceReads final : public FileStream::Source {
public:
    explicit InPlaceReads(ByteSource& source) : source_(source) {}
    std::uint64_t Size() const override { return source_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        std::lock_guard lock(mutex_);
        return source_.ReadAt(offset, buffer);
    }

private:
    ByteSource& source_;
    std::mutex mutex_;
};

PartialTex::PartialTex(std::unique_ptr<ByteSource> source, bool inPlace)
    : source_(std::move(source)), inPlace_(inPlace ? std::make_unique<InPlaceReads>(*source_) : nullptr) {
    const fs::path file = temp_.Path() / "partial.tex";
    if (inPlace_) {
        tex_ = FileStream::Over(*inPlace_, file); // named as the file would be, in messages
        return;
    }
    FileStream(file, FileStream::Mode::Create).Close();
    std::error_code ec;
    fs::resize_file(file, source_->Size(), ec); // a hole: nothing is written but what is read
    if (ec) {
        throw Error("Cannot create file \"" + DisplayName(file) + "\". " + ec.message() + ".");
    }
    tex_ = FileStream(file, FileStream::Mode::ReadWrite);
}

PartialTex::~PartialTex() = default;

FileStream PartialTex::OpenStream() const {
    return inPlace_ ? FileStream::Over(*inPlace_, tex_.Path())
                    : FileStream(tex_.Path(), FileStream::Mode::Read);
}

Catalogue PartialTex::ReadCatalogue(const TypeFilters& filters, Reporter& reporter) {
    if (inPlace_) {
        return quornel::ReadCatalogue(*source_, filters, reporter);
    }
    KeepingSource keeping(*source_, tex_);
    return quornel::ReadCatalogue(keeping, filters, reporter);
}

void PartialTex::Copy(std::uint64_t from, std::uint64_t to) {
    while (from < to) {
        buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyRun, to - from)));
        source_->ReadExactAt(from, buffer_);
        tex_.Seek(from);
        tex_.Write(buffer_);
        from += buffer_.size();
    }
}

std::uint64_t PartialTex::ReadEnd(const PartialEntry& entry) {
    const EntryInfo info = LocatePayload(tex_, entry.offset);
    std::uint64_t end = info.payloadPos;
    const auto levelsEnd = [&](const std::vector<MipLevelSpan>& levels) {
        for (const MipLevelSpan& level : levels) {
            end = std::max(end, level.dataPos + level.dataBytes);
        }
    };
    switch (entry.kind) {
    case TexKind::Rgba:
        levelsEnd(WalkRgbaLevels(tex_, info));
        break;
    case TexKind::Dxt1:
    case TexKind::Dxt3:
        levelsEnd(WalkDxtLevels(tex_, info));
        break;
    case TexKind::Paln: {
        const PalnLayout paln = WalkPaln(tex_, info);
        end = std::max(end, paln.palettePos + std::uint64_t{paln.PaletteCount} * 4);
        break;
    }
    default:
        break;
    }
    return end;
}

void PartialTex::Fill(std::vector<PartialEntry> entries) {
    if (inPlace_) {
        return; // read as the exports read
    }
    // In the order of the file: a source that reads forward best reads it once.
    std::sort(entries.begin(), entries.end(),
              [](const PartialEntry& a, const PartialEntry& b) { return a.offset < b.offset; });
    const std::uint64_t size = source_->Size();
    for (const PartialEntry& entry : entries) {
        if (entry.kind == TexKind::Unknown || entry.offset >= size) {
            continue;
        }
        std::uint64_t have = std::min(size, entry.offset + kFirstRun);
        Copy(entry.offset, have);
        // Each walk reads only bytes in place or tells of bytes beyond them; until it tells of none.
        while (have < size) {
            std::uint64_t end = size;
            try {
                end = std::min(size, ReadEnd(entry));
            } catch (const Error&) {
                // The export refuses it: with the bytes it would find in the whole file.
            }
            if (end <= have) {
                break;
            }
            Copy(have, end);
            have = end;
        }
    }
}

} // namespace quornel
