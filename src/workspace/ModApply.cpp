/*
 * Makes mods from the difference between an archive and its original, applies them and takes them
 * out again. An entry of a mod is found in a TEX file by FindTarget, and the CRC of its present
 * payload then decides whether it is to be changed, is already as wanted or is refused. Planning
 * comes before writing: steps, places and payload bytes are lists with the same index, and only
 * steps in state Change are written. ApplyMod and RemoveMod work on an extracted TEX file and put
 * it back into the archive at the end, whereas ApplyModToTex writes straight into a stream the
 * caller has open.
 */
#include "workspace/ModApply.h"

#include "common/AsciiCase.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "import/ImportHistory.h"
#include "tex/Catalogue.h"
#include "tex/Payload.h"
#include "workspace/Container.h"

#include <cstdio>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace quornel {

namespace {

// A byte range of the TEX file, counted from the start of the file and not of the entry.
struct Payload {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
};

// From just behind the name to the end of the last level or palette: what an import rewrites.
Payload PayloadOf(FileStream& tex, const CatalogueRow& row) {
    const EntryExtent extent = ImportExtent(tex, row.offset);
    const EntryInfo info = LocatePayload(tex, row.offset);
    // The end of the extent less the start of the payload: an extent from 1000 with 500 bytes and
    // a payload starting at 1040 gives 460 bytes.
    return {info.payloadPos, extent.begin + extent.size - info.payloadPos};
}

std::vector<std::uint8_t> ReadPayload(FileStream& tex, const Payload& payload) {
    tex.Seek(payload.pos);
    return tex.ReadExact(static_cast<std::size_t>(payload.size));
}

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

// Gives texts such as "DXT1 256x128, 9 levels" for the refusal messages.
std::string Shape(const std::string& kind, std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    return kind + " " + std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(levels) +
           (levels == 1 ? " level" : " levels");
}

// The entry the mod's entry names: by name, and by offset among several of that name; with the mod's kind,
// size and levels. Sets reason and returns nothing when there is none such.
std::optional<Payload> FindTarget(FileStream& tex, const Catalogue& catalogue, const ModEntry& e,
                                  std::uint32_t& offset, std::string& reason) {
    std::vector<const CatalogueRow*> named;
    for (const CatalogueRow& row : catalogue.rows) {
        if (row.name == e.name) {
            named.push_back(&row);
        }
    }
    // A name that occurs once is enough, even at another offset than the mod recorded. Only when
    // several entries share it must the offset decide: with two of that name at 4096 and 8192, a
    // mod entry for 6000 finds none.
    const CatalogueRow* row = named.size() == 1 ? named.front() : nullptr;
    for (const CatalogueRow* candidate : named) {
        if (named.size() > 1 && candidate->offset == e.offset) {
            row = candidate;
        }
    }
    if (!row) {
        reason = named.empty() ? "no entry carries this name"
                               : std::to_string(named.size()) + " entries carry this name, none at offset " +
                                     std::to_string(e.offset);
        return std::nullopt;
    }
    // Set before the checks that follow, so that a refusal too names the offset where the entry
    // really lies.
    offset = row->offset;
    if (row->type != e.kind || row->width != e.width || row->height != e.height ||
        row->mipCount != e.levels) {
        reason = "the entry is " + Shape(row->type, row->width, row->height, row->mipCount) + ", the mod's " +
                 Shape(e.kind, e.width, e.height, e.levels);
        return std::nullopt;
    }
    try {
        const Payload payload = PayloadOf(tex, *row);
        // The same shape can still go with another payload size. Replacing it in place is possible
        // only at equal length, since nothing behind the entry is moved.
        if (payload.size != e.size) {
            reason = "the entry's payload is " + std::to_string(payload.size) + " bytes, the mod's " +
                     std::to_string(e.size);
            return std::nullopt;
        }
        return payload;
    } catch (const Error& error) {
        // An entry whose payload cannot be located becomes a refusal of that entry, so the
        // remaining ones are still checked and reported.
        reason = error.what();
        return std::nullopt;
    }
}

std::string EntryText(const ModEntry& e, std::uint32_t offset) {
    return Quote(e.name) + " at offset " + std::to_string(offset);
}

// Compares the file name alone, ASCII letters in any case, so the archive may lie in any folder
// but must not have been renamed.
void CheckArchiveName(const ModFile& mod, const fs::path& archive) {
    if (!fs::is_regular_file(archive)) {
        throw Error("File not found: " + DisplayName(archive));
    }
    if (!LooksLikeArchive(archive)) {
        throw Error("Not a resource archive: " + DisplayName(archive) + " (mods change archives).");
    }
    const std::string name = DisplayName(archive.filename());
    if (AsciiLower(name) != AsciiLower(mod.Manifest().archive)) {
        throw Error("The mod " + Quote(mod.Label()) + " is for " + Quote(mod.Manifest().archive) + ", not " +
                    Quote(name) + ": nothing was changed.");
    }
}

// Writes each changed step's bytes; the steps' payloads were all read and checked before.
void WriteSteps(FileStream& tex, const std::vector<ModStep>& steps, const std::vector<Payload>& places,
                const std::vector<std::vector<std::uint8_t>>& bytes) {
    // The three lists must be equally long. Payloads are written over the old ones where they lie,
    // so the offset table stays as it is.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].state == ModState::Change) {
            tex.Seek(places[i].pos);
            tex.Write(bytes[i]);
        }
    }
    tex.Flush();
}

