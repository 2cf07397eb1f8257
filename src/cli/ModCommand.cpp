/*
 * Runs the four mod commands: each leaves the work to ModApply or reads the mod, then prints a
 * line per entry. Apply and remove get a ModResult back and share PrintSteps for its steps, so
 * their lines appear after the work is done, not during it. The result's updated flag then picks
 * the closing line. Remove also counts the refused entries and fails after printing them.
 */
#include "cli/ModCommand.h"

#include "common/Error.h"
#include "common/FileStream.h"
#include "workspace/ModApply.h"

#include <ostream>

namespace fs = std::filesystem;

namespace quornel::cli {

namespace {

// The offset comes separately: create and show pass the entry's own, apply and remove the one in
// the step.
std::string EntryText(const ModEntry& e, std::uint32_t offset) {
    return "\"" + e.name + "\" at offset " + std::to_string(offset);
}

// One line per entry; the number of refused ones.
std::size_t PrintSteps(const ModResult& result, const char* change, const char* asWanted, std::ostream& out) {
    std::size_t refused = 0;
    for (const ModStep& step : result.steps) {
        // Each step must carry a non-null entry, as it is dereferenced unchecked.
        out << EntryText(*step.entry, step.offset) << ": ";
        if (step.state == ModState::Change) {
            out << change << '\n';
        } else if (step.state == ModState::AsWanted) {
            out << asWanted << '\n';
        } else {
            // Whatever is neither Change nor AsWanted lands here and is counted.
            out << "refused: " << step.reason << '\n';
            ++refused;
        }
    }
    return refused;
}

} // namespace

void ModCreateCommand(const fs::path& archive, const fs::path& modPath,
                      const std::optional<std::string>& from, const std::string& title, std::ostream& out,
                      ConsoleReporter& reporter) {
    // An empty path tells CreateMod that no unchanged copy was named.
    const ModManifest manifest =
        CreateMod(archive, from ? PathFromUtf8(*from) : fs::path{}, title, modPath, reporter);
    for (const ModEntry& e : manifest.entries) {
        out << EntryText(e, e.offset) << ": changed\n";
    }
    out << "Wrote " << DisplayName(modPath) << " (" << manifest.entries.size()
        << (manifest.entries.size() == 1 ? " entry)\n" : " entries)\n");
}

void ModApplyCommand(const fs::path& modPath, const fs::path& archive, bool dryRun, std::ostream& out,
                     ConsoleReporter& reporter) {
    const ModFile mod(modPath);
    const ModResult result = ApplyMod(mod, archive, dryRun, reporter);
    PrintSteps(result, dryRun ? "would be applied" : "applied", "already applied", out);
    if (result.updated) {
        out << "Updated " << DisplayName(archive) << '\n';
    } else if (!dryRun) {
        // A dry run gets no such line: that it updated nothing does not show that the archive
        // already holds the mod.
        out << "Nothing to apply: " << DisplayName(archive) << " already holds the mod \"" << mod.Label()
            << "\".\n";
    }
}

void ModRemoveCommand(const fs::path& modPath, const fs::path& archive, std::ostream& out,
                      ConsoleReporter& reporter) {
    const ModFile mod(modPath);
    const ModResult result = RemoveMod(mod, archive, reporter);
    const std::size_t refused = PrintSteps(result, "removed", "not applied", out);
    if (result.updated) {
        out << "Updated " << DisplayName(archive) << '\n';
    } else if (refused == 0) {
        out << "Nothing to remove: " << DisplayName(archive) << " does not hold the mod \"" << mod.Label()
            << "\".\n";
    }
    // Thrown last, so the entry lines and "Updated" are written first. With two entries removed
    // and one refused, the archive stays updated and the command still fails with "1 entry of the
    // mod".
    if (refused > 0) {
        throw Error(std::to_string(refused) + (refused == 1 ? " entry" : " entries") + " of the mod \"" +
                    mod.Label() + "\" could not be removed from " + DisplayName(archive) + ".");
    }
}

void ModShowCommand(const fs::path& modPath, bool json, std::ostream& out) {
    const ModFile mod(modPath);
    const ModManifest& m = mod.Manifest();
    if (json) {
        out << ManifestText(m); // the manifest itself, as mod.json holds it
        return;
    }
    out << "Mod \"" << mod.Label() << "\" for " << m.archive << ", " << m.entries.size()
        << (m.entries.size() == 1 ? " entry:\n" : " entries:\n");
    for (const ModEntry& e : m.entries) {
        out << "  " << EntryText(e, e.offset) << ": " << e.kind << ' ' << e.width << 'x' << e.height << ", "
            << e.levels << (e.levels == 1 ? " level, " : " levels, ") << e.size << " bytes, CRC "
            << CrcText(e.originalCrc) << " -> " << CrcText(e.crc) << '\n';
    }
}

} // namespace quornel::cli
