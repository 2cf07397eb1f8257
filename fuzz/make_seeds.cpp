// Writes the seed corpora of the fuzz targets, one folder per target under the folder given: valid TEX
// containers of every kind with and without mipmaps, Targa files from each origin corner, DDS files written
// by the DXT export itself, small pictures of every format the converting import reads, and archives written
// with libzip (plain, nested, folder and symbolic-link entries, and names that try to leave the extract
// folder). Everything is made here; nothing is copied in.
#include "FuzzFixtures.h"
#include "archive/ArchiveFixtures.h"
#include "codecs/Dxt.h"
#include "codecs/PictureFixtures.h"
#include "codecs/Png.h"
#include "codecs/Targa.h"
#include "common/FileStream.h"
#include "common/KeptEdits.h"
#include "export/Exporters.h"
#include "support/RecordingReporter.h"
#include "workspace/CatalogueCache.h"
#include "workspace/ModFile.h"

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quornel;
using fuzz::DxtFixture;
using fuzz::ImageFixture;

// One target's corpus folder. Each file is written at once by Add, so nothing is held back for a
// destructor, and seeds written before a failure stay on disk.
class SeedFolder {
public:
    // Makes the corpus root too if it is missing, and accepts a folder that already exists.
    // Nothing is cleared, so a seed that is no longer made stays from an earlier run.
    SeedFolder(const fs::path& root, const std::string& target) : dir_(root / target) {
        fs::create_directories(dir_);
    }
    // The name must be a plain file name, unique within the folder: "rgba.png" becomes
    // seed-rgba.png, and no subfolder is created for a name with a slash in it.
    void Add(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        test::WriteBytes(dir_ / ("seed-" + name), bytes);
        ++count_;
    }
    const fs::path& Dir() const { return dir_; }
    int Count() const { return count_; }

private:
    fs::path dir_;
    // Counts calls of Add rather than files, so a name given twice would count twice for one path.
    int count_ = 0;
};

// Returns pairs of a seed name and a whole container's bytes. The result is independent of the
// target, which lets main write the same list to the three targets that take TEX files.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Containers() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    out.emplace_back("dxt", fuzz::DxtContainer().bytes);
    out.emplace_back("image", fuzz::ImageContainer().bytes);

    test::TexBuilder all;
    int n = 0;
    for (const DxtFixture& f : fuzz::DxtFixtures()) {
        // The increment must come before the Skip below, which uses the same n: the first fixture
        // is named textures/dxt\1 and is followed by Skip(1). The name mixes both kinds of slash.
        all.Add(fuzz::DxtSpec(f, "textures/dxt\\" + std::to_string(++n)));
        all.Skip(n);
    }
    for (const ImageFixture& f : fuzz::ImageFixtures()) {
        // n runs on from the DXT fixtures here, so with k of those the first image entry is named
        // textures/image/ followed by k + 1.
        all.Add(fuzz::ImageSpec(f, "textures/image/" + std::to_string(++n)));
    }
    // An entry whose tag is none of the four kinds the catalogue counts (RGBA, DXT1, DXT3, PALN),
    // placed last, after entries of known kinds.
    test::TexEntrySpec unknown;
    unknown.tag = "ZZZZ";
    unknown.name = "unknown kind";
    unknown.payload = test::PatternBytes(24);
    all.Add(unknown);
    out.emplace_back("all", all.Build().bytes);

    // Each fixture again, alone in its container. The number is the fixture's place in the list,
    // counted from 1, so the seed "dxt1" is the first DXT fixture whatever its format.
    n = 0;
    for (const DxtFixture& f : fuzz::DxtFixtures()) {
        test::TexBuilder one;
        one.Add(fuzz::DxtSpec(f, "one"));
        out.emplace_back("dxt" + std::to_string(++n), one.Build().bytes);
    }
    n = 0;
    for (const ImageFixture& f : fuzz::ImageFixtures()) {
        test::TexBuilder one;
        one.Add(fuzz::ImageSpec(f, "one"));
        out.emplace_back("image" + std::to_string(++n), one.Build().bytes);
    }

    test::TexBuilder shared; // three slots naming one entry
    shared.Add(fuzz::ImageSpec(fuzz::ImageFixtures()[0], "shared"));
    test::TexLayout layout = shared.Build();
    // The slots can be patched only after Build, which is what yields the entry's offset. Slot
    // 2047 is the last of the table's 2048, so a reader that stops early misses that reference.
    layout.PatchSlot(1, layout.entryOffsets[0]);
    layout.PatchSlot(2047, layout.entryOffsets[0]);
    out.emplace_back("shared", layout.bytes);

    // A container without entries, its trailer a single zero byte.
    test::TexBuilder empty;
    empty.trailer = {0};
    out.emplace_back("empty", empty.Build().bytes);
    return out;
}

