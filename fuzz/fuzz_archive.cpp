// Feeds arbitrary bytes, as a ZIP archive, to ZipMaster: reading the directory (SetZipFileName), then
// extracting every entry at once and then each entry alone into a folder inside a fenced temporary folder.
// Any archive may be refused, with quornel::Error only. Beside the extract folder the fence holds a folder
// "outside" with one file, and the extract folder holds two symbolic links into it ("lnkdir" to the folder,
// "lnkfile" to the file), as an earlier extraction or a hostile user might have left them: whatever the
// archive holds, nothing appears in the fence outside the extract folder, the file outside keeps its bytes,
// and extraction writes no symbolic link of its own. Last, the TEX entry is extracted beside the archive
// through the facade: the archive keeps its bytes; and its catalogue read as the entry inflates (nothing
// written) is the catalogue of the extracted file whenever that extraction succeeded; and restoring the input
// as an archive's kept original (every entry read to its CRC first) puts it back whole or changes nothing.
#include "FuzzSupport.h"
#include "archive/ArchiveNames.h"
#include "archive/ResourceArchive.h"
#include "archive/ZipMaster.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "tex/ByteSource.h"
#include "tex/Catalogue.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quornel;

// Extracting each entry alone shows what one refused name in a batch would hide; a damaged directory may
// list thousands of entries.
constexpr std::size_t kMaxSingleExtracts = 16;
constexpr char kSentinel[] = "sentinel bytes";

struct Fence {
    fs::path root = fuzz::WorkDir() / "fence";
    fs::path archive = root / "demo01.zip";
    fs::path a = root / "a";
    fs::path b = a / "b";
    fs::path outside = b / "outside";
    fs::path sentinel = outside / "sentinel";
    fs::path extract = b / "extract";
    fs::path linkDir = extract / "lnkdir";
    fs::path linkFile = extract / "lnkfile";
};

const Fence& Where() {
    static const Fence fence;
    return fence;
}

std::span<const std::uint8_t> SentinelBytes() {
    return {reinterpret_cast<const std::uint8_t*>(kSentinel), sizeof kSentinel - 1};
}

void Prepare(std::span<const std::uint8_t> archive) {
    const Fence& f = Where();
    std::error_code ec;
    fs::remove_all(f.root, ec);
    fs::create_directories(f.outside);
    fs::create_directories(f.extract);
    fuzz::WriteFile(f.sentinel, SentinelBytes());
    fs::create_directory_symlink("../outside", f.linkDir);
    fs::create_symlink("../outside/sentinel", f.linkFile);
    fuzz::WriteFile(f.archive, archive);
}

