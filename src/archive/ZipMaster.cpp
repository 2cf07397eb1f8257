#include "archive/ZipMaster.h"
#include "archive/ArchiveNames.h"

#include "archive/ArchiveEnd.h"
#include "archive/ArchiveSource.h"
#include "archive/Deflate.h"
#include "archive/LibzipHandles.h"
#include "archive/PieceReader.h"
#include "archive/SegmentRecord.h"
#include "archive/SegmentedSource.h"
#include "common/AsciiCase.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/Percent.h"
#include "common/platform/Platform.h"
#include "tex/ByteSource.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace quornel {

namespace fs = std::filesystem;

struct ProvenPieces {
    std::string name;
    SegmentRecord record;
};

namespace {

// Extensions whose files are stored without compression: they are compressed already.
constexpr std::array<const char*, 17> kStoreOnlyExtensions = {"gif", "png", "z",   "zip",  "zoo", "arc",
                                                              "lzh", "arj", "taz", "tgz",  "lha", "rar",
                                                              "ace", "cab", "gz",  "gzip", "jar"};

constexpr int kCompressionLevel = kDeflateLevel; // what DeflateInPieces uses
// Entries up to this size are inflated in one piece by libdeflate; larger ones stream through libzip.
constexpr std::uint64_t kWholeEntryLimit = std::uint64_t{1} << 30;
// Deflate cannot expand data by more than about 1032:1; a larger claim is a damaged size field.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::size_t kWriteSlice = std::size_t{4} << 20;

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Quoted(const fs::path& path) {
    return Quoted(DisplayName(path));
}

std::string ZipErrorText(zip_error_t* error) {
    return zip_error_strerror(error);
}

// A reason from the system or libzip, ended as a sentence so that another sentence can follow.
std::string Sentence(std::string text) {
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return text;
}

int LibzipVersionNumber() {
    // "1.7.3" -> 107.
    const std::string text = zip_libzip_version();
    int major = 0;
    int minor = 0;
    std::size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        major = major * 10 + (text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            minor = minor * 10 + (text[i] - '0');
        }
    }
    return major * 100 + minor;
}

bool IsStoreOnly(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    const std::size_t sep = name.find_last_of("/\\");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) {
        return false;
    }
    const std::string ext = AsciiLower(name.substr(dot + 1));
    return std::find(kStoreOnlyExtensions.begin(), kStoreOnlyExtensions.end(), ext) !=
           kStoreOnlyExtensions.end();
}

std::time_t ModificationTime(const fs::path& path) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) {
        return std::time(nullptr);
    }
    return std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written)));
}

// Opens the archive through our own source. Throws Error naming the archive.
ZipHandle OpenArchive(ArchiveSource& source, const fs::path& path, int flags) {
    ZipErrorScope error;
    SourceHandle src(source.Create(error.get()));
    ZipHandle za(src ? zip_open_from_source(src.get(), flags, error.get()) : nullptr);
    if (!za) {
        const std::string reason =
            source.LastError().empty() ? ZipErrorText(error.get()) : source.LastError();
        throw Error("Cannot open the archive " + Quoted(path) + ". " + Sentence(reason));
    }
    src.release(); // the archive owns it now
    return za;
}

std::optional<zip_uint64_t> FindEntry(zip_t* za, const std::string& name) {
    // Compared one by one: zip_name_locate can miss a name that libzip converted from CP437.
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* stored = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        if (stored && name == stored) {
            return static_cast<zip_uint64_t>(i);
        }
    }
    return std::nullopt;
}

bool IsSymbolicLinkEntry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) {
        return false;
    }
    constexpr zip_uint32_t kTypeMask = 0170000;
    constexpr zip_uint32_t kSymbolicLink = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeMask) == kSymbolicLink;
}

// Every entry's facts in directory order; Error when libzip cannot name one.
std::vector<EntryFacts> ReadEntryFacts(zip_t* za) {
    std::vector<EntryFacts> entries;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(za, index, 0);
        if (!name) {
            throw Error(zip_strerror(za));
        }
        EntryFacts entry;
        entry.name = name;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, index, 0, &st) == 0) {
            entry.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
            entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        }
        entry.symlink = IsSymbolicLinkEntry(za, index);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Makes every folder between base and target, replacing a symbolic link inside base by a real folder so
// that nothing is ever written through it.
void MakeFolders(const fs::path& base, const fs::path& relativeFolder) {
    std::error_code ec;
    if (!fs::exists(base, ec)) {
        fs::create_directories(base, ec);
        if (ec) {
            throw Error("Cannot create folder " + Quoted(base) + ". " + ec.message());
        }
    }
    fs::path current = base;
    for (const fs::path& part : relativeFolder) {
        if (part.empty() || part == ".") {
            continue;
        }
        current /= part;
        const fs::file_status st = fs::symlink_status(current, ec);
        if (fs::is_symlink(st)) {
            fs::remove(current, ec);
        } else if (fs::is_directory(st)) {
            continue;
        } else if (fs::exists(st)) {
            throw Error("Cannot create folder " + Quoted(current) + ": a file of that name is in the way.");
        }
        fs::create_directory(current, ec);
        if (ec) {
            throw Error("Cannot create folder " + Quoted(current) + ". " + ec.message());
        }
    }
}

// The entry's facts once it is known to be one we can read: a file, not encrypted, of a supported
// method, and of an expansion within the bounds. Throws Error naming the entry otherwise.
zip_stat_t ReadableEntryStat(zip_t* za, zip_uint64_t index, const std::string& name) {
    if (IsSymbolicLinkEntry(za, index)) {
        throw Error("The entry " + Quoted(name) + " is a symbolic link: it is not extracted.");
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(za, index, 0, &stat) != 0) {
        throw Error("Cannot read the entry " + Quoted(name) + ". " + Sentence(zip_strerror(za)));
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        throw Error("The entry " + Quoted(name) + " is encrypted, which is not supported.");
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0)) {
        throw Error("The entry " + Quoted(name) + " uses an unsupported compression method (" +
                    std::to_string(stat.comp_method) + ").");
    }
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE)) {
        throw Error("Cannot read the entry " + Quoted(name) + ".");
    }
    // A few KiB that claim gigabytes are a damaged or hostile archive, not a texture container.
    const std::string refused =
        "The entry " + Quoted(name) + " would expand to " + std::to_string(stat.size) + " bytes";
    if (stat.size > kMaxEntrySize) {
        throw Error(refused + ", more than the " + std::to_string(kMaxEntrySize >> 30) +
                    " GiB a TEX file can hold: it is not read.");
    }
    if (stat.size > kRatioCheckedFrom && stat.size > stat.comp_size * kMaxExpansionRatio) {
        throw Error(refused + " from " + std::to_string(stat.comp_size) + ", more than " +
                    std::to_string(kMaxExpansionRatio) + " times its stored size: it is not read.");
    }
    return stat;
}