// Crosses five sizes with the origin corners, each without and with a footer, giving ten files per
// corner. Size, origin and footer all go into the name, which keeps the names distinct.
void TgaSeeds(SeedFolder& seeds) {
    struct Size {
        std::uint16_t w, h;
        std::uint32_t colours;
    };
    // 17x17 is 289 pixels, the one size here that has room for more than the 256 colours a palette
    // may hold. 0x0 is a header with no pixels to follow.
    for (const Size s : {Size{1, 1, 1}, Size{3, 2, 0}, Size{4, 4, 5}, Size{17, 17, 0}, Size{0, 0, 0}}) {
        for (const std::uint8_t origin : fuzz::kOriginCorners) {
            for (const bool footer : {false, true}) {
                seeds.Add(
                    "tga-" + std::to_string(s.w) + "x" + std::to_string(s.h) + "-" + std::to_string(origin) +
                        (footer ? "-footer" : ""),
                    fuzz::MakeTga(s.w, s.h, fuzz::PictureWithColours(s.w, s.h, s.colours), origin, footer));
            }
        }
    }
}

// Takes the dimensions and colour count of each image fixture, so the pictures match the entries
// of the image container in size. The number in the name is the fixture's place, from 1.
void ImportTgaSeeds(SeedFolder& seeds) {
    int n = 0;
    for (const ImageFixture& f : fuzz::ImageFixtures()) {
        ++n;
        const auto picture = fuzz::PictureWithColours(f.width, f.height, f.colours);
        for (const std::uint8_t origin : fuzz::kOriginCorners) {
            // The last argument asks for a footer. Tying it to origin 0 covers both forms without
            // doubling the number of files.
            seeds.Add("entry" + std::to_string(n) + "-" + std::to_string(origin),
                      fuzz::MakeTga(f.width, f.height, picture, origin, origin == 0));
        }
    }
}

// The DDS files the DXT export writes for the fixtures, and the same with a few fields changed.
void DdsSeeds(SeedFolder& seeds) {
    // Declared before the stream below, so the stream is destroyed, and its file closed, before
    // the temporary folder object goes.
    test::TempDir temp;
    const test::TexLayout layout = fuzz::DxtContainer();
    layout.WriteTo(temp / "dxt.tex");
    FileStream tex(temp / "dxt.tex", FileStream::Mode::Read);
    // Fixture i is paired with entryOffsets[i] below, so DxtContainer must hold its entries in the
    // order DxtFixtures lists them. Otherwise an entry would be exported under another one's
    // format.
    const auto fixtures = fuzz::DxtFixtures();
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        test::RecordingReporter reporter;
        const fs::path dds = temp / ("entry" + std::to_string(i + 1) + ".dds");
        ExportDxtToDds(tex, reporter, fixtures[i].digit == '1' ? DxtFormat::Dxt1 : DxtFormat::Dxt3,
                       layout.entryOffsets[i], dds);
        // The export can report an error without throwing. Raising it here ends the run with exit
        // code 1 instead of going on to seed from a failed export.
        if (!reporter.Errors().empty()) {
            throw std::runtime_error("export failed: " + reporter.Errors().front());
        }
        std::vector<std::uint8_t> bytes = test::ReadBytes(dds);
        seeds.Add("entry" + std::to_string(i + 1), bytes);
        // The complete file has already been written by Add, so the buffer can be cut in place.
        // The header is untouched and still describes the full data.
        bytes.resize(bytes.size() - 1); // ends one byte early
        seeds.Add("entry" + std::to_string(i + 1) + "-short", bytes);
    }
}

