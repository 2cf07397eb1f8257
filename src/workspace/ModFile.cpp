/*
 * Turns a list of changed entries and their payload bytes into a ZIP file and reads such a file
 * back, checking it on the way. WriteModFile() stages the manifest text and the payloads in a
 * temporary folder and packs them; the ModFile constructor goes the other way, from the ZIP
 * directory over the manifest's CRC to ParseManifest() and on to the size of each payload member.
 * Payload bytes stay packed until ReadPayload() asks for them. The entry's offset ties the pieces
 * together: File() builds the member name from it, and writer, parser and reader all use that
 * name.
 */
#include "workspace/ModFile.h"

#include "archive/ZipMaster.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/TempFolder.h"
#include "tex/ByteSource.h"
#include "workspace/Container.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <set>

namespace fs = std::filesystem;

namespace quornel {

namespace {

constexpr char kEntryFolder[] = "entries/";
// Looked up by exact text, so "dxt1" in a manifest is refused.
const std::set<std::string> kKinds = {"RGBA", "DXT1", "DXT3", "PALN"};

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

// The value is compared as 64 bits before it is narrowed to T: 65536 for a 16-bit field is refused
// instead of becoming 0. Negative numbers and fractions fail is_number_unsigned().
template <typename T>
T Unsigned(const nlohmann::json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned() ||
        found->get<std::uint64_t>() > std::numeric_limits<T>::max()) {
        throw Error("The mod's manifest is damaged: " + where + " has no \"" + key +
                    "\" of a number from 0 to " + std::to_string(std::numeric_limits<T>::max()) + ".");
    }
    return static_cast<T>(found->get<std::uint64_t>());
}

// The optional flag forgives a missing key alone; a key that is there with a number or null is
// refused all the same.
std::string Text(const nlohmann::json& object, const char* key, const std::string& where,
                 bool optional = false) {
    const auto found = object.find(key);
    if (found == object.end() && optional) {
        return {};
    }
    if (found == object.end() || !found->is_string()) {
        throw Error("The mod's manifest is damaged: " + where + " has no text \"" + key + "\".");
    }
    return found->get<std::string>();
}

} // namespace

std::string ModEntry::File() const {
    return kEntryFolder + std::to_string(offset) + ".bin";
}

