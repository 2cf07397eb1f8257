/*
 * Routes a picture file into one TEX entry and leaves the entry as it was when the import fails.
 * ImportEntry and ImportEntryLevels both go through Guarded, which turns away an unknown kind or
 * an overlapping entry, then runs the importer with an EntryGuard on the stream and a FailureWatch
 * around the reporter. For a single file, RunImporter chooses between the converting import and
 * the kind's own DDS or Targa import, by extension first and then, with convert set, by content. A
 * failure can come back as a reported error or as an exception, and both lead to PutBack.
 */
#include "import/ImportCommand.h"

#include "codecs/PictureProbe.h"
#include "common/AsciiCase.h"
#include "common/ByteIo.h"
#include "common/ConversionSupport.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Reporter.h"
#include "import/EntryGuard.h"
#include "import/ImportHistory.h"
#include "import/ImportPicture.h"
#include "import/Importers.h"
#include "tex/Payload.h"
#include "tex/TexFormat.h"

#include <algorithm>
#include <vector>

namespace quornel {

std::optional<ImportDialog> ImportDialogFor(TexKind kind) {
    switch (kind) {
    case TexKind::Dxt1:
    case TexKind::Dxt3:
        return ImportDialog{"Select DDS (" + KindName(kind) + ") to import...",
                            "Microsoft DirectDraw Surface (*.DDS)|*.DDS", true};
    case TexKind::Rgba:
    case TexKind::Paln:
        return ImportDialog{"Select TGA to import...", "Targa 32bpp with alpha channel (*.TGA)|*.TGA", false};
    case TexKind::Unknown:
        break;
    }
    return std::nullopt;
}

// Looks through the offset table for another entry starting inside this one's extent. The result
// is empty both when there is no overlap and when the entry cannot be walked, so an empty result
// does not prove the entry sound.
std::optional<std::string> OverlapRefusal(FileStream& tex, std::uint32_t entryOffset) {
    const std::uint64_t pos = tex.Position();
    std::optional<std::string> refusal;
    try {
        const EntryInfo entry = LocatePayload(tex, entryOffset);
        const EntryExtent extent = ImportExtent(tex, entryOffset);
        std::vector<std::uint8_t> table(kOffsetTableSize);
        tex.Seek(entry.tablePos);
        tex.ReadExact(table);
        ByteReader slots(table);
        for (std::size_t i = 0; i < kOffsetSlotCount; ++i) {
            const std::uint32_t other = slots.U32();
            // With entryOffset 100 and an extent of 50, a slot of 149 gives 49 < 50 and is
            // refused, while 150 is a neighbour starting right behind and passes. Testing other >
            // entryOffset first skips the entry's own slot and keeps the subtraction from
            // wrapping.
            if (other > entryOffset && other - std::uint64_t{entryOffset} < extent.size) {
                refusal = "The data of \"" + entry.name + "\" runs over the entry at offset " +
                          std::to_string(other) +
                          ": the TEX file is damaged, and the import would overwrite it.";
                break;
            }
        }
    } catch (const Error&) {
        // An entry that cannot be walked is refused by its importer, with that importer's text.
    }
    // Reached after a caught Error too, so the caller finds the stream where it left it.
    tex.Seek(pos);
    return refusal;
}

namespace {

// Whether the file goes to the converting import rather than the kind's own.
bool TakesPicturePath(FileStream& tex, TexKind kind, std::uint32_t entryOffset,
                      const std::filesystem::path& file, bool convert) {
    // From the name's last dot, so that ".png" alone (an entry without a name, exported) counts too.
    const std::string name = AsciiLower(DisplayName(file.filename()));
    // A name without a dot makes rfind return npos; min turns that into the name's length, so
    // substr gives an empty extension instead of throwing.
    const std::string ext = name.substr(std::min(name.rfind('.'), name.size()));
    if (ext == ".png" || ext == ".psd" || ext == ".bmp" || ext == ".jpg" || ext == ".jpeg") {
        return true;
    }
    const bool dxt = kind == TexKind::Dxt1 || kind == TexKind::Dxt3;
    // The other family's format needs converting whatever convert says, as the kind's own importer
    // reads only its own format.
    if ((dxt && ext == ".tga") || (!dxt && ext == ".dds")) {
        return true;
    }
    if (!convert) {
        return false;
    }
    // With convert set the content decides: a DDS that already fits the entry keeps to the direct
    // import, and any other file is converted.
    if (dxt) {
        return !DdsFitsEntry(tex, kind == TexKind::Dxt1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3, entryOffset,
                             file);
    }
    // A PALN entry's own import wants exactly its palette's count of colours; converting pads fewer.
    return !IsPlainTarga(file) || (kind == TexKind::Paln && !TargaFitsPaln(tex, entryOffset, file));
}

// ProbeRouted on the file's first bytes; nothing when it cannot be read (the reader says why).
std::optional<std::string> ProbeRoutedFile(const std::filesystem::path& file, PictureFormat reader) {
    try {
        FileStream in(file, FileStream::Mode::Read);
        std::vector<std::uint8_t> head(kProbeBytes);
        // A file shorter than kProbeBytes is cut to what was read, so the probe does not take the
        // zero filling for content.
        head.resize(in.Read(head));
        return ProbeRouted(head, file, reader);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Passes everything on, noting whether the import reported a failure.
class FailureWatch final : public Reporter {
public:
    explicit FailureWatch(Reporter& inner) : inner_(inner) {}
    void ShowStatus(const std::string& msg) override { inner_.ShowStatus(msg); }
    void ShowError(const std::string& msg) override {
        // An importer can report a failure and still return normally; this flag is then the one
        // sign Guarded has that the entry needs restoring.
        failed = true;
        inner_.ShowError(msg);
    }
    void SetProgressCaption(const std::string& format) override { inner_.SetProgressCaption(format); }
    void SetProgress(int percent) override { inner_.SetProgress(percent); }
    void ShowEntryCount(std::size_t count) override { inner_.ShowEntryCount(count); }

    bool failed = false;

private:
    Reporter& inner_;
};

bool RunImporter(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                 const std::filesystem::path& file, bool convert) {
    if (TakesPicturePath(tex, kind, entryOffset, file, convert)) {
        ImportPicture(tex, reporter, xbox, kind, entryOffset, file);
        return true;
    }
    // Sent here by its name alone: a file holding another format is told so, not read as Targa or DDS.
    const bool dxt = kind == TexKind::Dxt1 || kind == TexKind::Dxt3;
    if (const auto refusal = ProbeRoutedFile(file, dxt ? PictureFormat::Dds : PictureFormat::Targa)) {
        ReportFailure(reporter, *refusal);
        return true;
    }
    switch (kind) {
    case TexKind::Dxt1:
    case TexKind::Dxt3:
        ImportDdsToDxt(tex, reporter, kind == TexKind::Dxt1 ? DxtFormat::Dxt1 : DxtFormat::Dxt3, entryOffset,
                       file);
        return true;
    case TexKind::Rgba:
        ImportTgaToRgba(tex, reporter, xbox, entryOffset, file);
        return true;
    case TexKind::Paln:
        ImportTgaToPaln(tex, reporter, xbox, entryOffset, file);
        return true;
    case TexKind::Unknown:
        break;
    }
    return false;
}

} // namespace

namespace {

// Runs import with the entry's bytes kept, and written back where a reported or raised failure left them.
template <class Import>
bool Guarded(FileStream& tex, Reporter& reporter, TexKind kind, std::uint32_t entryOffset,
             const EntryCopy& before, Import&& import) {
    // False means that no importer exists for the kind; true means the request was handled, which
    // includes a reported failure.
    if (kind == TexKind::Unknown) {
        return false;
    }
    if (const auto refusal = OverlapRefusal(tex, entryOffset)) {
        ReportFailure(reporter, *refusal);
        return true;
    }
    std::optional<EntryGuard> guard;
    // An empty copy makes the guard collect the old bytes as writes replace them. A filled one is
    // used in place, not copied, and lives long enough because the caller holds it for the whole
    // call.
    if (before.bytes.empty()) {
        guard.emplace(tex, entryOffset);
    } else {
        guard.emplace(tex, entryOffset, before.pos, before.bytes);
    }
    FailureWatch watch(reporter);
    try {
        import(watch);
    } catch (...) {
        // Catches everything, not just Error, so that running out of memory also restores the
        // entry. If PutBack itself throws, its error replaces the first one, telling the user the
        // entry is left partly written.
        guard->PutBack();
        throw;
    }
    if (watch.failed) {
        guard->PutBack();
    }
    return true;
}

} // namespace

bool ImportEntry(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind, std::uint32_t entryOffset,
                 const std::filesystem::path& file, bool convert, const EntryCopy& before) {
    return Guarded(tex, reporter, kind, entryOffset, before,
                   [&](Reporter& watch) { RunImporter(tex, watch, xbox, kind, entryOffset, file, convert); });
}

bool ImportEntryLevels(FileStream& tex, Reporter& reporter, bool xbox, TexKind kind,
                       std::uint32_t entryOffset, std::span<const std::filesystem::path> files) {
    return Guarded(tex, reporter, kind, entryOffset, EntryCopy{},
                   [&](Reporter& watch) { ImportPictureLevels(tex, watch, xbox, kind, entryOffset, files); });
}

} // namespace quornel
