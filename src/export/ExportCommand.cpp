#include "export/ExportCommand.h"

#include "common/AsciiCase.h"
#include "common/FileStream.h"
#include "common/Percent.h"
#include "common/PortableName.h"
#include "common/Reporter.h"
#include "export/ExportPng.h"
#include "export/Exporters.h"
#include "export/ParallelPng.h"
#include "tex/TexFormat.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quornel {

namespace {

bool EndsWithSeparator(const std::filesystem::path& folder) {
    const auto& text = folder.native();
    if (text.empty()) {
        return false;
    }
    const auto last = text.back();
    // "/" counts on every platform, since Windows accepts it beside its own separator.
    return last == std::filesystem::path::preferred_separator || last == '/';
}

// The file name (UTF-8) as a path piece. Concatenated rather than joined with operator/, so that nothing in
// a name can replace the folder.
std::filesystem::path Appended(const std::filesystem::path& folder, const std::string& piece) {
    std::filesystem::path target = FolderWithSeparator(folder);
    target += PathFromUtf8(piece);
    return target;
}

} // namespace

std::string SafeName(const std::string& entryName) {
    return PortableStem(entryName);
}

std::string ExportExtension(TexKind kind) {
    switch (kind) {
    case TexKind::Dxt1:
    case TexKind::Dxt3:
        return ".dds";
    case TexKind::Rgba:
    case TexKind::Paln:
        return ".tga";
    case TexKind::Unknown:
        break;
    }
    // The empty result doubles as the sign for "not exported", which MultiExportTargets tests.
    return {};
}

std::string SuggestedFileName(const ExportItem& item) {
    return SafeName(item.name) + ExportExtension(item.kind);
}

std::filesystem::path FolderWithSeparator(const std::filesystem::path& folder) {
    std::filesystem::path result = folder;
    // An empty folder is the current one; a separator would turn it into the root.
    if (!result.empty() && !EndsWithSeparator(result)) {
        result += std::filesystem::path::preferred_separator;
    }
    return result;
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    // A bare file name has an empty parent path and so gives an empty folder, not the root.
    return FolderWithSeparator(file.parent_path());
}

std::filesystem::path MultiExportTarget(const std::filesystem::path& folder, const ExportItem& item) {
    // Looks at this one item only; names that collide are told apart in MultiExportTargets.
    return Appended(folder, SuggestedFileName(item));
}

namespace {

// The stem whose level file the (folded) stem names, as MipLevelTarget makes them: "wall_mip2" -> "wall".
std::optional<std::string_view> LevelFileParent(std::string_view stemKey) {
    const std::size_t at = stemKey.rfind("_mip");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view level = stemKey.substr(at + 4);
    if (level.empty() || level[0] == '0' ||
        !std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return stemKey.substr(0, at);
}

} // namespace

std::vector<std::filesystem::path> MultiExportTargets(const std::filesystem::path& folder,
                                                      std::span<const ExportItem> items, bool png) {
    std::vector<std::string> stems;
    std::vector<std::string> extensions;
    stems.reserve(items.size());
    extensions.reserve(items.size());
    std::unordered_set<std::string> taken;
    // The next suffix to try per name, so that many entries of one name cost one try each, not one per
    // entry before them.
    std::unordered_map<std::string, int> nextSuffix;
    const auto takeFree = [&](const std::string& stem, const std::string& extension) {
        const std::string key = FileNameKey(stem + extension);
        int& n = nextSuffix.try_emplace(key, 2).first->second;
        std::string suffixed;
        do {
            suffixed = stem + "~" + std::to_string(n++);
        } while (!taken.insert(FileNameKey(suffixed + extension)).second);
        return suffixed;
    };
    for (const ExportItem& item : items) {
        std::string stem = SafeName(item.name);
        const std::string extension =
            png && !ExportExtension(item.kind).empty() ? std::string(".png") : ExportExtension(item.kind);
        if (!extension.empty() && !taken.insert(FileNameKey(stem + extension)).second) {
            stem = takeFree(stem, extension);
        }
        stems.push_back(std::move(stem));
        extensions.push_back(extension);
    }
    if (png) {
        // A PNG named like another entry's level file ("wall_mip2" beside "wall") takes a suffix too, in
        // every PNG export, so that the folder import never takes one for the other.
        std::unordered_set<std::string> exported;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!extensions[i].empty()) {
                exported.insert(FileNameKey(stems[i]));
            }
        }
        // A suffixed stem is no level file's name, but may be the parent of one: go on until none moves.
        for (bool moved = true; moved;) {
            moved = false;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const std::string key = FileNameKey(stems[i]);
                const auto parent = LevelFileParent(key);
                if (extensions[i].empty() || !parent || !exported.contains(std::string(*parent))) {
                    continue;
                }
                exported.erase(key);
                stems[i] = takeFree(stems[i], extensions[i]);
                exported.insert(FileNameKey(stems[i]));
                moved = true;
            }
        }
    }
    std::vector<std::filesystem::path> targets;
    targets.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        targets.push_back(Appended(folder, stems[i] + extensions[i]));
    }
    return targets;
}