// zlib takes the length as uInt, so a longer span goes in pieces of at most 1 GiB, each continuing
// the CRC of the one before. An empty span skips the loop and gives 0.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        crc = crc32(crc, bytes.data(), piece);
        bytes = bytes.subspan(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

// The frame is joined by hand to get one entry per line, while title and archive pass through
// dump(), which adds the quotes and escapes. The ordered JSON type keeps an entry's keys in the
// order given here.
std::string ManifestText(const ModManifest& manifest) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const ModEntry& e : manifest.entries) {
        entries.push_back({{"name", e.name},
                           {"offset", e.offset},
                           {"kind", e.kind},
                           {"width", e.width},
                           {"height", e.height},
                           {"levels", e.levels},
                           {"size", e.size},
                           {"originalCrc", e.originalCrc},
                           {"crc", e.crc},
                           {"file", e.File()}});
    }
    std::string text = "{\n  \"format\": " + std::to_string(manifest.format) +
                       ",\n  \"title\": " + nlohmann::json(manifest.title).dump() +
                       ",\n  \"archive\": " + nlohmann::json(manifest.archive).dump() + ",\n  \"entries\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The comma goes in front of each entry but the first, so none trails behind the last.
        // Without entries the list closes on the same line as "[]".
        text += (i == 0 ? "\n    " : ",\n    ") + entries[i].dump();
    }
    return text + (entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

ModManifest ParseManifest(std::span<const std::uint8_t> text) {
    if (text.size() > kMaxManifestBytes) {
        throw Error("The mod's manifest is larger than " + std::to_string(kMaxManifestBytes >> 20) + " MiB.");
    }
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // test turns into an Error of this program.
    const nlohmann::json root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        throw Error("The mod's manifest is not a JSON object.");
    }
    ModManifest manifest;
    // The format is judged before the other fields, so that a manifest of another format is named
    // as such and not reported as damaged.
    const auto format = root.find("format");
    if (format == root.end() || !format->is_number_integer() || format->get<std::int64_t>() != kModFormat) {
        throw Error("The mod's manifest is of format " + (format == root.end() ? "(none)" : format->dump()) +
                    "; this Quornel reads format " + std::to_string(kModFormat) + ".");
    }
    manifest.title = Text(root, "title", "the manifest", true);
    manifest.archive = Text(root, "archive", "the manifest");
    const auto entries = root.find("entries");
    if (entries == root.end() || !entries->is_array()) {
        throw Error("The mod's manifest is damaged: it has no list \"entries\".");
    }
    if (entries->size() > kMaxModEntries) {
        throw Error("The mod's manifest names more than " + std::to_string(kMaxModEntries) + " entries.");
    }
    // Offsets must be unique because File() is derived from them: two entries at offset 4096 would
    // both claim "entries/4096.bin".
    std::set<std::uint32_t> offsets;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const nlohmann::json& item = (*entries)[i];
        const std::string where = "entry " + std::to_string(i + 1);
        if (!item.is_object()) {
            throw Error("The mod's manifest is damaged: " + where + " is not an object.");
        }
        ModEntry e;
        e.name = Text(item, "name", where);
        e.offset = Unsigned<std::uint32_t>(item, "offset", where);
        e.kind = Text(item, "kind", where);
        // Width and height are read through 16 bits although ModEntry keeps 32, so 65535 is the
        // highest value taken; size is held to 32 bits in the same way.
        e.width = Unsigned<std::uint16_t>(item, "width", where);
        e.height = Unsigned<std::uint16_t>(item, "height", where);
        e.levels = Unsigned<std::uint32_t>(item, "levels", where);
        e.size = Unsigned<std::uint32_t>(item, "size", where);
        e.originalCrc = Unsigned<std::uint32_t>(item, "originalCrc", where);
        e.crc = Unsigned<std::uint32_t>(item, "crc", where);
        if (e.name.empty()) {
            throw Error("The mod's manifest is damaged: " + where + " has an empty name.");
        }
        if (kKinds.count(e.kind) == 0) {
            throw Error("The mod's manifest is damaged: " + where + " is of kind " + Quote(e.kind) +
                        ", which Quornel does not import.");
        }
        const std::string file = Text(item, "file", where);
        if (file != e.File()) {
            throw Error("The mod's manifest names the file " + Quote(file) + " for " + where +
                        "; it must be " + Quote(e.File()) + ".");
        }
        if (!offsets.insert(e.offset).second) {
            throw Error("The mod's manifest names the offset " + std::to_string(e.offset) + " twice.");
        }
        manifest.entries.push_back(std::move(e));
    }
    return manifest;
}

// payloads needs at least as many elements as manifest.entries, since one index walks both. The
// stage folder mirrors the layout inside the ZIP and must live until WriteNewArchive() returns, as
// the names are relative to it.
void WriteModFile(const fs::path& target, const ModManifest& manifest,
                  std::span<const std::vector<std::uint8_t>> payloads) {
    TempFolder stage;
    std::vector<std::string> names = {kModManifestName};
    const std::string text = ManifestText(manifest);
    WriteWholeFile(stage.Path() / kModManifestName,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    fs::create_directories(stage.Path() / "entries");
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        names.push_back(manifest.entries[i].File());
        WriteWholeFile(stage.Path() / PathFromUtf8(names.back()), payloads[i]);
    }
    WriteNewArchive(target, stage.Path(), names, "the mod " + DisplayName(target));
}

