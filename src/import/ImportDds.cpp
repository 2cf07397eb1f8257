#include "codecs/Dds.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Percent.h"
#include "common/Reporter.h"
#include "import/Importers.h"
#include "tex/Payload.h"

#include <array>

namespace quornel {

void ImportDdsToDxt(FileStream& tex, Reporter& reporter, DxtFormat format, std::uint32_t entryOffset,
                    const std::filesystem::path& ddsPath) {
    FileStream dds(ddsPath, FileStream::Mode::Read);
    const std::string k(1, DxtDigit(format));
    const std::string name = "DDS->DXT" + k + ": ";

    RunReported(reporter, [&] {
        reporter.ShowStatus(name + "[1/3] Reading DDS file...");
        std::array<std::uint8_t, kDdsFileHeaderSize> start{};
        // A file shorter than the header is no DDS file: zero-filling its missing bytes could let a short
        // file that happens to end in the right place pass the checks.
        if (dds.Read(start) != start.size()) {
            throw Error("Source file is not a DDS file!");
        }
        const DdsFileHeader file = DecodeDdsFileHeader(start);
        const DdsHeader& h = file.header;
        if (file.magic != kDdsMagic || h.dwSize != kDdsHeaderSize || h.ddspf.dwSize != kDdsPixelFormatSize) {
            throw Error("Source file is not a DDS file!");
        }

        reporter.ShowStatus(name + "[2/3] Reading TEX file...");
        const EntryInfo entry = LocatePayload(tex, entryOffset);
        const std::uint32_t levelSize = tex.ReadU32();
        const TexEntryHeader& e = entry.header;

        if ((h.dwFlags & kDdsRequiredFlags) != kDdsRequiredFlags) {
            throw Error("Bad flags in DDS file!");
        }
        if (e.MipCount > 1 && ((h.dwFlags & DDSD_MIPMAPCOUNT) == 0 || h.dwMipMapCount != e.MipCount)) {
            throw Error(std::to_string(e.MipCount) + " mipmap level expected in DDS file (" +
                        std::to_string(h.dwMipMapCount) + " found)!");
        }
        if (e.Height != h.dwHeight || e.Width != h.dwWidth) {
            throw Error("DDS texture is " + std::to_string(h.dwWidth) + "x" + std::to_string(h.dwHeight) +
                        " (" + std::to_string(e.Width) + "x" + std::to_string(e.Height) + " expected)");
        }
        if (h.dwPitchOrLinearSize != levelSize) {
            throw Error("DDS Main Image linear size unexpected " + std::to_string(h.dwPitchOrLinearSize) +
                        " (" + std::to_string(levelSize) + " expected)");
        }
        if (h.ddspf.dwFlags != DDPF_FOURCC || FourCCText(h.ddspf.dwFourCC) != "DXT" + k) {
            throw Error("DXT" + k + " compression expected in DDS file (incompatible format found)");
        }

        // Everything must fit before the first write: every level of the entry inside the TEX file, and all
        // of their bytes inside the DDS file. The level data is read in full first, so a DDS file that ends
        // early, or fails to read, cannot leave the entry half replaced.
        const std::vector<MipLevelSpan> levels = WalkDxtLevels(tex, entry);
        std::uint64_t needed = 0;
        for (const MipLevelSpan& level : levels) {
            needed += level.dataBytes;
        }
        const std::uint64_t ddsSize = dds.Size();
        const std::uint64_t held = ddsSize > kDdsFileHeaderSize ? ddsSize - kDdsFileHeaderSize : 0;
        if (held < needed) {
            throw Error("DDS file too short: it holds " + std::to_string(held) + " bytes of image data, " +
                        std::to_string(needed) + " expected");
        }
        dds.Seek(kDdsFileHeaderSize);
        const std::vector<std::uint8_t> data = dds.ReadExact(static_cast<std::size_t>(needed));
        dds.Close();

        reporter.SetProgressCaption("Copying data... %d%%");
        const std::size_t count = levels.size();
        std::size_t from = 0;
        for (std::size_t n = 1; n <= count; ++n) {
            const MipLevelSpan& level = levels[n - 1];
            const std::string bytes = std::to_string(level.LevelSize);
            if (n == 1) {
                reporter.ShowStatus(name + "[3/3] Copying main image data (" + bytes +
                                    " bytes) to TEX file...");
            } else {
                reporter.ShowStatus(name + "[3/3] Copying mipmap level " + std::to_string(n) + " data (" +
                                    bytes + " bytes) to TEX file...");
            }
            tex.Seek(level.dataPos);
            tex.Write(std::span<const std::uint8_t>(data).subspan(from, level.dataBytes));
            from += level.dataBytes;
            // MipCount 0 stores one level like MipCount 1: the count of levels, never 0, is the divisor.
            reporter.SetProgress(PercentOf(n, count));
        }
        reporter.SetProgress(100);
        reporter.ShowStatus(name + "Done! (Import successfull)");
    });
}

} // namespace quornel
