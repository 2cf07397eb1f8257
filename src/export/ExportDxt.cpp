#include "codecs/Dds.h"
#include "common/AtomicFile.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/Exporters.h"
#include "tex/Payload.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quornel {

namespace {

// Gathers the DDS file in memory and writes it in pieces of at most kChunk bytes: one write for an
// ordinary texture (multi-exports of thousands of small files cost one system write each), bounded memory
// for a large one.
class ChunkedWriter {
public:
    explicit ChunkedWriter(FileStream& out) : out_(out) {}

    void Append(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::size_t take = std::min(bytes.size(), Room());
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            FlushIfFull();
        }
    }

    // Copies count bytes of `from`, starting at pos, reading straight into the buffer.
    void CopyFrom(FileStream& from, std::uint64_t pos, std::uint64_t count) {
        from.Seek(pos);
        while (count > 0) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, Room()));
            const std::size_t old = buffer_.size();
            buffer_.resize(old + take);
            from.ReadExact(std::span<std::uint8_t>(buffer_.data() + old, take));
            count -= take;
            FlushIfFull();
        }
    }

    void Flush() {
        out_.Write(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t kChunk = std::size_t{4} << 20;

    std::size_t Room() const { return kChunk - buffer_.size(); }
    void FlushIfFull() {
        if (buffer_.size() == kChunk) {
            Flush();
        }
    }

    FileStream& out_;
    std::vector<std::uint8_t> buffer_;
};

// The DDS file on disk, through a temporary file: created at Begin (never over the TEX file itself),
// committed at Finish.
class FileOutput {
public:
    FileOutput(FileStream& tex, const std::filesystem::path& target) : tex_(tex), target_(target) {}

    void Begin() {
        RefuseTexAsTarget(tex_, target_);
        file_.emplace(target_);
        writer_.emplace(file_->Stream());
    }
    void Append(std::span<const std::uint8_t> bytes) { writer_->Append(bytes); }
    void CopyFrom(FileStream& from, std::uint64_t pos, std::uint64_t count) {
        writer_->CopyFrom(from, pos, count);
    }
    void Finish() {
        writer_->Flush();
        file_->Commit();
    }

private:
    FileStream& tex_;
    const std::filesystem::path& target_;
    std::optional<AtomicFile> file_;
    std::optional<ChunkedWriter> writer_;
};

// The DDS file whole in memory.
class MemoryOutput {
public:
    explicit MemoryOutput(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    void Begin() { bytes_.clear(); }
    void Append(std::span<const std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void CopyFrom(FileStream& from, std::uint64_t pos, std::uint64_t count) {
        from.Seek(pos);
        const std::size_t old = bytes_.size();
        bytes_.resize(old + static_cast<std::size_t>(count));
        from.ReadExact(std::span<std::uint8_t>(bytes_.data() + old, static_cast<std::size_t>(count)));
    }
    void Finish() {}

private:
    std::vector<std::uint8_t>& bytes_;
};

template <class Output>
void ExportDxt(FileStream& tex, Reporter& reporter, DxtFormat format, std::uint32_t entryOffset,
               Output& out) {
    const std::string k(1, DxtDigit(format));
    const std::string name = "DXT" + k + "->DDS: ";
    reporter.ShowStatus(name + "[1/3] Reading DXT" + k + " header in TEX file...");
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    const std::string tag = k + "TXD";
    if (entry.header.TypeTag != tag || entry.header.TypeTag2 != tag) {
        throw Error("Not an DXT" + k + " texture!");
    }

    // Walk every size field before the target is created: a chain that runs past the end of the TEX file
    // (a damaged MipCount such as 4294967295) is refused without a file and without a status per level.
    std::vector<MipLevelSpan> levels;
    if (!RunReported(reporter, [&] { levels = WalkDxtLevels(tex, entry); })) {
        return;
    }

    reporter.ShowStatus(name + "[2/3] Writing DDS Header...");
    out.Begin();

    RunReported(reporter, [&] {
        const DdsHeader header = MakeDxtDdsHeader(format, entry.header.Width, entry.header.Height,
                                                  levels.front().LevelSize, entry.header.MipCount);
        out.Append(EncodeDdsFileHeader(header));
        reporter.ShowStatus(name + "[3/3] Writing Main Image Data...");
        out.CopyFrom(tex, levels.front().dataPos, levels.front().dataBytes);
        for (std::size_t n = 2; n <= levels.size(); ++n) {
            reporter.ShowStatus(name + "[3/3] Writing MipMap level " + std::to_string(n) + " Image Data...");
            const MipLevelSpan& level = levels[n - 1];
            out.CopyFrom(tex, level.dataPos, level.dataBytes);
        }
        out.Finish();
        reporter.ShowStatus(name + "Done! (Export successfull)");
    });
}

} // namespace

void ExportDxtToDds(FileStream& tex, Reporter& reporter, DxtFormat format, std::uint32_t entryOffset,
                    const std::filesystem::path& target) {
    FileOutput out(tex, target);
    ExportDxt(tex, reporter, format, entryOffset, out);
}

void ExportDxtToDds(FileStream& tex, Reporter& reporter, DxtFormat format, std::uint32_t entryOffset,
                    std::vector<std::uint8_t>& bytes) {
    MemoryOutput out(bytes);
    ExportDxt(tex, reporter, format, entryOffset, out);
}

} // namespace quornel