ModFile::ModFile(const fs::path& path) : path_(path), zip_(std::make_unique<ZipMaster>()) {
    std::string lastError;
    // The handler writes to a local variable by reference, which is why it is taken off again
    // right after the file is opened. Bytes behind the ZIP's end are tolerated here and in the
    // test below.
    zip_->OnMessage = [&lastError](int code, const std::string& message) {
        if (code != kZipOk && code != kZipGarbageAtEnd) {
            lastError = message;
        }
    };
    if (!fs::is_regular_file(path)) {
        throw Error("File not found: " + DisplayName(path));
    }
    zip_->SetZipFileName(path);
    zip_->OnMessage = nullptr;
    if (zip_->ErrCode() != kZipOk && zip_->ErrCode() != kZipGarbageAtEnd) {
        throw Error("Not a mod: " + DisplayName(path) + " cannot be read as a ZIP file (" + lastError + ").");
    }
    // Names must be unique, since factsOf() returns the first match and would hide a second member
    // of that name. Afterwards the set serves as the list of members not yet accounted for.
    std::set<std::string> members;
    for (std::size_t i = 0; i < zip_->Count(); ++i) {
        if (!members.insert(zip_->EntryName(i)).second) {
            throw Error("Not a mod: " + DisplayName(path) + " holds " + Quote(zip_->EntryName(i)) +
                        " twice.");
        }
    }
    const auto factsOf = [&](const std::string& name) -> const EntryFacts* {
        for (std::size_t i = 0; i < zip_->Count(); ++i) {
            if (zip_->EntryName(i) == name) {
                return &zip_->Entry(i);
            }
        }
        return nullptr;
    };
    const EntryFacts* manifestFacts = factsOf(kModManifestName);
    if (!manifestFacts) {
        throw Error("Not a mod: " + DisplayName(path) + " holds no " + kModManifestName + ".");
    }
    // Tested on the directory's size before the buffer is allocated, so a huge claim costs no
    // memory.
    if (manifestFacts->size > kMaxManifestBytes) {
        throw Error("The mod's manifest is larger than " + std::to_string(kMaxManifestBytes >> 20) + " MiB.");
    }
    std::vector<std::uint8_t> text(static_cast<std::size_t>(manifestFacts->size));
    try {
        zip_->OpenEntry(kModManifestName)->ReadExactAt(0, text);
    } catch (const Error& error) {
        throw Error("The mod " + DisplayName(path) + " cannot be read: " + error.what());
    }
    if (Crc32(text) != manifestFacts->crc) {
        throw Error("The mod's manifest is damaged (its CRC does not match).");
    }
    manifest_ = ParseManifest(text);
    // Each member the manifest explains is struck off the set; whatever is left after the loop is
    // foreign to the mod.
    members.erase(kModManifestName);
    for (const ModEntry& e : manifest_.entries) {
        const EntryFacts* facts = factsOf(e.File());
        if (!facts) {
            throw Error("The mod lacks " + Quote(e.File()) + ", the payload of " + Quote(e.name) + ".");
        }
        if (facts->size != e.size) {
            throw Error("The mod's " + Quote(e.File()) + " holds " + std::to_string(facts->size) +
                        " bytes, but its manifest gives " + Quote(e.name) + " " + std::to_string(e.size) +
                        ".");
        }
        members.erase(e.File());
    }
    if (!members.empty()) {
        throw Error("The mod holds " + Quote(*members.begin()) + ", which its manifest does not name.");
    }
}

// Defined here because unique_ptr needs the complete ZipMaster to delete it, and the header merely
// declares that class.
ModFile::~ModFile() = default;

std::string ModFile::Label() const {
    return manifest_.title.empty() ? DisplayName(path_.stem()) : manifest_.title;
}

// An index past the list makes at() throw std::out_of_range, not Error. The size was matched with
// the ZIP directory on opening, but the content is first checked here, against the manifest's CRC.
std::vector<std::uint8_t> ModFile::ReadPayload(std::size_t i) const {
    const ModEntry& e = manifest_.entries.at(i);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e.size));
    try {
        zip_->OpenEntry(e.File())->ReadExactAt(0, bytes);
    } catch (const Error& error) {
        // The reader's text speaks of "the archive": here that is the mod, not the game's.
        throw Error("The mod " + Quote(Label()) + " cannot be read: " + error.what());
    }
    if (Crc32(bytes) != e.crc) {
        throw Error("The mod's payload of " + Quote(e.name) + " is not what its manifest says (CRC " +
                    std::to_string(Crc32(bytes)) + ", not " + std::to_string(e.crc) + ").");
    }
    return bytes;
}

} // namespace quornel