bool IsPngTarget(const std::filesystem::path& target) {
    // The name's end rather than extension(): ".png" alone (an entry without a name) has no extension there.
    const std::string name = AsciiLower(DisplayName(target.filename()));
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

int MultiExportPercent(std::size_t n, std::size_t total) {
    return PercentOf(n, total);
}

std::optional<SingleExportDialog> SingleExportDialogFor(const ExportItem& item) {
    constexpr const char* kDdsFilter = "Microsoft DirectDraw Surface (*.DDS)|*.DDS";
    constexpr const char* kTgaFilter = "Targa 32bpp with alpha channel (*.TGA)|*.TGA";
    SingleExportDialog d;
    d.fileName = SuggestedFileName(item);
    switch (item.kind) {
    case TexKind::Dxt1:
    case TexKind::Dxt3:
        d.askStatus = KindName(item.kind) + "->DDS: Asking for output filename...";
        d.filter = kDdsFilter;
        d.title = "Save DDS file...";
        d.cancelStatus = KindName(item.kind) + "->DDS: Canceled.";
        return d;
    case TexKind::Paln:
        d.askStatus = "PALN->TGA: Asking for output filename...";
        d.filter = kTgaFilter;
        d.title = "Save TGA file...";
        d.cancelStatus = "PALN->TGA: Canceled.";
        return d;
    case TexKind::Rgba:
        d.askStatus = "RGBA->TGA: [0/4] Asking for output filename...";
        d.filter = kTgaFilter;
        d.title = "Save TGA file...";
        d.cancelStatus = "RGBA->TGA: Canceled.";
        return d;
    case TexKind::Unknown:
        break;
    }
    return std::nullopt;
}

bool ExportEntry(FileStream& tex, Reporter& reporter, bool xbox, const ExportItem& item,
                 const std::filesystem::path& target) {
    switch (item.kind) {
    case TexKind::Dxt1:
    case TexKind::Dxt3:
        // The DXT exporter serves both formats and has to be told which; it takes no xbox flag,
        // unlike the RGBA and PALN ones.
        ExportDxtToDds(tex, reporter, item.kind == TexKind::Dxt1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3,
                       item.offset, target);
        return true;
    case TexKind::Rgba:
        ExportRgbaToTga(tex, reporter, xbox, item.offset, target);
        return true;
    case TexKind::Paln:
        ExportPalnToTga(tex, reporter, xbox, item.offset, target);
        return true;
    case TexKind::Unknown:
        break;
    }
    return false;
}

MultiExportWalk MultiExport(FileStream& tex, Reporter& reporter, bool xbox,
                            std::span<const ExportItem> selected, const std::filesystem::path& folder,
                            bool png, const std::function<bool()>& stop) {
    reporter.SetProgressCaption("Multi-exporting... %d%%");
    const std::vector<std::filesystem::path> targets = MultiExportTargets(folder, selected, png);
    // The PNG exports run ahead on every core and are taken in order.
    std::vector<PngJob> jobs;
    for (std::size_t i = 0; png && i < selected.size(); ++i) {
        if (selected[i].kind != TexKind::Unknown) {
            jobs.push_back({selected[i].kind, selected[i].offset, targets[i], false});
        }
    }
    std::optional<ParallelPngExport> pngs;
    if (!jobs.empty()) {
        pngs.emplace(tex.Path(), xbox, std::move(jobs));
    }
    // The other exports read the TEX file in runs, not a call per header and level; as before afterwards.
    struct ReadAheadScope {
        FileStream& tex;
        ~ReadAheadScope() { tex.ReadAhead(0); }
    } scope{tex};
    tex.ReadAhead(std::size_t{1} << 20);
    std::size_t exported = 0;
    std::size_t taken = 0;
    for (const ExportItem& item : selected) {
        if (!png) {
            ExportEntry(tex, reporter, xbox, item, targets[exported]);
        } else if (item.kind != TexKind::Unknown) {
            pngs->Take(taken++, reporter);
        }
        ++exported;
        reporter.SetProgress(MultiExportPercent(exported, selected.size()));
        if (stop && exported < selected.size() && stop()) {
            // The PNG exports ahead may have finished some files already: they stay and are counted.
            return {exported, pngs ? pngs->Stop() : 0};
        }
    }
    return {exported, 0};
}

} // namespace quornel