// Each archive is made as a file in the work folder and read back, since the libzip helper writes
// to a path. The last flag of an entry is set for the symbolic link alone; that entry's bytes are
// the link's target.
void ArchiveSeeds(SeedFolder& seeds, const fs::path& work) {
    using test::LibzipEntry;
    const auto tex = fuzz::DxtContainer().bytes;
    const std::vector<std::uint8_t> small = test::TextBytes("demo01 texture bytes, demo01 texture bytes");
    // The first 300 bytes of the container, so the entry is a TEX file cut short. The container
    // must be at least that long.
    const std::vector<std::uint8_t> head(tex.begin(), tex.begin() + 300);
    struct Archive {
        std::string name;
        std::vector<LibzipEntry> entries;
    };
    // The paths differ in how they leave the folder: in sub/../../demo01.tex the first ".." undoes
    // sub and the second climbs one above the root, while the backslash forms do so only where a
    // backslash separates folders. In "many", a/demo01.1 and A/DEMO01.1 differ only in case and so
    // collide on a file system that ignores it.
    const std::vector<Archive> archives = {
        {"plain", {{"demo01.tex", head, false, false}}},
        {"stored", {{"demo01.tex", small, true, false}, {"demo01.txt", small, false, false}}},
        {"nested", {{"sub/", {}, true, false}, {"sub/dir/demo01.tex", small, false, false}}},
        {"links", {{"lnkdir/demo01.tex", small, false, false}, {"lnkfile", small, true, false}}},
        {"symlink", {{"demo01.lnk", test::TextBytes("../outside/sentinel"), true, true}}},
        {"escape", {{"../demo01.tex", small, true, false}, {"sub/../../demo01.tex", small, false, false}}},
        {"backslash",
         {{"sub\\..\\..\\demo01.tex", small, true, false}, {"C:demo01.tex", small, true, false}}},
        {"absolute", {{"/demo01.tex", small, true, false}, {"//host/demo01.tex", small, true, false}}},
        {"many",
         {{"a/demo01.1", small, false, false},
          {"a/demo01.2", small, true, false},
          {"b/", {}, true, false},
          {"A/DEMO01.1", small, false, false}}},
    };
    for (const Archive& a : archives) {
        const fs::path file = work / (a.name + ".zip");
        test::MakeLibzipArchive(file, a.entries);
        seeds.Add(a.name, test::ReadBytes(file));
    }
    // Reuses the file the loop above left for the archive named "plain", so that name must stay in
    // the list. With four bytes after the end record, a reader has to search backwards for it.
    std::vector<std::uint8_t> garbage = test::ReadBytes(work / "plain.zip");
    garbage.insert(garbage.end(), {'j', 'u', 'n', 'k'});
    seeds.Add("garbage-at-end", garbage);
}

} // namespace

// The write callback for stb_image_write, with the output vector as its context. The library may
// call it several times for one picture, so it appends, and a caller that reuses a vector must
// clear it first.
void CollectBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// Small pictures of every format the converting import reads, written by libpng, stb_image_write, by hand
// (PSD) and by the DXT encoder (DDS).
void PictureSeeds(SeedFolder& seeds) {
    // The sizes 7x5 and 9x4 are repeated as literals in the calls below. They must change
    // together, or the encoders would read the pixel buffers with the wrong dimensions.
    const RgbaPicture alpha = test::PatternPicture(7, 5, 9);
    const RgbaPicture opaque = test::PatternPicture(9, 4);
    seeds.Add("rgba.png", EncodePng(alpha));
    seeds.Add("opaque.png", EncodePng(opaque));
    seeds.Add("with-alpha.psd", test::PsdBytes(alpha, true));
    seeds.Add("without-alpha.psd", test::PsdBytes(opaque, false));
    std::vector<std::uint8_t> bytes;
    stbi_write_bmp_to_func(CollectBytes, &bytes, 9, 4, 4, opaque.rgba.data());
    seeds.Add("rgba.bmp", bytes);
    bytes.clear();
    stbi_write_jpg_to_func(CollectBytes, &bytes, 9, 4, 4, opaque.rgba.data(), 90);
    seeds.Add("opaque.jpg", bytes);
    seeds.Add("progressive.jpg", test::ProgressiveJpeg(12));
    seeds.Add("interlaced-past-its-rows.png", test::PngRunningOnPastItsRows(alpha, true, 300));
    bytes.clear();
    // A global of stb_image_write that the TGA writer reads during the call, so it has to be set
    // first. It selects run-length encoding.
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(CollectBytes, &bytes, 7, 5, 4, alpha.rgba.data());
    seeds.Add("rle.tga", bytes);
    // The first element names std::pair, which fixes the list's element type and lets the second
    // use bare braces.
    for (const auto& [name, format] :
         {std::pair{"dxt1.dds", DxtFormat::Dxt1}, {"dxt3.dds", DxtFormat::Dxt3}}) {
        // Compressed before the header is made, because the header takes the size of the data. 7x5
        // rounds up to 2x2 blocks of 4x4 pixels: 32 bytes as DXT1, 64 as DXT3.
        const auto blocks = CompressDxt(BlockFormatOf(format), alpha.rgba, 7, 5, 1);
        const auto start =
            EncodeDdsFileHeader(MakeDxtDdsHeader(format, 7, 5, static_cast<std::uint32_t>(blocks.size()), 1));
        std::vector<std::uint8_t> dds(start.begin(), start.end());
        dds.insert(dds.end(), blocks.begin(), blocks.end());
        seeds.Add(name, dds);
    }
}