bool AnyChange(const std::vector<ModStep>& steps) {
    for (const ModStep& step : steps) {
        if (step.state == ModState::Change) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string CrcText(std::uint32_t crc) {
    // Eight digits and the NUL. Leading zeros are kept: 0x1a2b gives "00001a2b".
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

// Walks both catalogues side by side and records the entries whose payloads differ. The mod file
// is written only after the last comparison, so an Error from a mismatch leaves no file behind.
ModManifest CreateMod(const fs::path& archive, const fs::path& original, const std::string& title,
                      const fs::path& out, Reporter& reporter) {
    if (!fs::is_regular_file(archive)) {
        throw Error("File not found: " + DisplayName(archive));
    }
    if (!LooksLikeArchive(archive)) {
        throw Error("Not a resource archive: " + DisplayName(archive) + " (mods are made of archives).");
    }
    const fs::path from = original.empty() ? ResourceArchive::OriginalOf(archive) : original;
    // Only the kept original is tested here, for the hint about --from; a file the caller named is
    // checked by OpenOtherCopy.
    if (original.empty() && !fs::is_regular_file(from)) {
        throw Error("No original of " + DisplayName(archive) + " is kept (" + DisplayName(from) +
                    " is missing): name the unchanged archive with --from.");
    }
    const OpenedTex now = OpenTexOf(archive);
    const OpenedTex then = OpenOtherCopy(from, archive);
    FileStream nowTex(now.texPath, FileStream::Mode::Read);
    FileStream thenTex(then.texPath, FileStream::Mode::Read);
    const Catalogue nowRows = ReadCatalogue(nowTex, TypeFilters{}, reporter);
    const Catalogue thenRows = ReadCatalogue(thenTex, TypeFilters{}, reporter);
    const std::string unlike =
        DisplayName(archive) + " and " + DisplayName(from) + " do not hold the same entries";
    // Equal counts are needed before the loop, which uses one index for both lists.
    if (nowRows.rows.size() != thenRows.rows.size()) {
        throw Error(unlike + " (" + std::to_string(nowRows.rows.size()) + " and " +
                    std::to_string(thenRows.rows.size()) +
                    "): a mod is made of an archive and its own original.");
    }
    ModManifest manifest;
    manifest.title = title;
    manifest.archive = DisplayName(archive.filename());
    std::vector<std::vector<std::uint8_t>> payloads;
    for (std::size_t i = 0; i < nowRows.rows.size(); ++i) {
        const CatalogueRow& row = nowRows.rows[i];
        const CatalogueRow& old = thenRows.rows[i];
        // Rows are paired by position, so one that differs in offset, name, type or shape means
        // these are not two states of one archive. This is checked for entries of unknown kind
        // too, before they are passed over.
        if (row.offset != old.offset || row.name != old.name || row.type != old.type ||
            row.width != old.width || row.height != old.height || row.mipCount != old.mipCount) {
            throw Error(unlike + " (" + Quote(row.name) + " at offset " + row.OffsetText() +
                        "): a mod is made of an archive and its own original.");
        }
        if (row.kind == TexKind::Unknown) {
            continue; // never imported, so never changed by Quornel
        }
        const Payload place = PayloadOf(nowTex, row);
        const Payload oldPlace = PayloadOf(thenTex, old);
        // Both position and size must agree, since applying the mod later replaces the payload in
        // place.
        if (place.pos != oldPlace.pos || place.size != oldPlace.size) {
            throw Error(unlike + " (" + Quote(row.name) + " has another payload size).");
        }
        std::vector<std::uint8_t> bytes = ReadPayload(nowTex, place);
        const std::vector<std::uint8_t> oldBytes = ReadPayload(thenTex, oldPlace);
        if (bytes == oldBytes) {
            continue;
        }
        // The CRCs of the old and the new bytes are both recorded: by them PlanApply tells an
        // untouched entry from one that already holds the mod.
        manifest.entries.push_back(ModEntry{row.name, row.offset, row.type, row.width, row.height,
                                            row.mipCount, place.size, Crc32(oldBytes), Crc32(bytes)});
        // Kept in step with manifest.entries: the payload at an index belongs to the entry at that
        // index.
        payloads.push_back(std::move(bytes));
    }
    if (manifest.entries.empty()) {
        throw Error("No entry of " + DisplayName(archive) + " differs from " + DisplayName(from) +
                    ": no mod was written.");
    }
    WriteModFile(out, manifest, payloads);
    return manifest;
}

namespace {

// Checks every entry of the mod against tex: places[i] is where step i's payload lies. Throws Error naming
// every refused entry.
ModResult PlanApply(const ModFile& mod, const fs::path& archive, FileStream& tex, Reporter& reporter,
                    std::vector<Payload>& places) {
    const Catalogue catalogue = ReadCatalogue(tex, TypeFilters{}, reporter);
    ModResult result;
    std::string refusals;
    for (const ModEntry& e : mod.Manifest().entries) {
        // The step points at the mod's own entry, so the ModFile must outlive the result. It
        // starts as Refused, and only a matching CRC below changes that.
        ModStep step{&e, ModState::Refused, e.offset, {}};
        const std::optional<Payload> place = FindTarget(tex, catalogue, e, step.offset, step.reason);
        if (place) {
            const std::uint32_t crc = Crc32(ReadPayload(tex, *place));
            // The original bytes mean there is work to do, the mod's bytes that it was done
            // before, so applying a mod twice does no harm. Any other bytes are refused rather
            // than overwritten, as they belong to some other change.
            if (crc == e.originalCrc) {
                step.state = ModState::Change;
            } else if (crc == e.crc) {
                step.state = ModState::AsWanted;
            } else {
                step.reason = "the entry holds other bytes (CRC " + CrcText(crc) + ") than the original (" +
                              CrcText(e.originalCrc) + ") or the mod (" + CrcText(e.crc) + ")";
            }
        }
        if (step.state == ModState::Refused) {
            // Refusals are gathered instead of thrown at once, so that the one Error lists them
            // all.
            refusals += "\n  " + EntryText(e, step.offset) + ": " + step.reason;
        }
        // A refused step gets an empty range, to keep the indexes of places and steps equal.
        places.push_back(place.value_or(Payload{}));
        result.steps.push_back(std::move(step));
    }
    // All or nothing: with ten entries of which one is refused, the nine others are not written
    // either.
    if (!refusals.empty()) {
        throw Error("The mod " + Quote(mod.Label()) + " does not fit " + DisplayName(archive) +
                    ", nothing was changed:" + refusals);
    }
    return result;
}

// Every changed step's payload, read and checked before the first write.
std::vector<std::vector<std::uint8_t>> ChangedPayloads(const ModFile& mod, const ModResult& result) {
    // One slot per step; those of steps without a change stay empty and are not written.
    std::vector<std::vector<std::uint8_t>> bytes(result.steps.size());
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        if (result.steps[i].state == ModState::Change) {
            // The step's index is also the entry's index in the mod, because PlanApply adds one
            // step per entry in manifest order.
            bytes[i] = mod.ReadPayload(i);
        }
    }
    return bytes;
}

} // namespace

ModResult ApplyMod(const ModFile& mod, const fs::path& archive, bool dryRun, Reporter& reporter) {
    CheckArchiveName(mod, archive);
    // A dry run opens for reading only. CheckArchiveName has already made sure that this is an
    // archive, so opened.archive is set when it is used below.
    OpenedTex opened = OpenTexOf(archive, dryRun ? ArchiveUse::Read : ArchiveUse::Change);
    ModResult result;
    {
        FileStream tex(opened.texPath, dryRun ? FileStream::Mode::Read : FileStream::Mode::ReadWrite);
        std::vector<Payload> places;
        result = PlanApply(mod, archive, tex, reporter, places);
        // Without a change the archive is not packed again; updated then keeps its initial value.
        if (dryRun || !AnyChange(result.steps)) {
            return result;
        }
        // ChangedPayloads is an argument and so is finished before WriteSteps starts. Until
        // ReplaceTexFrom runs, only the extracted copy is altered, and a failure here leaves the
        // archive as it was.
        WriteSteps(tex, result.steps, places, ChangedPayloads(mod, result));
    }
    // Outside the block above, so that the stream is closed before the extracted file goes back
    // into the archive.
    opened.archive->ReplaceTexFrom(opened.temp->Path());
    result.updated = true;
    return result;
}

// For a caller that holds the TEX file open: it neither packs the archive nor sets updated; both
// are left to the caller. A refusal throws before the first callback.
ModResult ApplyModToTex(const ModFile& mod, const fs::path& archive, FileStream& tex, Reporter& reporter,
                        const std::function<void(std::uint32_t)>& beforeWrite,
                        const std::function<void(std::uint32_t)>& afterWrite) {
    CheckArchiveName(mod, archive);
    std::vector<Payload> places;
    ModResult result = PlanApply(mod, archive, tex, reporter, places);
    const std::vector<std::vector<std::uint8_t>> bytes = ChangedPayloads(mod, result);
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        if (result.steps[i].state == ModState::Change) {
            // The callbacks get the offset where the entry was found in tex, which for a name that
            // occurs once may differ from the one in the mod.
            beforeWrite(result.steps[i].offset);
            tex.Seek(places[i].pos);
            tex.Write(bytes[i]);
            // Flushed step by step, so that afterWrite runs when the entry's bytes have left the
            // stream's buffer. If a callback throws, the steps before it stay written.
            tex.Flush();
            afterWrite(result.steps[i].offset);
        }
    }
    return result;
}

// Puts back the payloads of the kept original, but only where the archive still holds the mod's
// bytes. Unlike PlanApply it goes on past refused entries: they come back in the result with their
// reasons while the others are restored.
ModResult RemoveMod(const ModFile& mod, const fs::path& archive, Reporter& reporter) {
    CheckArchiveName(mod, archive);
    const fs::path original = ResourceArchive::OriginalOf(archive);
    if (!fs::is_regular_file(original)) {
        throw Error("No original of " + DisplayName(archive) + " is kept (" + DisplayName(original) +
                    " is missing): the mod's entries cannot be put back.");
    }
    OpenedTex opened = OpenTexOf(archive, ArchiveUse::Change);
    const OpenedTex then = OpenOtherCopy(original, archive);
    ModResult result;
    {
        FileStream tex(opened.texPath, FileStream::Mode::ReadWrite);
        FileStream thenTex(then.texPath, FileStream::Mode::Read);
        const Catalogue catalogue = ReadCatalogue(tex, TypeFilters{}, reporter);
        const Catalogue thenCatalogue = ReadCatalogue(thenTex, TypeFilters{}, reporter);
        std::vector<Payload> places;
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const ModEntry& e : mod.Manifest().entries) {
            ModStep step{&e, ModState::Refused, e.offset, {}};
            std::uint32_t thenOffset = 0;
            std::string thenReason;
            const std::optional<Payload> place = FindTarget(tex, catalogue, e, step.offset, step.reason);
            // The same search in the original, with an offset and reason of its own, so that the
            // two outcomes can be told apart below.
            const std::optional<Payload> thenPlace =
                FindTarget(thenTex, thenCatalogue, e, thenOffset, thenReason);
            std::vector<std::uint8_t> before;
            // When place itself is missing, neither branch runs and the step keeps the reason the
            // first search gave.
            if (place && !thenPlace) {
                step.reason = "in the kept original " + DisplayName(original) + ", " + thenReason;
            } else if (place) {
                before = ReadPayload(thenTex, *thenPlace);
                const std::uint32_t crc = Crc32(ReadPayload(tex, *place));
                // The original must have the entry at the same offset and with the very bytes the
                // mod recorded as original; otherwise putting it back would bring in yet another
                // version.
                if (thenOffset != step.offset || Crc32(before) != e.originalCrc) {
                    step.reason = "the kept original " + DisplayName(original) +
                                  " does not hold the bytes the mod was made over";
                } else if (crc == e.crc) {
                    step.state = ModState::Change;
                } else if (crc == e.originalCrc) {
                    step.state = ModState::AsWanted;
                } else {
                    step.reason = "the entry holds neither the bytes of the mod " + Quote(mod.Label()) +
                                  " nor its original ones: another mod or import changed it since";
                }
            }
            places.push_back(place.value_or(Payload{}));
            // The original bytes are kept only for steps that will be written; the others get an
            // empty entry to hold the index.
            bytes.push_back(step.state == ModState::Change ? std::move(before) : std::vector<std::uint8_t>{});
            result.steps.push_back(std::move(step));
        }
        // Reached also when every step was refused; the archive is then left alone and the caller
        // learns why from the steps.
        if (!AnyChange(result.steps)) {
            return result;
        }
        WriteSteps(tex, result.steps, places, bytes);
    }
    // As in ApplyMod, both streams are closed by now, and only this call alters the archive
    // itself.
    opened.archive->ReplaceTexFrom(opened.temp->Path());
    result.updated = true;
    return result;
}

} // namespace quornel