bool Inside(const fs::path& p, const fs::path& folder) {
    const fs::path rel = p.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

void CheckFence() {
    const Fence& f = Where();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(f.root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        const fs::file_status st = it->symlink_status(ec);
        if (p == f.extract || Inside(p, f.extract)) {
            if (fs::is_symlink(st)) {
                // Only the two links put there; extraction may remove them, never make one.
                QUORNEL_FUZZ_CHECK(p == f.linkDir || p == f.linkFile);
                QUORNEL_FUZZ_CHECK(
                    fs::read_symlink(p, ec) ==
                    (p == f.linkDir ? fs::path("../outside") : fs::path("../outside/sentinel")));
            }
            continue;
        }
        QUORNEL_FUZZ_CHECK(p == f.archive || p == f.a || p == f.b || p == f.outside || p == f.sentinel);
        QUORNEL_FUZZ_CHECK(!fs::is_symlink(st));
    }
    QUORNEL_FUZZ_CHECK(!ec);
    const std::vector<std::uint8_t> sentinel = fuzz::ReadFile(f.sentinel);
    QUORNEL_FUZZ_CHECK(std::vector<std::uint8_t>(SentinelBytes().begin(), SentinelBytes().end()) == sentinel);
}

void Extract(ZipMaster& zip, std::vector<std::string> names) {
    zip.FSpecArgs() = std::move(names);
    try {
        zip.Extract();
    } catch (const Error&) {
    }
    QUORNEL_FUZZ_CHECK(!zip.Busy());
    CheckFence();
}

// The catalogue as text, or nothing when it is refused.
template <typename Source>
std::optional<std::string> CatalogueText(Source& source) {
    NullReporter quiet;
    try {
        const Catalogue c = ReadCatalogue(source, TypeFilters{}, quiet);
        std::string text = c.doneText;
        for (const CatalogueRow& row : c.rows) {
            text += "\n" + row.OffsetText() + "\t" + row.name + "\t" + row.type + "\t" + row.SizeText() +
                    "\t" + row.IndexText() + "\t" + row.Description();
        }
        return text;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fence& f = Where();
    Prepare({data, size});

    ZipMaster zip;
    zip.LoadUnzipLibrary();
    zip.SetZipFileName(f.archive);
    QUORNEL_FUZZ_CHECK(!zip.Busy());
    if (zip.ErrCode() != kZipOk && zip.ErrCode() != kZipGarbageAtEnd) {
        QUORNEL_FUZZ_CHECK(zip.Count() == 0 && !zip.ErrMessage().empty());
        return 0;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < zip.Count(); ++i) {
        names.push_back(zip.EntryName(i));
    }
    (void)IsKnownArchiveName(zip, "demo01");
    const std::string texName = TexNameForArchive(zip);
    QUORNEL_FUZZ_CHECK(texName.empty() || std::find(names.begin(), names.end(), texName) != names.end());

    zip.SetExtrBaseDir(f.extract);
    Extract(zip, names);
    for (std::size_t i = 0; i < names.size() && i < kMaxSingleExtracts; ++i) {
        Extract(zip, {names[i]});
    }

    // No write to an input: the TEX entry extracted beside the archive, as the command line may do, leaves
    // the archive's bytes as they were whatever its name (the next input clears what it wrote).
    ResourceArchive archive;
    try {
        archive.Open(f.archive);
        (void)archive.ExtractTex(f.root);
    } catch (const Error&) {
    }
    QUORNEL_FUZZ_CHECK(fuzz::ReadFile(f.archive) == std::vector<std::uint8_t>(data, data + size));

    if (!texName.empty()) {
        std::size_t filesBefore = 0;
        for (auto it = fs::recursive_directory_iterator(f.root); it != fs::recursive_directory_iterator();
             ++it) {
            ++filesBefore;
        }
        std::optional<std::string> inflated;
        try {
            auto source = zip.OpenEntry(texName);
            inflated = CatalogueText(*source);
        } catch (const Error&) {
        }
        std::size_t filesAfter = 0;
        for (auto it = fs::recursive_directory_iterator(f.root); it != fs::recursive_directory_iterator();
             ++it) {
            ++filesAfter;
        }
        QUORNEL_FUZZ_CHECK(filesAfter == filesBefore); // nothing written while reading in memory
        std::error_code ec;
        fs::remove_all(f.extract, ec);
        fs::create_directories(f.extract);
        bool extracted = false;
        zip.FSpecArgs() = {texName};
        try {
            zip.Extract();
            extracted = true;
        } catch (const Error&) {
        }
        fs::path target;
        try {
            target = SafeEntryPath(f.extract, texName);
        } catch (const Error&) {
            extracted = false;
        }
        if (extracted && fs::is_regular_file(fs::symlink_status(target, ec))) {
            FileStream file(target, FileStream::Mode::Read);
            const std::optional<std::string> plain = CatalogueText(file);
            QUORNEL_FUZZ_CHECK(inflated == plain);
        }
    }

    // The input as the kept original of an archive: restore tests every entry of it and puts it back
    // whole, or refuses and leaves the archive as it was.
    const fs::path modded = f.root / "restore" / "demo01.zip";
    fs::create_directories(modded.parent_path());
    fuzz::WriteFile(modded, SentinelBytes());
    fuzz::WriteFile(ResourceArchive::OriginalOf(modded), {data, size});
    bool restored = true;
    try {
        ResourceArchive::RestoreOriginal(modded);
    } catch (const Error&) {
        restored = false;
    }
    QUORNEL_FUZZ_CHECK(fuzz::ReadFile(modded) ==
                       (restored
                            ? std::vector<std::uint8_t>(data, data + size)
                            : std::vector<std::uint8_t>(SentinelBytes().begin(), SentinelBytes().end())));
    return 0;
}
