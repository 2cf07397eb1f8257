/*
 * Turns one TEX entry into PNG pictures. The ExportPng template checks the entry's tags, lists its
 * levels, has ReadLevel or ReadPaln build an RgbaPicture for each wanted one, and passes it to a
 * save callable. The two ExportToPng overloads differ in that callable: one writes a file per
 * picture, the other encodes into a caller's vector. What is thrown before RunReported reaches the
 * caller, so the order of the checks decides which failures are raised and which are reported.
 */
#include "export/ExportPng.h"

#include "codecs/Dxt.h"
#include "codecs/Picture.h"
#include "codecs/Png.h"
#include "codecs/XboxSwizzle.h"
#include "common/AtomicFile.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "export/PalnData.h"
#include "tex/Payload.h"

#include <algorithm>

namespace quornel {

namespace {

std::string Dims(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// ExportPng refuses Unknown before it asks for a tag, so the return after the switch serves no
// kind that can be exported.
const char* TagOf(TexKind kind) {
    switch (kind) {
    case TexKind::Rgba:
        return kTagRgba;
    case TexKind::Dxt1:
        return kTagDxt1;
    case TexKind::Dxt3:
        return kTagDxt3;
    case TexKind::Paln:
        return kTagPaln;
    case TexKind::Unknown:
        break;
    }
    return "";
}

// The level's pixels, read and unswizzled or decoded; throws when the level cannot give them.
RgbaPicture ReadLevel(FileStream& tex, TexKind kind, const EntryInfo& entry, const MipLevelSpan& level,
                      bool xbox) {
    RgbaPicture picture;
    picture.width = level.width;
    picture.height = level.height;
    // The product is formed in 64 bits: 65536 x 65536 gives 4294967296, which 32 bits would wrap
    // to 0.
    const std::uint64_t pixels = std::uint64_t{level.width} * level.height;
    tex.Seek(level.dataPos);
    if (kind == TexKind::Rgba) {
        // The dimensions, not LevelSize, decide how much is read: 4 bytes a texel, so a 4x2 level
        // takes 32 bytes.
        std::vector<std::uint8_t> texels = tex.ReadExact(static_cast<std::size_t>(pixels * 4));
        if (xbox) {
            // SwizzleLevel works from one buffer into another, so the picture gets its full size
            // first; true selects the unswizzling direction.
            picture.rgba.resize(texels.size());
            SwizzleLevel(texels, picture.rgba, level.width, level.height, 4, true);
        } else {
            picture.rgba = std::move(texels);
        }
        return picture;
    }
    // Only the two DXT kinds come this far: RGBA has returned above and ExportPng sends PALN to
    // ReadPaln. The xbox flag has no effect on them.
    const BlockFormat format = kind == TexKind::Dxt1 ? BlockFormat::Dxt1 : BlockFormat::Dxt3;
    const std::uint64_t needed = DxtLevelBytes(format, level.width, level.height);
    // A LevelSize larger than the blocks need is accepted and the surplus is not read; a smaller
    // one is refused before the read, which would otherwise run on into whatever follows the
    // level. An 8x8 DXT1 level has four blocks of 8 bytes, so 32 is enough and 31 is not.
    if (level.LevelSize < needed) {
        throw Error("The level of \"" + entry.name + "\" holds " + std::to_string(level.LevelSize) +
                    " bytes, but a " + Dims(level.width, level.height) + " " + KindName(kind) +
                    " level takes " + std::to_string(needed) + ".");
    }
    const std::vector<std::uint8_t> blocks = tex.ReadExact(static_cast<std::size_t>(needed));
    picture.rgba = DecompressDxt(format, blocks, level.width, level.height);
    return picture;
}

// Checks all indices first and builds the picture afterwards, so the copy loop can look up the
// palette without a test per pixel.
RgbaPicture ReadPaln(FileStream& tex, const EntryInfo& entry, bool xbox) {
    const PalnData paln = ReadPalnData(tex, entry, xbox);
    const std::vector<std::uint8_t>& indices = paln.indices;
    const std::vector<std::uint8_t>& palette = paln.palette;
    const std::uint32_t width = entry.header.Width;
    const std::uint32_t height = entry.header.Height;
    // An index outside the palette has no colour: refuse the entry rather than invent one.
    const auto bad =
        std::find_if(indices.begin(), indices.end(), [&](std::uint8_t i) { return i >= paln.paletteCount; });
    if (bad != indices.end()) {
        // The position in the index data gives the pixel, as rows follow one another from the top:
        // with a width of 64, position 130 is column 2 of row 2, both counted from 0.
        const auto at = static_cast<std::uint64_t>(bad - indices.begin());
        throw Error("The PALN entry \"" + entry.name + "\" uses palette index " + std::to_string(*bad) +
                    " at pixel (" + std::to_string(at % width) + ", " + std::to_string(at / width) +
                    "), but its palette holds " + std::to_string(paln.paletteCount) + " colors.");
    }
    RgbaPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(indices.size() * 4);
    // Palette and picture both take 4 bytes a colour: index 5 at pixel 3 copies palette bytes 20
    // to 23 to picture bytes 12 to 15.
    for (std::size_t i = 0; i < indices.size(); ++i) {
        std::copy_n(palette.begin() + std::size_t{indices[i]} * 4, 4, picture.rgba.begin() + i * 4);
    }
    return picture;
}

} // namespace

std::filesystem::path MipLevelTarget(const std::filesystem::path& target, std::size_t n) {
    // Appended to the stem as a path, which keeps a name outside the ANSI code page whole on Windows.
    std::filesystem::path name = target.stem();
    // += joins the text without a separator, where /= would start a new path component. The stem
    // loses only its last extension: "wall.v2.png" with n = 3 gives "wall.v2_mip3.png".
    name += "_mip" + std::to_string(n) + ".png";
    std::filesystem::path out = target;
    out.replace_filename(name);
    return out;
}

namespace {

// The export with its last step left to save(file, picture).
template <class Save>
std::vector<std::filesystem::path> ExportPng(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind,
                                             std::uint32_t entryOffset, const std::filesystem::path& target,
                                             bool allLevels, Save save) {
    const std::string name = KindName(kind);
    const std::string prefix = name + "->PNG: ";
    // Raised outside RunReported, as a wrong kind here is a mistake of the calling code and not a
    // damaged entry.
    if (kind == TexKind::Unknown) {
        throw Error("Internal error: a PNG export of an entry of an unknown kind");
    }
    reporter.ShowStatus(prefix + "[1/3] Reading " + name + " header in TEX file...");
    const EntryInfo entry = LocatePayload(tex, entryOffset);
    // Both tag fields must name the kind. The test comes before the level walk, which would
    // otherwise read another kind's data as size fields.
    if (entry.header.TypeTag != TagOf(kind) || entry.header.TypeTag2 != TagOf(kind)) {
        throw Error("Not an " + name + " texture!");
    }

    // Declared outside the lambda so that it outlives a reported failure: if level 3 fails, the
    // files of levels 1 and 2 are still returned.
    std::vector<std::filesystem::path> written;
    RunReported(reporter, [&] {
        std::vector<MipLevelSpan> levels;
        if (kind == TexKind::Rgba) {
            levels = WalkRgbaLevels(tex, entry);
        } else if (kind != TexKind::Paln) {
            levels = WalkDxtLevels(tex, entry);
        } else {
            levels.push_back({}); // one level, read by ReadPaln
        }
        // The levels are walked whole even when just the first is wanted, so a DXT chain that runs
        // past the end of the file is refused before a file is written. PALN counts one level, and
        // with allLevels its file still takes the "_mip1" name.
        const std::size_t count = allLevels ? levels.size() : 1;
        // n counts from 1, as the file names and status texts do, hence levels[n - 1] below. Each
        // picture is saved before the next is read, so one level at a time is held in memory.
        for (std::size_t n = 1; n <= count; ++n) {
            const std::filesystem::path file = allLevels ? MipLevelTarget(target, n) : target;
            RgbaPicture picture;
            if (kind == TexKind::Paln) {
                reporter.ShowStatus(prefix + "[2/3] Reading PALN data and palette" +
                                    (xbox ? std::string(" (Xbox unswizzle)") : std::string()) + "...");
                picture = ReadPaln(tex, entry, xbox);
            } else {
                const MipLevelSpan& level = levels[n - 1];
                const bool dxt = kind != TexKind::Rgba;
                reporter.ShowStatus(prefix + "[2/3] " + (dxt ? "Decoding" : "Reading") + " level " +
                                    std::to_string(n) + " (" + Dims(level.width, level.height) + ")" +
                                    (xbox && !dxt ? " (Xbox unswizzle)" : "") + "...");
                picture = ReadLevel(tex, kind, entry, level, xbox);
            }
            reporter.ShowStatus(prefix + "[3/3] Saving PNG file " + DisplayName(file.filename()) + "...");
            save(file, picture);
            // Reached only when save has returned, so a file whose writing threw is not listed.
            written.push_back(file);
        }
        reporter.ShowStatus(prefix + "Done! (Export successful)");
    });
    return written;
}

} // namespace

std::vector<std::filesystem::path> ExportToPng(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind,
                                               std::uint32_t entryOffset, const std::filesystem::path& target,
                                               bool allLevels) {
    return ExportPng(tex, reporter, xbox, kind, entryOffset, target, allLevels,
                     [&](const std::filesystem::path& file, const RgbaPicture& picture) {
                         // Tested for each file, since with allLevels the names written differ
                         // from target.
                         RefuseTexAsTarget(tex, file);
                         // Encoded before the AtomicFile exists, so a failure to encode leaves the
                         // disk untouched.
                         const std::vector<std::uint8_t> png = EncodePng(picture);
                         // A new file is linked in unsynced; only one that replaces another is synced.
                         AtomicFile out(file);
                         out.Stream().Write(png);
                         out.Commit();
                     });
}

void ExportToPng(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                 std::vector<std::uint8_t>& bytes) {
    // bytes is assigned only once the encoding is complete; after an earlier failure it keeps what
    // it held before, and the caller learns of the failure from the reporter.
    ExportPng(tex, reporter, xbox, kind, entryOffset, "entry.png", false,
              [&](const std::filesystem::path&, const RgbaPicture& picture) { bytes = EncodePng(picture); });
}

} // namespace quornel