// Refuses a batch that cannot fit in the free space of the folder it goes to (or of the nearest folder
// above it that exists), before the first byte is written.
void CheckFreeSpace(const fs::path& folder, std::uint64_t bytes) {
    std::error_code ec;
    fs::path existing = fs::absolute(folder, ec);
    while (!existing.empty() && !fs::exists(existing, ec) && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    const fs::space_info space = fs::space(existing, ec);
    if (ec || space.available == static_cast<std::uintmax_t>(-1)) {
        return; // unknown: the writes report a full disk themselves
    }
    if (bytes > space.available) {
        throw Error("Not enough free space in the folder " + Quoted(folder) + ": " + std::to_string(bytes) +
                    " bytes are needed and " + std::to_string(space.available) +
                    " are free. Nothing was extracted.");
    }
}

// An entry inflated forward through libzip, keeping only the ranges asked for: a catalogue needs the
// header, the offset table and each entry header, never the pixels between them.
class InflatingEntry final : public ByteSource {
public:
    InflatingEntry(const fs::path& archive, const std::string& name) : source_(archive, false), name_(name) {
        za_ = OpenArchive(source_, archive, ZIP_RDONLY);
        const auto index = FindEntry(za_.get(), name);
        if (!index) {
            throw Error(Quoted(name) + " is not in the archive " + Quoted(archive) + ".");
        }
        index_ = *index;
        const zip_stat_t stat = ReadableEntryStat(za_.get(), index_, name);
        size_ = stat.size;
        // Deflated data is inflated here by zlib from the raw stream: the CRC libzip would compute over
        // every byte is never compared, since the stream is not read to its end.
        raw_ = stat.comp_method == ZIP_CM_DEFLATE;
        block_.resize(kInflateBlock);
        if (raw_) {
            packed_.resize(kInflateBlock);
            if (inflateInit2(&z_, -15) != Z_OK) {
                throw Error("Out of memory.");
            }
            zInit_ = true;
        }
        // A throwing constructor runs no destructor: the inflater is given back here.
        try {
            Restart();
        } catch (...) {
            if (zInit_) {
                inflateEnd(&z_);
            }
            throw;
        }
    }

    ~InflatingEntry() override {
        if (zInit_) {
            inflateEnd(&z_);
        }
    }
    InflatingEntry(const InflatingEntry&) = delete;
    InflatingEntry& operator=(const InflatingEntry&) = delete;

    std::uint64_t Size() const override { return size_; }

    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset >= size_ || buffer.empty()) {
            return 0;
        }
        const std::uint64_t length = std::min<std::uint64_t>(buffer.size(), size_ - offset);
        const Chunk& chunk = Fill(offset, length);
        std::memcpy(buffer.data(), chunk.bytes.data() + (offset - chunk.offset),
                    static_cast<std::size_t>(length));
        return static_cast<std::size_t>(length);
    }

    void ReadExactAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (ReadAt(offset, buffer) != buffer.size()) {
            throw Damaged();
        }
    }

    void WillRead(const std::vector<ByteRange>& ranges) override {
        for (const ByteRange& range : ranges) {
            if (range.offset < size_ && range.length > 0 && !Covering(range.offset, range.length)) {
                Want(range.offset, std::min(range.length, size_ - range.offset));
            }
        }
    }

private:
    static constexpr std::size_t kInflateBlock = std::size_t{256} << 10;

    struct Chunk {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
        std::size_t filled = 0; // bytes from offset on, filled in order as the stream passes them
        bool Complete() const { return filled == bytes.size(); }
    };

    Error Damaged() const {
        return Error("Cannot read the entry " + Quoted(name_) + ": the archive is damaged.");
    }

    const Chunk* Covering(std::uint64_t offset, std::uint64_t length) const {
        for (const Chunk& chunk : chunks_) {
            if (chunk.offset <= offset && offset + length <= chunk.offset + chunk.bytes.size()) {
                return &chunk;
            }
        }
        return nullptr;
    }

    std::size_t Want(std::uint64_t offset, std::uint64_t length) {
        Chunk chunk;
        chunk.offset = offset;
        chunk.bytes.resize(static_cast<std::size_t>(length));
        chunks_.push_back(std::move(chunk));
        return chunks_.size() - 1;
    }

    // Inflates until the chunk holding the range is complete, from the start again if the stream is past it.
    const Chunk& Fill(std::uint64_t offset, std::uint64_t length) {
        std::size_t at = chunks_.size();
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            const Chunk& chunk = chunks_[i];
            if (chunk.offset <= offset && offset + length <= chunk.offset + chunk.bytes.size()) {
                at = i;
                if (chunk.Complete()) {
                    return chunk;
                }
            }
        }
        if (at == chunks_.size()) {
            at = Want(offset, length);
        }
        while (!chunks_[at].Complete()) {
            if (chunks_[at].offset + chunks_[at].filled < pos_) {
                Restart();
            }
            InflateBlock();
        }
        return chunks_[at];
    }

    void Restart() {
        zf_.reset(zip_fopen_index(za_.get(), index_, raw_ ? ZIP_FL_COMPRESSED : 0));
        if (raw_) {
            inflateReset(&z_);
            z_.avail_in = 0;
            streamEnded_ = false;
        }
        if (!zf_) {
            throw Error("Cannot read the entry " + Quoted(name_) + ". " + Sentence(zip_strerror(za_.get())));
        }
        pos_ = 0;
    }

    // The next inflated bytes into block_: their count, 0 at the end of the stream.
    std::uint64_t NextBytes() {
        if (!raw_) {
            const zip_int64_t n = zip_fread(zf_.get(), block_.data(), block_.size());
            if (n < 0) {
                throw Error("Cannot read the entry " + Quoted(name_) + ". " +
                            Sentence(zip_file_strerror(zf_.get())));
            }
            return static_cast<std::uint64_t>(n);
        }
        z_.next_out = block_.data();
        z_.avail_out = static_cast<uInt>(block_.size());
        while (z_.avail_out > 0 && !streamEnded_) {
            if (z_.avail_in == 0) {
                const zip_int64_t n = zip_fread(zf_.get(), packed_.data(), packed_.size());
                if (n < 0) {
                    throw Error("Cannot read the entry " + Quoted(name_) + ". " +
                                Sentence(zip_file_strerror(zf_.get())));
                }
                if (n == 0) {
                    break;
                }
                z_.next_in = packed_.data();
                z_.avail_in = static_cast<uInt>(n);
            }
            const int result = inflate(&z_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                streamEnded_ = true;
            } else if (result != Z_OK) {
                throw Error("Cannot read the entry " + Quoted(name_) + ": its compressed data is damaged.");
            }
        }
        return block_.size() - z_.avail_out;
    }

    void InflateBlock() {
        const std::uint64_t got = NextBytes();
        // The entry may be neither shorter nor longer than its declared size.
        if (got == 0 || pos_ + got > size_) {
            throw Damaged();
        }
        const std::uint64_t end = pos_ + got;
        for (Chunk& chunk : chunks_) {
            const std::uint64_t next = chunk.offset + chunk.filled;
            if (chunk.Complete() || next < pos_ || next >= end) {
                continue;
            }
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk.bytes.size() - chunk.filled, end - next));
            std::memcpy(chunk.bytes.data() + chunk.filled, block_.data() + (next - pos_), count);
            chunk.filled += count;
        }
        pos_ = end;
    }

    // Declared before the archive handle: libzip uses it until the handle is gone.
    ArchiveSource source_;
    ZipHandle za_;
    EntryHandle zf_;
    std::string name_;
    zip_uint64_t index_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0; // how far the stream has been inflated
    std::vector<std::uint8_t> block_;
    std::vector<Chunk> chunks_;
    bool raw_ = false; // deflated: inflated by zlib here
    z_stream z_{};
    bool zInit_ = false;
    bool streamEnded_ = false;
    std::vector<std::uint8_t> packed_;
};

