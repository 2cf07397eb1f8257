// Feeds arbitrary bytes, as a Targa file, to ImportTgaToRgba and ImportTgaToPaln over each RGBA and PALN
// entry of a small valid container, with the Xbox option off and on, each time on a fresh copy. The importers
// check everything before their first write, so an import that reports a failure leaves the container byte
// for byte unchanged; one that succeeds changes only the entry's level data (PALN: index data and palette),
// and level 1 then shows the Targa's picture.
#include "FuzzFixtures.h"
#include "FuzzSupport.h"
#include "codecs/Targa.h"
#include "codecs/XboxSwizzle.h"
#include "common/FileStream.h"
#include "import/Importers.h"
#include "support/RecordingReporter.h"
#include "tex/Payload.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quornel;

// A span of bytes the import may write.
struct Span {
    std::uint64_t pos;
    std::uint64_t size;
};

struct Target {
    bool paln;
    std::uint32_t offset;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<Span> writable; // RGBA: every level's data; PALN: index data, then the palette
};

struct Setup {
    std::vector<std::uint8_t> container;
    std::vector<Target> targets;
    fs::path tex = fuzz::WorkDir() / "container.tex";
    fs::path tga = fuzz::WorkDir() / "input.tga";

    Setup() {
        const test::TexLayout layout = fuzz::ImageContainer();
        container = layout.bytes;
        fuzz::WriteFile(tex, container);
        FileStream stream(tex, FileStream::Mode::Read);
        const auto fixtures = fuzz::ImageFixtures();
        for (std::size_t i = 0; i < fixtures.size(); ++i) {
            Target t{fixtures[i].paln, layout.entryOffsets[i], fixtures[i].width, fixtures[i].height, {}};
            const EntryInfo entry = LocatePayload(stream, t.offset);
            if (t.paln) {
                const PalnLayout p = WalkPaln(stream, entry);
                t.writable = {{p.indexPos, p.LevelSize}, {p.palettePos, std::uint64_t{p.PaletteCount} * 4}};
            } else {
                for (const MipLevelSpan& level : WalkRgbaLevels(stream, entry)) {
                    t.writable.push_back({level.dataPos, level.dataBytes});
                }
            }
            targets.push_back(std::move(t));
        }
    }
};

const Setup& Fixture() {
    static const Setup setup;
    return setup;
}

// Puts the container's bytes back over every span the import may write: what remains must be the container.
std::vector<std::uint8_t> Restored(std::vector<std::uint8_t> after, const std::vector<std::uint8_t>& before,
                                   const std::vector<Span>& writable) {
    for (const Span& s : writable) {
        std::copy_n(before.begin() + static_cast<std::ptrdiff_t>(s.pos), s.size,
                    after.begin() + static_cast<std::ptrdiff_t>(s.pos));
    }
    return after;
}

std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& v, const Span& s) {
    return {v.begin() + static_cast<std::ptrdiff_t>(s.pos),
            v.begin() + static_cast<std::ptrdiff_t>(s.pos + s.size)};
}

std::vector<std::uint8_t> Reordered(const std::vector<std::uint8_t>& level, std::uint32_t w, std::uint32_t h,
                                    std::uint32_t bytesPerTexel, bool xbox, bool unswizzle) {
    if (!xbox) {
        return level;
    }
    std::vector<std::uint8_t> out(level.size());
    SwizzleLevelPortable(level, out, w, h, bytesPerTexel, unswizzle);
    return out;
}

// The picture as RGBA bytes, rows from the top.
std::vector<std::uint8_t> PictureBytes(const TSaveImage32& image) {
    std::vector<std::uint8_t> out;
    for (const TColorRGBA& c : image.Pixels.Data()) {
        out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
    return out;
}

void CheckWritten(const Target& t, bool xbox, const std::vector<std::uint8_t>& after,
                  std::span<const std::uint8_t> file) {
    TSaveImage32 picture;
    picture.LoadFromTgaMemory(file);
    QUORNEL_FUZZ_CHECK(static_cast<std::uint32_t>(picture.Width()) == t.width &&
                       static_cast<std::uint32_t>(picture.Height()) == t.height);
    const std::vector<std::uint8_t> expected = PictureBytes(picture);
    if (!t.paln) {
        QUORNEL_FUZZ_CHECK(Reordered(Bytes(after, t.writable[0]), t.width, t.height, 4, xbox, true) ==
                           expected);
        return;
    }
    const auto indices = Reordered(Bytes(after, t.writable[0]), t.width, t.height, 1, xbox, true);
    const auto palette = Bytes(after, t.writable[1]);
    std::vector<std::uint8_t> shown;
    for (const std::uint8_t index : indices) {
        QUORNEL_FUZZ_CHECK(std::size_t{index} * 4 < palette.size());
        shown.insert(shown.end(), palette.begin() + index * 4, palette.begin() + index * 4 + 4);
    }
    QUORNEL_FUZZ_CHECK(shown == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Setup& f = Fixture();
    const std::span<const std::uint8_t> file(data, size);
    fuzz::WriteFile(f.tga, file);
    for (const Target& target : f.targets) {
        for (const bool xbox : {false, true}) {
            fuzz::WriteFile(f.tex, f.container);
            test::RecordingReporter reporter;
            {
                FileStream tex(f.tex, FileStream::Mode::ReadWrite);
                if (target.paln) {
                    ImportTgaToPaln(tex, reporter, xbox, target.offset, f.tga);
                } else {
                    ImportTgaToRgba(tex, reporter, xbox, target.offset, f.tga);
                }
            }
            const auto errors = reporter.Errors();
            QUORNEL_FUZZ_CHECK(errors.size() <= 1);
            const std::vector<std::uint8_t> after = fuzz::ReadFile(f.tex);
            if (!errors.empty()) {
                QUORNEL_FUZZ_CHECK(reporter.Statuses().back() == errors.front() &&
                                   errors.front().starts_with("Error: "));
                QUORNEL_FUZZ_CHECK(after == f.container);
                continue;
            }
            QUORNEL_FUZZ_CHECK(reporter.Statuses().back().ends_with("Done! (Import successfull)"));
            QUORNEL_FUZZ_CHECK(after.size() == f.container.size());
            QUORNEL_FUZZ_CHECK(Restored(after, f.container, target.writable) == f.container);
            CheckWritten(target, xbox, after, file);
        }
    }
    return 0;
}