// Exits with 2 on wrong usage, 1 when making a seed throws and 0 when all were written. The counts
// are printed last, so a failed run prints none.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    try {
        test::TempDir work;
        SeedFolder tex(root, "fuzz_tex");
        SeedFolder exports(root, "fuzz_export");
        SeedFolder preview(root, "fuzz_preview");
        for (const auto& [name, bytes] : Containers()) {
            tex.Add(name, bytes);
            exports.Add(name, bytes);
            preview.Add(name, bytes);
        }
        SeedFolder tga(root, "fuzz_tga");
        TgaSeeds(tga);
        SeedFolder importTga(root, "fuzz_import_tga");
        ImportTgaSeeds(importTga);
        SeedFolder importDds(root, "fuzz_import_dds");
        DdsSeeds(importDds);
        SeedFolder picture(root, "fuzz_picture");
        PictureSeeds(picture);
        SeedFolder archive(root, "fuzz_archive");
        ArchiveSeeds(archive, work.Path());
        SeedFolder marker(root, "fuzz_edit_marker");
        // The program's own formatter makes the text, so the seed follows the marker's format when
        // that changes. The manifest and the cached catalogue below are made the same way.
        const std::string markerText = FormatEditMarker({"wall_8208.png", 1234, -5678, "/games/pack.zip"});
        marker.Add("marker", std::vector<std::uint8_t>(markerText.begin(), markerText.end()));
        SeedFolder manifest(root, "fuzz_mod_manifest");
        ModManifest mod;
        mod.title = "Grey walls";
        mod.archive = "pack.zip";
        mod.entries = {ModEntry{"walls/brick", 8208, "RGBA", 64, 64, 7, 21872, 0x1234, 0xabcd},
                       ModEntry{"walls/stone", 30140, "PALN", 32, 32, 1, 1096, 0, 0xffffffffu}};
        const std::string manifestText = ManifestText(mod);
        manifest.Add("manifest", std::vector<std::uint8_t>(manifestText.begin(), manifestText.end()));
        SeedFolder cache(root, "fuzz_catalogue_cache");
        // The first braces describe the file the catalogue came from, the second its rows: one of
        // a known kind and one Unknown with zeros for its measures. Values are matched by
        // position, so a reordered field needs a change here.
        cache.Add("catalogue", EncodeCachedCatalogue(
                                   {{"/games/walls01.zip", 70000, 1234, "walls01.tex", 0xDEADBEEF, 90000},
                                    {{8208, "walls/brick01", "DXT1", TexKind::Dxt1, 2772, 3, 64, 32, 7},
                                     {9000, "odd", "BA", TexKind::Unknown, 0, 0, 0, 0, 0}}}));
        // A new SeedFolder has to be added to this list to be reported; its files are written
        // either way.
        for (const SeedFolder* s : {&tex, &exports, &preview, &tga, &importTga, &importDds, &picture,
                                    &archive, &marker, &manifest, &cache}) {
            std::printf("%d seeds in %s\n", s->Count(), s->Dir().string().c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
