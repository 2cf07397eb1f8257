// Mods as use cases: make one from an archive and its original, and apply or remove one on an archive. Every
// entry is checked before anything is written; the archive is then rewritten once, through the update that
// keeps its original as every change does.
#pragma once

#include "workspace/ModFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quornel {

class FileStream;
class Reporter;

// Compares the archive's TEX with that of original (an archive or a TEX file; empty: the archive's kept
// original) and writes a mod of the entries whose payload differs to out. Throws Error when the two do not
// hold the same entries in the same places, or when no entry differs (nothing is written then).
ModManifest CreateMod(const std::filesystem::path& archive, const std::filesystem::path& original,
                      const std::string& title, const std::filesystem::path& out, Reporter& reporter);

enum class ModState {
    Change,   // the entry holds the other side's bytes: it is (or would be) written
    AsWanted, // it holds already what the step leaves
    Refused,
};

struct ModStep {
    const ModEntry* entry = nullptr;
    ModState state = ModState::Refused;
    std::uint32_t offset = 0; // where the entry was found
    std::string reason;       // for Refused
};

struct ModResult {
    std::vector<ModStep> steps; // one per manifest entry, in its order
    bool updated = false;       // the archive was rewritten
};

// Applies the mod: an entry holding the original's payload takes the mod's, one holding the mod's is left.
// Throws Error naming every refused entry (another archive, a missing entry, another kind, size or levels,
// other bytes), with nothing changed. dryRun: the plan only.
ModResult ApplyMod(const ModFile& mod, const std::filesystem::path& archive, bool dryRun, Reporter& reporter);

// The same checks on a TEX file the caller holds open for archive (the window's), whose entries it writes in
// place: the archive is not rewritten. beforeWrite and afterWrite hear each changed entry's offset around its
// write, so that every entry can be undone on its own.
ModResult ApplyModToTex(const ModFile& mod, const std::filesystem::path& archive, FileStream& tex,
                        Reporter& reporter, const std::function<void(std::uint32_t)>& beforeWrite,
                        const std::function<void(std::uint32_t)>& afterWrite);

// Puts the kept original's payload back into every entry still holding the mod's; one that holds other
// bytes (another mod or import changed it since) is refused on its own, the others removed.
ModResult RemoveMod(const ModFile& mod, const std::filesystem::path& archive, Reporter& reporter);

// "1a2b3c4d".
std::string CrcText(std::uint32_t crc);

} // namespace quornel