struct ExtractItem {
    std::string name;
    zip_uint64_t index = 0;
    fs::path target;
    bool folder = false;
    zip_stat_t stat{};
};

// The compressed bytes of one entry read forward from an archive, as they are stored.
class RawEntryReader {
public:
    RawEntryReader(const fs::path& archive, zip_uint64_t index) : source_(archive, false) {
        za_ = OpenArchive(source_, archive, ZIP_RDONLY);
        zf_.reset(zip_fopen_index(za_.get(), index, ZIP_FL_COMPRESSED));
        if (!zf_) {
            throw Error("Cannot read the archive " + Quoted(archive) + ". " +
                        Sentence(zip_strerror(za_.get())));
        }
    }

    // Throws Error when the bytes are not there or lie behind the ones already read.
    void Read(std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset < pos_) {
            throw Error("Internal error: the entry is read backwards.");
        }
        while (pos_ < offset) {
            skip_.resize(64 * 1024);
            Fill(std::span<std::uint8_t>(skip_).first(
                static_cast<std::size_t>(std::min<std::uint64_t>(skip_.size(), offset - pos_))));
        }
        Fill(out);
    }

private:
    void Fill(std::span<std::uint8_t> out) {
        std::size_t got = 0;
        while (got < out.size()) {
            const zip_int64_t n = zip_fread(zf_.get(), out.data() + got, out.size() - got);
            if (n <= 0) {
                throw Error("The archive's entry ends before its record says.");
            }
            got += static_cast<std::size_t>(n);
        }
        pos_ += got;
    }

    // Declared before the archive handle: libzip uses it until the handle is gone.
    ArchiveSource source_;
    ZipHandle za_;
    EntryHandle zf_;
    std::uint64_t pos_ = 0;
    std::vector<std::uint8_t> skip_;
};

// Runs check(k) for k in [0, count) on up to count threads, the caller's included.
void OnThreads(std::size_t count, const std::function<void(std::size_t)>& check) {
    std::vector<std::jthread> helpers;
    std::size_t k = 1;
    try {
        for (; k < count; ++k) {
            helpers.emplace_back(check, k);
        }
    } catch (const std::system_error&) {
        // No more threads to be had: the caller checks the rest.
    }
    if (count > 0) {
        check(0);
    }
    for (; k < count; ++k) {
        check(k);
    }
}

struct Reused {
    std::size_t segment;
    std::uint64_t offset;
};

// Whether the old entry's compressed bytes of every piece in reused are what the record says: their CRC-32,
// and each piece inflated on its own (a batch at once, one per thread) must refer to nothing before it, give
// its length of bytes of the recorded CRC-32 and end on a byte boundary where the record says. A lying CRC
// inside a run of copied pieces would otherwise carry old bytes into the new entry under the new file's CRC.
// Pieces that fail only because the record cuts between them elsewhere are inflated together, when the
// pieces on both sides passed: inside a run the old bytes follow each other as they were.
bool VerifyReuse(const SegmentRecord& old, const std::vector<Reused>& reused, const std::vector<bool>& copied,
                 const fs::path& archive, zip_uint64_t index) {
    // Each thread holds about four pieces (two read, its copy of one, what one inflates to): at most 16 MiB
    // in all, so that a 2 GiB TEX file of 512 KiB pieces on many cores stays small.
    constexpr std::uint64_t kVerifyBudget = std::uint64_t{16} << 20;
    const std::size_t threads = std::min<std::size_t>(
        WorkerThreads(reused.size()),
        std::max<std::uint64_t>(2, kVerifyBudget / (4 * std::uint64_t{old.segmentSize})));
    // Two pieces a thread per batch: the reading of a batch is short beside its inflating.
    const std::size_t perBatch = 2 * threads;
    std::vector<PieceCheck> checks(threads);
    std::vector<std::vector<std::uint8_t>> batch(perBatch);
    std::vector<std::size_t> batchSegment(perBatch);
    std::vector<char> good(old.segments.size(), 0);
    std::size_t filled = 0;
    const auto checkBatch = [&] {
        const std::size_t used = std::min(threads, filled);
        OnThreads(used, [&](std::size_t k) {
            for (std::size_t at = k; at < filled; at += used) {
                const std::size_t i = batchSegment[at];
                try {
                    good[i] = checks[k].IsPiece(batch[at], i + 1 == old.segments.size(), old.Length(i),
                                                old.segments[i].crc);
                } catch (...) {
                    good[i] = 0; // out of memory: not copied
                }
            }
        });
        filled = 0;
    };
    {
        RawEntryReader reader(archive, index);
        for (const Reused& r : reused) {
            const SegmentFacts& facts = old.segments[r.segment];
            std::vector<std::uint8_t>& bytes = batch[filled];
            bytes.resize(facts.compLength);
            try {
                reader.Read(r.offset, bytes);
            } catch (const Error&) {
                return false;
            }
            if (libdeflate_crc32(0, bytes.data(), bytes.size()) != facts.compCrc) {
                return false;
            }
            batchSegment[filled++] = r.segment;
            if (filled == perBatch) {
                checkBatch();
            }
        }
        if (filled > 0) {
            checkBatch();
        }
    }
    batch = {};
    // Runs of copied pieces that failed alone, each between two that passed (or the stream's ends).
    constexpr std::size_t kMaxJoined = 8;
    for (std::size_t i = 0; i < old.segments.size(); ++i) {
        if (!copied[i] || good[i]) {
            continue;
        }
        std::size_t end = i;
        while (end < old.segments.size() && copied[end] && !good[end]) {
            ++end;
        }
        const bool boundedBefore = i == 0 || (copied[i - 1] && good[i - 1]);
        const bool boundedAfter = end == old.segments.size() || (copied[end] && good[end]);
        if (!boundedBefore || !boundedAfter || end - i > kMaxJoined) {
            return false;
        }
        std::uint64_t from = 0;
        for (std::size_t j = 0; j < i; ++j) {
            from += old.segments[j].compLength;
        }
        std::uint64_t compLength = 0;
        std::uint32_t length = 0;
        std::uint32_t crc = 0;
        for (std::size_t j = i; j < end; ++j) {
            compLength += old.segments[j].compLength;
            crc = j == i ? old.segments[j].crc : CombineCrc(crc, old.segments[j].crc, old.Length(j));
            length += old.Length(j);
        }
        std::vector<std::uint8_t> joined(static_cast<std::size_t>(compLength));
        try {
            RawEntryReader(archive, index).Read(from, joined);
            if (!checks[0].IsPiece(joined, end == old.segments.size(), length, crc)) {
                return false;
            }
        } catch (const Error&) {
            return false;
        }
        i = end;
    }
    return true;
}

