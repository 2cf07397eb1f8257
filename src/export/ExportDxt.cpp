#include "codecs/Dds.h"
#include "common/AtomicFile.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/Exporters.h"
#include "tex/Payload.h"

#include <algorithm>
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

} // namespace

void ExportDxtToDds(FileStream& tex, Reporter& reporter, DxtFormat format, std::uint32_t entryOffset,
                    const std::filesystem::path& target) {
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
    RefuseTexAsTarget(tex, target);
    AtomicFile file(target);
    FileStream& out = file.Stream();

    RunReported(reporter, [&] {
        ChunkedWriter writer(out);
        const DdsHeader header = MakeDxtDdsHeader(format, entry.header.Width, entry.header.Height,
                                                  levels.front().LevelSize, entry.header.MipCount);
        writer.Append(EncodeDdsFileHeader(header));
        reporter.ShowStatus(name + "[3/3] Writing Main Image Data...");
        writer.CopyFrom(tex, levels.front().dataPos, levels.front().dataBytes);
        for (std::size_t n = 2; n <= levels.size(); ++n) {
            reporter.ShowStatus(name + "[3/3] Writing MipMap level " + std::to_string(n) + " Image Data...");
            const MipLevelSpan& level = levels[n - 1];
            writer.CopyFrom(tex, level.dataPos, level.dataBytes);
        }
        writer.Flush();
        file.Commit();
        reporter.ShowStatus(name + "Done! (Export successfull)");
    });
}

} // namespace quornel