// Marks in source the segments whose compressed bytes can be copied from the old entry: same place, same
// length, same CRC, same role (the last segment alone has the final block). A record vouches for nothing it
// says: the copied pieces are verified (VerifyReuse) on threads of their own while the new archive is
// written, and the stream waits for the verdict before its end; any disagreement fails it with ReuseRefused,
// and the update is made again with the whole entry compressed.
// With proven, every piece of old was inflated on its own from these very bytes and held to the record
// already (the caller vouches the archive is unchanged since): nothing is inflated again. Returns how many
// copied pieces are inflated to check them.
std::size_t PlanReuse(SegmentedSource& source, const SegmentRecord& old, const SegmentRecord& now,
                      const fs::path& archive, zip_uint64_t index, bool proven) {
    if (old.segmentSize != now.segmentSize) {
        return 0;
    }
    std::vector<Reused> reused;
    std::vector<bool> copied(old.segments.size(), false);
    std::uint64_t offset = 0;
    const std::size_t common = std::min(old.segments.size(), now.segments.size());
    for (std::size_t i = 0; i < common; ++i) {
        const bool sameRole = (i + 1 == old.segments.size()) == (i + 1 == now.segments.size());
        if (sameRole && old.Length(i) == now.Length(i) && old.segments[i].crc == now.segments[i].crc) {
            reused.push_back({i, offset});
            copied[i] = true;
        }
        offset += old.segments[i].compLength;
    }
    if (reused.empty()) {
        return 0;
    }
    for (const Reused& r : reused) {
        source.Reuse(r.segment, r.offset, old.segments[r.segment]);
    }
    if (proven) {
        return 0;
    }
    const auto verify = [old, reused, copied, archive, index] {
        try {
            return VerifyReuse(old, reused, copied, archive, index);
        } catch (...) {
            return false; // out of memory or threads: nothing is copied
        }
    };
    std::shared_future<bool> verdict;
    try {
        verdict = std::async(std::launch::async, verify).share();
    } catch (const std::system_error&) {
        std::promise<bool> answered;
        answered.set_value(verify());
        verdict = answered.get_future().share();
    }
    source.SetReuseCheck([verdict] { return verdict.get(); });
    return reused.size();
}

bool SameRecord(const SegmentRecord& a, const SegmentRecord& b) {
    return a.segmentSize == b.segmentSize && a.entry.size == b.entry.size &&
           a.entry.compSize == b.entry.compSize && a.entry.crc == b.entry.crc &&
           std::equal(a.segments.begin(), a.segments.end(), b.segments.begin(), b.segments.end(),
                      [](const SegmentFacts& x, const SegmentFacts& y) {
                          return x.compLength == y.compLength && x.crc == y.crc && x.compCrc == y.compCrc;
                      });
}

// Inflates every piece of packed (the entry's compressed bytes) on its own into data, several at once:
// whether each is what the record says (compressed CRC, length, CRC, ends where it says on a byte
// boundary, refers to nothing before it). The record's pieces combine to the entry's CRC, so data then
// has it too.
bool InflateProvingPieces(const SegmentRecord& record, std::span<const std::uint8_t> packed,
                          std::span<std::uint8_t> data) {
    const std::size_t count = record.segments.size();
    std::vector<std::uint64_t> compOffsets(count);
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        compOffsets[i] = at;
        at += record.segments[i].compLength;
    }
    if (at != packed.size() || record.entry.size != data.size()) {
        return false;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> good{true};
    OnThreads(WorkerThreads(count), [&](std::size_t) {
        std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
        if (!inflater) {
            good = false;
            return;
        }
        for (std::size_t i = next++; i < count && good; i = next++) {
            const SegmentFacts& facts = record.segments[i];
            const auto piece = packed.subspan(static_cast<std::size_t>(compOffsets[i]), facts.compLength);
            if (libdeflate_crc32(0, piece.data(), piece.size()) != facts.compCrc ||
                !InflatePiece(inflater.get(), piece, i + 1 == count, facts.crc,
                              data.subspan(static_cast<std::size_t>(record.Offset(i)), record.Length(i)))) {
                good = false;
            }
        }
    });
    return good;
}

struct AddItem {
    std::string name;
    fs::path file;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> data;     // empty when streamed
    std::vector<std::uint8_t> deflated; // empty when stored or streamed
    std::uint32_t crc = 0;
    std::time_t mtime = 0;
    std::unique_ptr<DeflatedSource> source;
    // Data of more than one piece streams into the archive, with a record.
    std::unique_ptr<SegmentedSource> stream;
    std::unique_ptr<RawEntryReader> old;
};

} // namespace

class ZipMaster::BusyGuard {
public:
    explicit BusyGuard(ZipMaster& zip) : zip_(zip) { zip_.busy_ = true; }
    ~BusyGuard() { zip_.busy_ = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    ZipMaster& zip_;
};

// The running total of a batch, raising the total-progress event whenever the percentage changes.
struct ZipMaster::Batch {
    Batch(ZipMaster& owner, std::uint64_t total, std::uint64_t steps)
        : zip(owner), totalSize(total), units(steps) {}

    ZipMaster& zip;
    std::uint64_t totalSize;
    std::uint64_t units;
    std::uint64_t done = 0;
    int lastPercent = -1;
    std::exception_ptr failure; // an exception thrown by a handler inside a libzip callback

    void Advance(std::uint64_t to) {
        done = std::min(to, units);
        const int percent = PercentOf(done, units);
        if (percent != lastPercent) {
            lastPercent = percent;
            zip.TotalProgress(totalSize, percent);
        }
    }
};

ZipMaster::ZipMaster() {
    // libzip converts each entry's time while reading a directory: without this, glibc looks at
    // /etc/localtime again for every entry.
    static std::once_flag zone;
    std::call_once(zone, platform::KeepLocalTimeZone);
}
ZipMaster::~ZipMaster() = default;

bool ZipMaster::LoadZipLibrary() {
    zipLoaded_ = true;
    return true;
}

bool ZipMaster::LoadUnzipLibrary() {
    unzipLoaded_ = true;
    return true;
}

void ZipMaster::UnloadZipLibrary() {
    zipLoaded_ = false;
}

void ZipMaster::UnloadUnzipLibrary() {
    unzipLoaded_ = false;
}

int ZipMaster::ZipLibraryVersion() const {
    return zipLoaded_ ? LibzipVersionNumber() : 0;
}

int ZipMaster::UnzipLibraryVersion() const {
    return unzipLoaded_ ? LibzipVersionNumber() : 0;
}

std::string ZipMaster::Version() const {
    return zip_libzip_version();
}

void ZipMaster::Message(int code, const std::string& text) {
    if (OnMessage) {
        OnMessage(code, text);
    }
}

void ZipMaster::Progress(ProgressType type, const std::string& name, std::uint64_t size) {
    if (OnProgress) {
        OnProgress(type, name, size);
    }
    if (OnProcessEvents) {
        OnProcessEvents();
    }
}

void ZipMaster::TotalProgress(std::uint64_t total, int percent) {
    if (OnTotalProgress) {
        OnTotalProgress(total, percent);
    }
    if (OnProcessEvents) {
        OnProcessEvents();
    }
}

void ZipMaster::SetZipFileName(const fs::path& path) {
    if (busy_) {
        errCode_ = kZipBusy;
        errMessage_ = "The ZIP component is busy.";
        Message(errCode_, errMessage_);
        return;
    }
    BusyGuard guard(*this);
    zipFileName_ = path;
    ReadDirectory(true);
}

void ZipMaster::ReadDirectory(bool report) {
    haveDirectory_ = false;
    entries_.clear();
    errCode_ = kZipOk;
    errMessage_.clear();
    const auto fail = [&](int code, const std::string& text) {
        entries_.clear();
        errCode_ = code;
        errMessage_ = text;
        if (report) {
            Message(code, text);
        }
    };
    if (zipFileName_.empty()) {
        fail(kZipNoFileName, "No archive file name was given.");
        return;
    }

    std::optional<std::uint64_t> end;
    std::uint64_t size = 0;
    bool commentHoldsRecord = false;
    try {
        FileStream file(zipFileName_, FileStream::Mode::Read);
        size = file.Size();
        end = FindArchiveEnd(file, &commentHoldsRecord);
    } catch (const Error& e) {
        fail(kZipCannotRead, e.what());
        return;
    }
    if (!end) {
        fail(kZipLibzipBase + ZIP_ER_NOZIP,
             "Cannot read the archive " + Quoted(zipFileName_) + ". Not a zip archive.");
        return;
    }
    // Info-ZIP and Python take the file's last end record for the archive's: they would see other
    // entries, and every rewrite keeps the comment.
    if (commentHoldsRecord) {
        fail(kZipLibzipBase + ZIP_ER_INCONS,
             "Cannot read the archive " + Quoted(zipFileName_) +
                 ". Its comment holds the end of another directory, which some ZIP programs read instead of "
                 "its own: they would see other entries.");
        return;
    }

    std::vector<EntryFacts> names;
    try {
        ArchiveSource source(zipFileName_, false);
        ZipErrorScope error;
        SourceHandle src(source.Create(error.get()));
        ZipHandle za(src ? zip_open_from_source(src.get(), ZIP_RDONLY, error.get()) : nullptr);
        if (!za) {
            const int code = kZipLibzipBase + zip_error_code_zip(error.get());
            const std::string reason =
                source.LastError().empty() ? ZipErrorText(error.get()) : source.LastError();
            fail(code, "Cannot read the archive " + Quoted(zipFileName_) + ". " + Sentence(reason));
            return;
        }
        src.release();
        try {
            names = ReadEntryFacts(za.get());
        } catch (const Error&) {
            fail(kZipLibzipBase + zip_error_code_zip(zip_get_error(za.get())),
                 "Cannot read the archive " + Quoted(zipFileName_) + ". " + Sentence(zip_strerror(za.get())));
            return;
        }
    } catch (const std::exception& e) {
        fail(kZipCannotRead, "Cannot read the archive " + Quoted(zipFileName_) + ". " + Sentence(e.what()));
        return;
    }
    entries_ = std::move(names);
    haveDirectory_ = true;
    if (*end < size) {
        errCode_ = kZipGarbageAtEnd;
        errMessage_ = kGarbageAtEndMessage;
        if (report) {
            Message(errCode_, errMessage_);
        }
    }
}

void ZipMaster::Extract() {
    if (busy_) {
        throw Error("The ZIP component is busy.");
    }
    BusyGuard guard(*this);
    successCnt_ = 0;
    lastProven_ = nullptr;
    if (fspecArgs_.empty()) {
        throw Error("No file to extract was given.");
    }
    for (const std::string& name : fspecArgs_) {
        if (name.empty()) {
            throw Error(kNoTexFileMessage);
        }
    }
    if (!haveDirectory_) {
        throw Error("No archive is open.");
    }
    if (extrBaseDir_.empty()) {
        throw Error("No folder to extract to was given.");
    }

    ArchiveSource source(zipFileName_, false);
    ZipHandle za = OpenArchive(source, zipFileName_, ZIP_RDONLY);

    // Every name is checked before the first byte is written.
    std::vector<ExtractItem> items;
    std::uint64_t totalSize = 0;
    for (const std::string& name : fspecArgs_) {
        ExtractItem item;
        item.name = name;
        const auto index = FindEntry(za.get(), name);
        if (!index) {
            throw Error(Quoted(name) + " is not in the archive " + Quoted(zipFileName_) + ".");
        }
        item.index = *index;
        item.target = SafeEntryPath(extrBaseDir_, name);
        item.folder = name.back() == '/' || name.back() == '\\';
        item.stat = ReadableEntryStat(za.get(), item.index, name);
        totalSize += item.stat.size;
        items.push_back(std::move(item));
    }
    CheckFreeSpace(extrBaseDir_, totalSize);

    Batch batch(*this, totalSize, totalSize);
    Progress(ProgressType::TotalFiles2Process, "", items.size());
    Progress(ProgressType::TotalSize2Process, "", totalSize);

    std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater;
    std::shared_ptr<const ProvenPieces> proven;
    std::uint64_t doneBefore = 0;
    for (const ExtractItem& item : items) {
        Progress(ProgressType::NewFile, item.name, item.stat.size);
        const fs::path relative = item.target.lexically_relative(extrBaseDir_);
        if (item.folder) {
            MakeFolders(extrBaseDir_, relative);
            Progress(ProgressType::EndOfItem, item.name, 0);
            ++successCnt_;
            continue;
        }
        MakeFolders(extrBaseDir_, relative.parent_path());
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(item.target, ec);
        if (fs::is_symlink(st)) {
            fs::remove(item.target, ec); // overwrite the link itself, never what it points to
        } else if (fs::is_directory(st)) {
            throw Error("Cannot create file " + Quoted(item.target) +
                        ": a folder of that name is in the way.");
        }

        // Written beside the target and renamed over it when complete: a failure keeps an earlier file of
        // that name whole and leaves no partial one.
        std::optional<AtomicFile> file;
        try {
            file.emplace(item.target);
            FileStream& out = file->Stream();
            const auto writeSlices = [&](std::span<const std::uint8_t> bytes, std::uint64_t& written) {
                for (std::size_t at = 0; at < bytes.size(); at += kWriteSlice) {
                    const std::size_t n = std::min(kWriteSlice, bytes.size() - at);
                    out.Write(bytes.subspan(at, n));
                    written += n;
                    Progress(ProgressType::ProgressUpdate, item.name, written);
                    batch.Advance(doneBefore + written);
                }
            };
            std::uint64_t written = 0;
            const bool whole = item.stat.comp_method == ZIP_CM_DEFLATE &&
                               item.stat.size <= kWholeEntryLimit &&
                               item.stat.size <= item.stat.comp_size * kMaxDeflateRatio + 1024 &&
                               item.stat.comp_size <= source.ArchiveSize();
            if (whole) {
                // The raw deflate stream inflated in one piece by libdeflate, the CRC checked by us.
                std::vector<std::uint8_t> packed(static_cast<std::size_t>(item.stat.comp_size));
                EntryHandle zf(zip_fopen_index(za.get(), item.index, ZIP_FL_COMPRESSED));
                if (!zf) {
                    throw Error("Cannot read the entry " + Quoted(item.name) + ". " +
                                Sentence(zip_strerror(za.get())));
                }
                std::size_t got = 0;
                while (got < packed.size()) {
                    const zip_int64_t n = zip_fread(zf.get(), packed.data() + got, packed.size() - got);
                    if (n <= 0) {
                        break;
                    }
                    got += static_cast<std::size_t>(n);
                }
                zf.reset();
                if (got != packed.size()) {
                    throw Error("Cannot read the entry " + Quoted(item.name) + ": the archive is damaged.");
                }
                std::vector<std::uint8_t> data(static_cast<std::size_t>(item.stat.size));
                // Inflated piece by piece, each proven, when a record agrees with the entry; whole when
                // that fails, proving nothing.
                std::optional<SegmentRecord> record = RecordOf(za.get(), item.index);
                if (record && InflateProvingPieces(*record, packed, data)) {
                    proven = std::make_shared<ProvenPieces>(ProvenPieces{item.name, std::move(*record)});
                } else {
                    if (!inflater) {
                        inflater.reset(libdeflate_alloc_decompressor());
                        if (!inflater) {
                            throw Error("Out of memory.");
                        }
                    }
                    const libdeflate_result result = libdeflate_deflate_decompress(
                        inflater.get(), packed.data(), packed.size(), data.data(), data.size(), nullptr);
                    if (result != LIBDEFLATE_SUCCESS) {
                        throw Error("Cannot read the entry " + Quoted(item.name) +
                                    ": its compressed data is damaged.");
                    }
                    if ((item.stat.valid & ZIP_STAT_CRC) &&
                        libdeflate_crc32(0, data.data(), data.size()) != item.stat.crc) {
                        throw Error("Cannot read the entry " + Quoted(item.name) + ": CRC error.");
                    }
                }
                writeSlices(data, written);
            } else {
                // Stored, very large or unusual entries stream through libzip, which checks the CRC.
                EntryHandle zf(zip_fopen_index(za.get(), item.index, 0));
                if (!zf) {
                    throw Error("Cannot read the entry " + Quoted(item.name) + ". " +
                                Sentence(zip_strerror(za.get())));
                }
                std::vector<std::uint8_t> buffer(kWriteSlice);
                for (;;) {
                    const zip_int64_t n = zip_fread(zf.get(), buffer.data(), buffer.size());
                    if (n < 0) {
                        throw Error("Cannot read the entry " + Quoted(item.name) + ". " +
                                    Sentence(zip_file_strerror(zf.get())));
                    }
                    if (n == 0) {
                        break;
                    }
                    // The bounds were checked on the declared size: the data may not run past it.
                    if (written + static_cast<std::uint64_t>(n) > item.stat.size) {
                        throw Error("Cannot read the entry " + Quoted(item.name) +
                                    ": the archive is damaged.");
                    }
                    writeSlices(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)),
                                written);
                }
                zf.reset();
            }
            file->Commit();
        } catch (const Error& e) {
            // The temporary file goes with the AtomicFile; the user knows the file by the target's name.
            const std::string temp = file ? DisplayName(file->Stream().Path()) : std::string();
            std::string message = e.what();
            if (!temp.empty() && temp != DisplayName(item.target)) {
                for (std::size_t at = message.find(temp); at != std::string::npos;
                     at = message.find(temp, at + 1)) {
                    message.replace(at, temp.size(), DisplayName(item.target));
                }
            }
            throw Error(message);
        }
        doneBefore += item.stat.size;
        Progress(ProgressType::EndOfItem, item.name, item.stat.size);
        ++successCnt_;
    }
    za.reset();
    lastProven_ = proven;
    batch.Advance(batch.units);
    Progress(ProgressType::EndOfBatch, "", 0);
}

void ZipMaster::TestEntries() const {
    if (!haveDirectory_) {
        throw Error("No archive is open.");
    }
    ArchiveSource source(zipFileName_, false);
    ZipHandle za = OpenArchive(source, zipFileName_, ZIP_RDONLY);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* stored = zip_get_name(za.get(), index, 0);
        const std::string name = stored ? stored : std::to_string(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(za.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            !(stat.valid & ZIP_STAT_COMP_SIZE)) {
            throw Error("Cannot read the entry " + Quoted(name) + ".");
        }
        const bool encrypted =
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        if (!encrypted) {
            ReadableEntryStat(za.get(), index, name);
        }
        EntryHandle zf(zip_fopen_index(za.get(), index, encrypted ? ZIP_FL_COMPRESSED : 0));
        if (!zf) {
            throw Error("Cannot read the entry " + Quoted(name) + ". " + Sentence(zip_strerror(za.get())));
        }
        std::uint64_t total = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(zf.get(), buffer.data(), buffer.size());
            if (n < 0) {
                throw Error("The entry " + Quoted(name) + " is damaged. " +
                            Sentence(zip_file_strerror(zf.get())));
            }
            if (n == 0) {
                break;
            }
            total += static_cast<std::uint64_t>(n);
        }
        if (total != (encrypted ? stat.comp_size : stat.size)) {
            throw Error("The entry " + Quoted(name) +
                        " is damaged: it holds another size than its directory says.");
        }
    }
}

std::unique_ptr<ByteSource> ZipMaster::OpenEntry(const std::string& name) const {
    if (name.empty()) {
        throw Error(kNoTexFileMessage);
    }
    if (!haveDirectory_) {
        throw Error("No archive is open.");
    }
    SafeEntryPath(fs::path("."), name); // the names Extract refuses are refused here too
    if (auto pieces = OpenPieces(name)) {
        return pieces;
    }
    return std::make_unique<InflatingEntry>(zipFileName_, name);
}

std::unique_ptr<ByteSource> ZipMaster::OpenPieces(const std::string& name) const {
    if (name.empty() || !haveDirectory_) {
        return nullptr;
    }
    SafeEntryPath(fs::path("."), name);
    auto source = std::make_unique<ArchiveSource>(zipFileName_, false);
    ZipHandle za = OpenArchive(*source, zipFileName_, ZIP_RDONLY);
    const auto index = FindEntry(za.get(), name);
    if (!index) {
        return nullptr;
    }
    ReadableEntryStat(za.get(), *index, name);
    auto record = RecordOf(za.get(), *index);
    if (!record) {
        return nullptr;
    }
    return std::make_unique<PieceReader>(
        std::move(source), std::move(za), *index, std::move(*record), name,
        [archive = zipFileName_, name] { return std::make_unique<InflatingEntry>(archive, name); });
}

void ZipMaster::Add() {
    AddFiles([this] {
        if (fspecArgs_.empty()) {
            throw Error("No file to add was given.");
        }
        if (rootDir_.empty()) {
            throw Error("No folder to add the files from was given.");
        }
        std::vector<std::pair<fs::path, std::string>> files;
        for (const std::string& name : fspecArgs_) {
            if (name.empty()) {
                throw Error("No file to add was given.");
            }
            files.emplace_back(SafeEntryPath(rootDir_, name), name);
        }
        return files;
    });
}

void ZipMaster::AddFile(const fs::path& file, const std::string& name) {
    AddFiles([&] {
        if (name.empty()) {
            throw Error("No file to add was given.");
        }
        return std::vector<std::pair<fs::path, std::string>>{{file, name}};
    });
}

void ZipMaster::AddFiles(const std::function<std::vector<std::pair<fs::path, std::string>>()>& list) {
    if (busy_) {
        throw Error("The ZIP component is busy.");
    }
    BusyGuard guard(*this);
    successCnt_ = 0;
    reusedPieces_ = 0;
    const std::vector<std::pair<fs::path, std::string>> files = list();
    if (!haveDirectory_) {
        throw Error("No archive is open.");
    }
    try {
        AddFilesOnce(files, true);
    } catch (const ReuseRefused&) {
        // Pieces the old entry's record vouched for are not what it says: nothing was replaced yet.
        AddFilesOnce(files, false);
    }
}

void ZipMaster::AddFilesOnce(const std::vector<std::pair<fs::path, std::string>>& files, bool reuse) {
    successCnt_ = 0;
    reusedPieces_ = 0;
    verifiedPieces_ = 0;
    std::error_code ec;
    const fs::file_status archiveStatus = fs::status(zipFileName_, ec);
    if (!ec && (archiveStatus.permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                               fs::perms::others_write)) == fs::perms::none) {
        throw Error("The archive " + Quoted(zipFileName_) + " is read-only: it was not changed.");
    }

    // Every file is read before the archive is touched, and compressed unless it streams into it.
    std::vector<AddItem> items;
    std::uint64_t totalSize = 0;
    for (const auto& [file, name] : files) {
        AddItem item;
        item.name = name;
        item.file = file;
        items.push_back(std::move(item));
    }
    for (AddItem& item : items) {
        // A file of several pieces is read piece by piece, here for its CRCs and again as it is compressed:
        // it is never held whole.
        item.size = FileStream(item.file, FileStream::Mode::Read).Size();
        const std::uint32_t pieceSize = DeflatePieceSize(item.size);
        item.mtime = ModificationTime(item.file);
        if (!IsStoreOnly(item.name) && item.size > pieceSize) {
            item.stream = std::make_unique<SegmentedSource>(
                item.file, item.size, pieceSize, SegmentCrcs(item.file, item.size, pieceSize), item.mtime);
            item.crc = item.stream->Crc();
        } else {
            item.data = ReadWholeFile(item.file);
            item.size = item.data.size();
        }
        totalSize += item.size;
    }

    Batch batch(*this, totalSize, 2 * totalSize); // compressing, then writing the archive
    Progress(ProgressType::TotalFiles2Process, "", items.size());
    Progress(ProgressType::TotalSize2Process, "", totalSize);

    std::uint64_t compressed = 0;
    for (AddItem& item : items) {
        Progress(ProgressType::NewFile, item.name, item.size);
        if (item.stream) {
            continue; // compressed while libzip writes it, after the old entry's record is read
        }
        item.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, item.data.data(), item.data.size()));
        if (!IsStoreOnly(item.name) && !item.data.empty()) {
            item.deflated = DeflateInPieces(item.data, [&](std::uint64_t done) {
                Progress(ProgressType::ProgressUpdate, item.name, done);
                batch.Advance(compressed + done);
            });
            // Data that does not shrink is stored, as Info-ZIP does.
            if (item.deflated.size() >= item.data.size()) {
                item.deflated = {};
            }
        }
        compressed += item.data.size();
        batch.Advance(compressed);
    }

    // The new archive replaces the file a link points to, not the link.
    fs::path target = zipFileName_;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);
        if (ec) {
            throw Error("Cannot open the archive " + Quoted(zipFileName_) + ". " + Sentence(ec.message()));
        }
    }
    // Declared before the archive handle: libzip uses them until the handle is gone.
    ArchiveSource source(target, true, &WriteFaultHook, &BeforeReplace, &StillTheSame);
    ZipHandle za = OpenArchive(source, zipFileName_, 0);
    const std::string updateFailed = "Cannot update the archive " + Quoted(zipFileName_) + ". ";
    const std::string leftUnchanged = " The archive was left unchanged.";
    if (BeforeUpdate) {
        std::vector<EntryFacts> current;
        try {
            current = ReadEntryFacts(za.get());
        } catch (const Error& e) {
            throw Error(updateFailed + Sentence(e.what()) + leftUnchanged);
        }
        BeforeUpdate(current);
    }

    // Progress while the streamed entries are compressed inside zip_close: their bytes so far, and the
    // part of the rewrite libzip has done.
    struct CloseState {
        Batch* batch;
        std::uint64_t base;
        std::uint64_t total;
        std::uint64_t streamed = 0;
        double fraction = 0;
        void Advance() const {
            batch->Advance(base + streamed +
                           static_cast<std::uint64_t>(fraction * static_cast<double>(total)));
        }
    } closeState{&batch, compressed, totalSize};
    std::uint64_t streamTotal = 0;

    for (AddItem& item : items) {
        SourceHandle src;
        ZipErrorScope error;
        const auto existing = FindEntry(za.get(), item.name);
        if (item.stream) {
            if (existing && reuse) {
                if (const auto old = RecordOf(za.get(), *existing)) {
                    const bool proven = StillTheSame && trusted_ && trusted_->name == item.name &&
                                        SameRecord(trusted_->record, *old);
                    verifiedPieces_ +=
                        PlanReuse(*item.stream, *old, item.stream->Layout(), target, *existing, proven);
                }
            }
            if (item.stream->Reused() > 0) {
                item.old = std::make_unique<RawEntryReader>(target, *existing);
                item.stream->SetOldReader(
                    [reader = item.old.get()](std::uint64_t offset, std::span<std::uint8_t> out) {
                        reader->Read(offset, out);
                    });
            }
            const std::uint64_t streamedBefore = streamTotal;
            item.stream->OnProgress = [this, &closeState, &item, streamedBefore](std::uint64_t done) {
                try {
                    closeState.streamed = streamedBefore + done;
                    Progress(ProgressType::ProgressUpdate, item.name, done);
                    closeState.Advance();
                } catch (...) {
                    closeState.batch->failure = std::current_exception();
                    throw;
                }
            };
            streamTotal += item.size;
            src.reset(item.stream->Create(error.get()));
        } else if (!item.deflated.empty()) {
            item.source =
                std::make_unique<DeflatedSource>(item.deflated, item.data.size(), item.crc, item.mtime);
            src.reset(item.source->Create(error.get()));
        } else {
            src.reset(zip_source_buffer_create(item.data.data(), item.data.size(), 0, error.get()));
        }
        if (!src) {
            throw Error("Out of memory.");
        }
        zip_int64_t index = -1;
        if (existing) {
            index = zip_file_replace(za.get(), *existing, src.get(), 0) == 0
                        ? static_cast<zip_int64_t>(*existing)
                        : -1;
        } else {
            index = zip_file_add(za.get(), item.name.c_str(), src.get(), ZIP_FL_ENC_GUESS);
        }
        if (index < 0) {
            throw Error(updateFailed + Sentence(zip_strerror(za.get())) + leftUnchanged);
        }
        src.release(); // the archive owns it now
        const auto at = static_cast<zip_uint64_t>(index);
        const bool stored = item.deflated.empty() && !item.stream;
        // The old entry's record goes with its data; a streamed entry gets its new one at the end. An
        // encrypted entry is replaced by the file as it is: there is no password to encrypt it with.
        if (zip_set_file_compression(za.get(), at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     stored ? 0 : kCompressionLevel) != 0 ||
            (existing && zip_file_set_encryption(za.get(), at, ZIP_EM_NONE, nullptr) != 0) ||
            zip_file_set_mtime(za.get(), at, item.mtime, 0) != 0 ||
            (existing &&
             zip_file_extra_field_delete_by_id(za.get(), at, kSegmentRecordId, ZIP_EXTRA_FIELD_ALL,
                                               ZIP_FL_CENTRAL | ZIP_FL_LOCAL) != 0)) {
            throw Error(updateFailed + Sentence(zip_strerror(za.get())) + leftUnchanged);
        }
        if (item.stream) {
            // Set from inside zip_close, when the stream has been read to its end: the central directory,
            // where the record lives, is written after every entry's data, and the local header, written
            // before the data and again after it at the same size, holds no record.
            item.stream->OnComplete = [zip = za.get(), at, &item](const SegmentRecord& record) {
                // The old archive's reader goes with the stream's end, before zip_close renames the new
                // archive over it: Windows renames nothing over a file still open.
                item.old.reset();
                const std::vector<std::uint8_t> bytes = EncodeSegmentRecord(record);
                zip_file_extra_field_delete_by_id(zip, at, kSegmentRecordId, ZIP_EXTRA_FIELD_ALL,
                                                  ZIP_FL_CENTRAL);
                if (zip_file_extra_field_set(zip, at, kSegmentRecordId, ZIP_EXTRA_FIELD_NEW, bytes.data(),
                                             static_cast<zip_uint16_t>(bytes.size()), ZIP_FL_CENTRAL) != 0) {
                    throw Error(zip_strerror(zip));
                }
            };
        }
    }

    // Handlers run inside zip_close: their exceptions are kept and the close cancelled.
    zip_register_progress_callback_with_state(
        za.get(), 0.01,
        [](zip_t*, double fraction, void* state) {
            auto* s = static_cast<CloseState*>(state);
            if (s->batch->failure) {
                return;
            }
            try {
                s->fraction = fraction;
                s->Advance();
            } catch (...) {
                s->batch->failure = std::current_exception();
            }
        },
        nullptr, &closeState);
    zip_register_cancel_callback_with_state(
        za.get(), [](zip_t*, void* state) { return static_cast<Batch*>(state)->failure ? 1 : 0; }, nullptr,
        &batch);

    if (zip_close(za.get()) != 0) {
        const std::string reason =
            source.LastError().empty() ? std::string(zip_strerror(za.get())) : source.LastError();
        za.reset(); // zip_discard: the temporary file is gone, the archive untouched
        if (batch.failure) {
            std::rethrow_exception(batch.failure);
        }
        for (const AddItem& item : items) {
            if (item.stream && item.stream->Failure()) {
                try {
                    std::rethrow_exception(item.stream->Failure());
                } catch (const ReuseRefused&) {
                    throw;
                } catch (const Error& e) {
                    throw Error(updateFailed + Sentence(e.what()) + leftUnchanged);
                }
            }
        }
        throw Error(updateFailed + Sentence(reason) + (source.Stranded() ? "" : leftUnchanged));
    }
    za.release(); // closed and freed by zip_close

    successCnt_ = static_cast<int>(items.size());
    for (const AddItem& item : items) {
        reusedPieces_ += item.stream ? item.stream->Reused() : 0;
    }
    ReadDirectory(false);
    batch.Advance(batch.units);
    for (const AddItem& item : items) {
        Progress(ProgressType::EndOfItem, item.name, item.size);
    }
    Progress(ProgressType::EndOfBatch, "", 0);
}

} // namespace quornel
