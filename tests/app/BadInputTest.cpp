// Every kind of bad input the window takes, one row each: the files made by code, the user's clicks and
// answers, the exact texts of the boxes and of the status line, and the files that must come out byte for
// byte as they went in. A new kind of bad input is one more row of Rows().
//
// Every row also checks that the folder tree around the archive (archive, inputs, export targets) and the
// program's folder (the temporary folder aside) gain or lose no file, and that the window asked nothing it
// was not answered.
#include "WindowFixture.h"

#include "app/EditSessions.h"

#include "codecs/Dds.h"
#include "codecs/PictureFixtures.h"
#include "codecs/Png.h"
#include "common/ByteIo.h"
#include "common/FileStream.h"
#include "support/TargaBuilder.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

using namespace quornel;
using namespace quornel::test;

namespace fs = std::filesystem;

namespace {

// What a row's command must leave byte for byte as it was.
enum Watch : unsigned {
    // badInput() pairs the first four flags with a path each, and compares that file's bytes from
    // before and after the command. A row may set one of them only where a regular file exists
    // once its build step is done; otherwise the row fails before its command runs.
    kArchive = 1u << 0,    // the archive the window opened or is asked to open
    kTex = 1u << 1,        // the extracted TEX file (imports, exports, updates)
    kInput = 1u << 2,      // the file the command takes (an image, a victim of a link)
    kSettings = 1u << 3,   // the settings file; rows preset the folder keys a command stores
    // This flag and the next have no state from before the command to compare with: both are
    // judged on what the command leaves behind.
    kTempEmpty = 1u << 4,  // not a file: the temporary folder holds nothing afterwards
    // Used by rows whose command itself extracts the TEX file. Nothing exists to snapshot
    // beforehand, so the archive's entry serves as the reference.
    kTexIsEntry = 1u << 5, // not a file: the extracted TEX equals the archive's entry byte for byte
};

#ifdef _WIN32
// A full path there starts with a drive letter, which is refused first.
constexpr const char* kAbsoluteNameText =
    "Error: The entry name \"{work}/TXT_Evil.TEX\" is refused: it starts with a drive letter.";
#else
// The work folder's path starts with "/" here, so the expanded entry name is absolute, and the
// refusal names that reason instead of a drive letter.
constexpr const char* kAbsoluteNameText =
    "Error: The entry name \"{work}/TXT_Evil.TEX\" is refused: it is an absolute path.";
#endif

// The kind is compared together with the text: a warning that comes up as an error fails the row
// even if the words agree.
struct ExpectedBox {
    BoxKind kind;
    const char* text; // may hold the placeholders of Case::Expand
};

// One row's world: the program folder with its settings file, and beside it a work folder with arch/ (the
// archive), in/ (files to import) and out/ (export targets), each preset as the folder key that a command
// stores, so that storing it again changes no byte.
struct Case {
    // The order of the members matters. arch, in and out are initialised from work, so work has to
    // stand before them. Destruction runs the other way round: holder closes its file before work
    // and s are destroyed.
    Session s;
    TempDir work;
    fs::path arch = work / "arch";
    fs::path in = work / "in";
    fs::path out = work / "out";
    // Empty until the row's builder sets it. Snapshot() gives nothing for an empty path, so a row
    // that watches the archive without having made one fails at once.
    fs::path archive;
    fs::path input;
    // Looked up by key in WriteIni(), which walks its own list of keys: an override under a name
    // that is not in that list never reaches the file.
    std::map<std::string, std::string> ini;  // overrides of the settings below, placeholders allowed
    // The braces are part of the key, as in "{cut}". The values are computed by the builder, so
    // that expected texts can name offsets that depend on the generated TEX.
    std::map<std::string, std::string> vars; // more placeholders, set by the row's builder
    // Optional, so that the file is opened at the moment a row wants it held and stays held until
    // the Case is destroyed, beyond the row's command.
    std::optional<FileStream> holder;        // another writer holding a file
    std::optional<fs::path> cwdBefore;       // the working folder to go back to, where a row moved it

    Case() {
        fs::create_directories(arch);
        fs::create_directories(in);
        fs::create_directories(out);
    }
    // The body runs before the members are destroyed, so the process has left the work folder by
    // the time work goes. The error_code overload keeps a failure from throwing out of a
    // destructor.
    ~Case() {
        if (cwdBefore) {
            std::error_code ec;
            fs::current_path(*cwdBefore, ec);
        }
    }
    // The working folder belongs to the whole process, so without the way back the next row would
    // start in this one's folder. Meant for one call per row: a second would remember the first
    // call's target instead of the true start.
    void MoveCwd(const fs::path& folder) {
        cwdBefore = fs::current_path();
        fs::current_path(folder);
    }
    TfrmQuornel& Form() { return s.Form(); }
    // Empty before the window exists, which lets Expand() run while the settings file is being
    // written for the start.
    std::string Tex() const { return s.form ? s.form->TexPathName : std::string(); }

    // Placeholders are resolved with the values of the moment, so the same text may expand
    // differently before and after a command. The closing brace is part of each name, which keeps
    // "{arch}" from matching inside "{archive}". Example: "{out}/x.tga" becomes the work folder's
    // path, then "out" and the file name.
    std::string Expand(std::string text) const {
        const std::pair<const char*, std::string> names[] = {
            {"{program}", s.program.dir.Path().string()},
            {"{sep}", kSep},
            {"{temp}", s.program.TempFolder()},
            {"{work}", work.Path().string()},
            {"{arch}", arch.string()},
            {"{in}", in.string()},
            {"{out}", out.string()},
            {"{archive}", archive.string()},
            {"{input}", input.string()},
            {"{tex}", Tex()},
        };
        // The search goes on behind the inserted value, so a value that contains its own
        // placeholder cannot loop forever. An empty value simply removes the placeholder.
        const auto replace = [&text](const std::string& name, const std::string& value) {
            for (std::size_t at = text.find(name); at != std::string::npos;
                 at = text.find(name, at + value.size())) {
                text.replace(at, name.size(), value);
            }
        };
        for (const auto& [name, value] : names) {
            replace(name, value);
        }
        // The row's own placeholders come after the fixed ones, so a fixed value holding such a
        // name would be expanded too, but not the other way round.
        for (const auto& [name, value] : vars) {
            replace(name, value);
        }
        return text;
    }

    // Writes the complete file each time, with every key listed here and the override where the
    // row gives one. The row about a line break in a folder name counts twelve keys afterwards, so
    // a key added here changes that number as well.
    void WriteIni() const {
        std::vector<std::pair<std::string, std::string>> keys = {
            {"TEXPath", "{arch}{sep}"}, {"ExportPath", "{out}{sep}"}, {"ImportPath", "{in}{sep}"},
            {"TempPath", "{temp}"},     {"SearchValue", ""},          {"ShowOnlyRGBA", "1"},
            {"ShowOnlyDXT1", "1"},      {"ShowOnlyDXT3", "1"},        {"ShowOnlyPALN", "1"},
            {"SaveScript", "0"},        {"ReadWarning", "1"},         {"XboxMode", "0"},
        };
        std::string text = "[VSKEditor]\n";
        // An override may be empty, which gives a line such as "TempPath=" and not the default.
        // Defaults and overrides both pass through Expand().
        for (const auto& [key, value] : keys) {
            const auto over = ini.find(key);
            text += key + "=" + Expand(over == ini.end() ? value : over->second) + "\n";
        }
        WriteText(s.program.Ini(), text);
    }
};

using Step = std::function<void(Case&)>;

// A row's status line that is the text of its last box, as an error reported by a command is shown in both.
constexpr const char* kAsBox = "<the last box's text>";

// Read by badInput() in this order: build runs, the watched files and folder trees are recorded,
// command runs, then boxes, status, files and finally check are judged. What build changes is
// therefore the starting point and never counts as a change. The rows fill the members by
// position, so a new member belongs at the end, with a default.
struct BadInput {
    const char* name;
    Step build;   // the input files and the window's state before the command
    Step command; // the user's clicks and answers
    std::vector<ExpectedBox> boxes;
    const char* status;   // the status line afterwards, exact; null where the row does not look at it
    unsigned unchanged;   // Watch flags
    Step check = nullptr; // what the row shows beyond texts and files
};

// ---- Inputs made by code ----

struct TgaFields {
    // The defaults describe an uncompressed 32-bit picture of 8x8 pixels, the size the demo's
    // "textures/wall\brick" asks for, so that a row names just the field it spoils.
    std::uint16_t width = 8;
    std::uint16_t height = 8;
    std::uint32_t colours = 4; // pixel i takes colour i mod colours
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 2;
    std::uint8_t depth = 32;
    // Without a value the full width x height is written. 0 leaves the bare header, which lets a
    // row claim gigabytes of pixels in an 18-byte file.
    std::optional<std::size_t> pixelBytes = std::nullopt; // cut (or pad) the pixel data to this many bytes
};

// Depth, image type and ID length are claims in the header alone: each pixel is written with four
// bytes whatever they say, and no ID bytes follow the header.
std::vector<std::uint8_t> Tga(const TgaFields& t) {
    std::vector<std::uint8_t> out = TgaHeader({.idLength = t.idLength,
                                               .colorMapType = t.colorMapType,
                                               .imageType = t.imageType,
                                               .width = t.width,
                                               .height = t.height,
                                               .depth = t.depth});
    ByteWriter w(out);
    const std::size_t pixels = std::size_t{t.width} * t.height;
    // The byte limit is part of the loop's condition, so a header claiming 65535x65535 pixels with
    // pixelBytes 0 ends before the first pixel. With 100 the loop stops after 25 pixels, at 18 +
    // 100 bytes.
    for (std::size_t i = 0; i < pixels && (!t.pixelBytes || out.size() < 18 + *t.pixelBytes); ++i) {
        // The low byte goes to blue and the next one to green, so colours stay distinct beyond
        // 256. With 272 colours, number 256 is blue 0 and green 1 and differs from number 0, whose
        // green is 0.
        const auto c = static_cast<std::uint32_t>(i % t.colours);
        w.U8(static_cast<std::uint8_t>(c));      // blue
        w.U8(static_cast<std::uint8_t>(c >> 8)); // green
        w.U8(static_cast<std::uint8_t>(c * 37)); // red
        w.U8(255);                               // alpha
    }
    if (t.pixelBytes) {
        // Cuts a pixel that crosses the limit, or fills up with zeros where more bytes are asked
        // for than the picture has.
        out.resize(18 + *t.pixelBytes, 0);
    }
    return out;
}

// A DDS file for a DXT entry, then one field changed (file offset, value) where a row needs it.
struct DdsFields {
    // The defaults fit an 8x8 DXT1 entry with two levels: 2 x 2 blocks of 8 bytes give 32 for the
    // first, one block gives 8 for the second, together the 40 data bytes. linearSize is the first
    // level's 32.
    char kind = '1';
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::uint32_t linearSize = 32;
    std::uint32_t mipCount = 2;
    std::size_t dataBytes = 40;
    std::vector<std::pair<std::size_t, std::uint32_t>> patches = {};
    std::optional<std::size_t> cutTo = std::nullopt; // the whole file cut to this many bytes
};

// The header's claims and the number of data bytes are independent, which is how a row gets a file
// shorter than it says. The patches are written before the cut, so their offsets refer to the full
// file and must lie inside it.
std::vector<std::uint8_t> Dds(const DdsFields& d) {
    const auto header = EncodeDdsFileHeader(MakeDxtDdsHeader(
        d.kind == '1' ? DxtFormat::Dxt1 : DxtFormat::Dxt3, d.width, d.height, d.linearSize, d.mipCount));
    std::vector<std::uint8_t> out(header.begin(), header.end());
    const auto data = PatternBytes(d.dataBytes, 99);
    out.insert(out.end(), data.begin(), data.end());
    for (const auto& [at, value] : d.patches) {
        // Stored with the low byte first: 0x00545844 at the four-character code puts down the
        // letters D, X, T and a zero byte.
        StoreU32(out.data() + at, value);
    }
    if (d.cutTo) {
        out.resize(*d.cutTo);
    }
    return out;
}

// Offsets from the start of the file, so the four bytes of the "DDS " signature are counted: a
// field 4 bytes into the DDS header structure is at 8 here.
constexpr std::size_t kDdsFlags = 8;
constexpr std::size_t kDdsHeight = 12;
constexpr std::size_t kDdsWidth = 16;
constexpr std::size_t kDdsLinearSize = 20;
constexpr std::size_t kDdsPixelFlags = 80;
constexpr std::size_t kDdsFourCC = 84;

// Entries that break the payload rules, one of each kind of damage, behind one good entry.
TexLayout DamagedTex() {
    // The order of the entries is part of the contract. Damaged() takes the offset of rgba_mips by
    // its index 7, so an entry put in front of it would shift that index; new ones belong behind.
    TexBuilder b;
    b.Add(RgbaEntry("good", 2, 2));
    TexEntrySpec big = RgbaEntry("rgba_cut", 2, 2);
    // 255 x 255 texels of 4 bytes are the 260100 bytes named by the expected text, while the
    // payload holds the 2 x 2 level's 16.
    big.width = 255; // the stored level holds 2 x 2 texels
    big.height = 255;
    b.Add(big);
    TexEntrySpec levelSize = PalnEntry("paln_levelsize", 4, 4, 4);
    // A PALN payload starts with the size of its index data. 4 x 4 pixels need 16, so 15
    // contradicts the picture's dimensions without touching the data behind it.
    StoreU32(levelSize.payload.data(), 15);
    b.Add(levelSize);
    TexEntrySpec index = PalnEntry("paln_index", 4, 4, 4);
    // The 4 skips the level size, and index 5 is row 1, column 1 of a picture 4 pixels wide.
    index.payload[4 + 5] = 9; // pixel (1, 1) names colour 9 of 4
    b.Add(index);
    TexEntrySpec palette = PalnEntry("paln_palette", 4, 4, 4);
    // The position is behind the level size (4 bytes) and the 16 indices, where the number of
    // palette colours is stored. The claimed 100000 reach past the end of the file.
    StoreU32(palette.payload.data() + 4 + 16, 100000);
    b.Add(palette);
    TexEntrySpec dxtMips = DxtEntry("dxt_mips", 1, 8, 8, {32});
    // The highest number a 32-bit count can hold, while the payload stores a single level. The
    // message has to print it as an unsigned number.
    dxtMips.mipCount = 4294967295u;
    b.Add(dxtMips);
    TexEntrySpec dxtLevel = DxtEntry("dxt_level", 1, 8, 8, {32});
    // Overwrites the level's own size field at the start of the payload. The matching import row
    // claims the same 0x10000000 as the linear size of its DDS, so that its refusal comes from the
    // TEX file's end and not from a size that differs.
    StoreU32(dxtLevel.payload.data(), 0x10000000);
    b.Add(dxtLevel);
    TexEntrySpec rgbaMips = RgbaEntry("rgba_mips", 4, 4, 3);
    // Three levels are stored. The walk over the claimed 100000 continues into the bytes behind
    // them until the file ends, and Damaged() computes the level at which that happens.
    rgbaMips.mipCount = 100000;
    b.Add(rgbaMips);
    TexEntrySpec rgbaTag = RgbaEntry("rgba_tag2", 2, 2);
    // Only the second of the entry's two tags is changed, here and in the DXT and PALN entries
    // that follow, so the two no longer agree. The payload stays as built.
    rgbaTag.tag2 = "XBGR";
    b.Add(rgbaTag);
    TexEntrySpec dxtTag = DxtEntry("dxt_tag2", 1, 8, 8, {32});
    dxtTag.tag2 = "1TXX";
    b.Add(dxtTag);
    TexEntrySpec palnTag = PalnEntry("paln_tag2", 4, 4, 4);
    palnTag.tag2 = "NLAX";
    b.Add(palnTag);
    // A picture without pixels that still claims mipmaps. It also stands behind rgba_tag2 in the
    // multi-export row, where nothing of it may be written because the walk has ended before.
    b.Add(RgbaEntry("rgba_empty", 0, 4, 3));
    // Last: a header cut short behind its two tags, so that its row is an RGBA one.
    b.trailer = {1, 0, 0, 0, 'A', 'B', 'G', 'R', 'A', 'B', 'G', 'R'};
    TexLayout layout = b.Build();
    // The trailer is 12 bytes long, a 4-byte number and two 4-letter tags, so this offset is where
    // it starts. Slot 100 lies beyond the twelve entries added above.
    layout.PatchSlot(100, static_cast<std::uint32_t>(layout.bytes.size() - 12));
    return layout;
}

// Sets c.archive as well, which is what "{archive}", the kArchive flag and OpenIt() refer to. The
// entries are taken as they are, so names that break the rules get into the file.
fs::path PutArchive(Case& c, const std::string& base, const std::vector<LibzipEntry>& entries) {
    c.archive = c.arch / (base + ".zip");
    MakeLibzipArchive(c.archive, entries);
    return c.archive;
}

// A second call with the same base name writes to the same path. The row about an archive changed
// by another program uses this to replace the file under the open window.
fs::path PutTexArchive(Case& c, const std::vector<std::uint8_t>& tex,
                       const std::string& base = "TXT_World01") {
    c.archive = MakeDemoArchive(c.arch, base, tex);
    return c.archive;
}

void PutInput(Case& c, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    c.input = c.in / name;
    WriteBytes(c.input, bytes);
}

// An earlier export the user made read-only, the input the row watches.
[[maybe_unused]] void PutReadOnly(Case& c, const std::string& name) {
    // The input lies in out/ here, not in in/: the export target is itself the file whose bytes
    // are watched through kInput. The function has no callers on Windows, where the rows using it
    // are left out, hence the attribute.
    c.input = c.out / name;
    WriteText(c.input, "kept as it is");
    fs::permissions(c.input, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// The settings file has to be written first, as the window finds its folders there when it starts.
void Start(Case& c) {
    c.WriteIni();
    c.s.Start();
}

// The window started with an archive of the given TEX open.
void StartWith(Case& c, const std::vector<std::uint8_t>& tex) {
    // The window is started before the archive is made. Should the archive fail to open, the
    // exception fails the row in its build step, where otherwise a later mismatch of boxes would
    // hide the cause.
    Start(c);
    OpenArchive(c.s, PutTexArchive(c, tex));
    if (!c.Form().TexStream.IsOpen()) {
        throw std::runtime_error("the row's archive did not open");
    }
}

// Returns the step without running it. The optional function acts on a window that already has the
// demo archive open, yet still before the files are recorded, so whatever it spoils counts as the
// row's starting state.
Step Demo(std::function<void(Case&)> then = nullptr) {
    return [then](Case& c) {
        StartWith(c, DemoTex().bytes);
        if (then) {
            then(c);
        }
    };
}

Step Damaged(std::function<void(Case&)> then = nullptr) {
    return [then](Case& c) {
        const TexLayout tex = DamagedTex();
        // Where the cut header lies, and the first of rgba_mips's 100000 levels that the file cannot hold:
        // its three stored levels end at the 1 x 1 level, and every further level takes 8 bytes.
        c.vars["{cut}"] = std::to_string(tex.bytes.size() - 12);
        // Walks to the third level: 36 bytes of entry header, the name's 9 letters and its NUL,
        // then 64 + 4 bytes for the 4x4 level and 16 + 4 for the 2x2 one. The division counts the
        // 8-byte levels that fit from there. With 80 bytes left these are 10, levels 3 to 12, so
        // level 3 + 10 = 13 is the first that does not fit.
        const std::size_t level3 = tex.entryOffsets[7] + 36 + std::string("rgba_mips").size() + 1 + 68 + 20;
        c.vars["{mipsLevel}"] = std::to_string(3 + (tex.bytes.size() - level3) / 8);
        StartWith(c, tex.bytes);
        if (then) {
            then(c);
        }
    };
}

// Name and bytes are captured by copy, since the step is kept in the static table of rows and runs
// long after this call has returned.
Step DemoWithInput(const std::string& name, std::vector<std::uint8_t> bytes) {
    return Demo([name, bytes](Case& c) { PutInput(c, name, bytes); });
}

Step DamagedWithInput(const std::string& name, std::vector<std::uint8_t> bytes) {
    return Damaged([name, bytes](Case& c) { PutInput(c, name, bytes); });
}

// The window started, nothing open; the archive to open made by code.
Step ArchiveOf(std::function<void(Case&)> make) {
    // The start comes first, so that make can tamper with what the start has set up, such as the
    // temporary folder, before anything is opened.
    return [make](Case& c) {
        Start(c);
        make(c);
    };
}

// Takes a function and not the bytes, so the TEX file is built when its row runs and not while the
// table of all rows is set up.
Step TexArchive(std::function<std::vector<std::uint8_t>()> tex) {
    return ArchiveOf([tex](Case& c) { PutTexArchive(c, tex(), "TXT_Bad"); });
}

// ---- The user's clicks ----

void Select(Case& c, const std::vector<QString>& names) {
    // Rows are found by the text of the name column, the first match counting. An empty name is a
    // valid search: it finds the entry whose header is cut short. A name that is missing throws,
    // so a row cannot quietly act on nothing.
    std::vector<int> rows;
    for (const QString& name : names) {
        const auto row = Column(c.Form(), kColName).indexOf(name);
        if (row < 0) {
            throw std::runtime_error("no row named " + name.toStdString());
        }
        rows.push_back(static_cast<int>(row));
    }
    SelectRows(c.Form(), rows);
}

// The archive's path is read when the step runs. While the table is being built there is no Case
// to take it from.
Step OpenIt() {
    return [](Case& c) { OpenArchive(c.s, c.archive); };
}

// The answer has to be queued before the click, because the file dialog is asked for and answered
// while click() is still running.
Step ImportInto(const char* entry) {
    return [entry](Case& c) {
        Select(c, {QString::fromLatin1(entry)});
        c.s.prompts.AnswerPath(Q(c.input));
        c.Form().butImport->click();
    };
}

// For files other than c.input: one that does not exist, a folder, or the open TEX file. The path
// may hold placeholders, which are expanded when the step runs.
Step ImportFrom(const char* entry, const char* path) {
    return [entry, path](Case& c) {
        Select(c, {QString::fromLatin1(entry)});
        c.s.prompts.AnswerPath(ToQt(c.Expand(path)));
        c.Form().butImport->click();
    };
}

Step ExportTo(const char* entry, const char* target) {
    return [entry, target](Case& c) {
        Select(c, {QString::fromLatin1(entry)});
        c.s.prompts.AnswerPath(ToQt(c.Expand(target)));
        c.Form().butExport->click();
    };
}

// With several rows selected the same button asks for a folder, so the queued answer is a folder
// path and the file names come from the entries.
Step MultiExportTo(std::vector<QString> entries, const char* folder) {
    return [entries, folder](Case& c) {
        Select(c, entries);
        c.s.prompts.AnswerPath(ToQt(c.Expand(folder)));
        c.Form().butExport->click();
    };
}

// Takes a pointer to the member, since the buttons do not exist yet when the table is built; it is
// resolved on the form of the row that runs.
Step Click(QPushButton* TfrmQuornel::*button) {
    return [button](Case& c) { (c.Form().*button)->click(); };
}

// The confirmation is answered in advance, but still counts as a shown box: each row using this
// lists it first among the expected ones.
Step ExitYes() {
    return [](Case& c) {
        c.s.prompts.AnswerBox(BoxAnswer::Yes);
        c.Form().butExit->click();
    };
}

// The overrides must be in place before then is called, because the start inside it writes the
// settings file.
Step WithIni(std::map<std::string, std::string> keys, Step then) {
    return [keys, then](Case& c) {
        for (const auto& [k, v] : keys) {
            c.ini[k] = v;
        }
        then(c);
    };
}

// Rewrites the settings file under the running window, as another program or the user could.
void SetKey(Case& c, const std::string& key, const std::string& value) {
    // The override is kept in c.ini too, so a later WriteIni() would repeat it. Rows call this in
    // their build step; the file they watch is therefore the rewritten one.
    c.ini[key] = value;
    c.WriteIni();
}

// These texts are compared letter for letter with what the window shows. Their wording, grammar
// included, can change only together with the program's.
constexpr const char* kNotTex = "Error: Source file doesn't seems to be a Tessaline TEX file.";
// Serves two rows: as the text of a box when the archive is opened, and as a status line that must
// still stand after a click on the disabled Update button.
constexpr const char* kFolderTexEntry = "Error: The TEX entry \"TXT_Dir.TEX/\" of the archive \"{archive}\" "
                                        "is a folder, not a file: the archive is refused.";
constexpr const char* kNotDds = "Error: Source file is not a DDS file!";
constexpr const char* kNotTga32 =
    "Error: Source file is not an uncompressed Targa 32bpp (w/alpha channel) file";
// Differs from the text above in the word "uncompressed": entries of RGBA and PALN kind are
// refused with their own wording, so the two constants cannot be merged.
constexpr const char* kNotTgaPaln = "Error: Source file is not a Targa 32bpp (w/alpha channel) file";
constexpr const char* kRefusedArchiveText =
    "Error: Not an Tessaline ZIP archive.\n\nNote: You must not rename "
    "Tessaline ZIP files\nor this tool will be unable to recognize them.";
// The same refusal is expected at Open ZIP and at Exit, with the work folder's home/ standing for
// a folder that belongs to the user.
constexpr const char* kNotQuornelsHome =
    "The temporary directory \"{work}/home/\" holds files and is not Quornel's own (it has no "
    "\".quornel-temp\" file): nothing was deleted. Set \"TempPath\" to an empty folder or to one Quornel "
    "made.";
// The progress text of the exporter's first step. When a multi-export ends on a refusal, the error
// appears in the box alone and the status line keeps this text.
constexpr const char* kNotRgbaStart = "RGBA->TGA: [1/4] Reading RGBA header in TEX file...";

// The change is applied after the entry is added and before Build(), so it can set header fields
// that Build() puts into the file.
std::vector<std::uint8_t> TexWithHeader(std::function<void(TexBuilder&)> change) {
    TexBuilder b;
    b.Add(RgbaEntry("TXT_Bad_entry", 2, 2));
    change(b);
    return b.Build().bytes;
}

// A stored TEX entry whose data no longer matches its CRC.
void DamagedDataArchive(Case& c) {
    const auto tex = DemoTex().bytes;
    PutArchive(c, "TXT_World01",
               {{"TXT_World01_readme.txt", TextBytes("readme")}, {"TXT_World01.TEX", tex, true}});
    std::vector<std::uint8_t> zip = ReadBytes(c.archive);
    // The entry is stored without compression, so its bytes can be found in the ZIP as they are.
    // 64 of them serve as the search pattern, and the first one found is inverted, which leaves
    // the recorded CRC as it was.
    const auto at = std::search(zip.begin(), zip.end(), tex.begin() + 8300, tex.begin() + 8364);
    if (at == zip.end()) {
        throw std::runtime_error("stored TEX data not found in the archive");
    }
    *at ^= 0xFF;
    WriteBytes(c.archive, zip);
}

// A TEX entry encrypted with a password.
void EncryptedArchive(Case& c) {
    PutArchive(c, "TXT_World01",
               {{"TXT_World01_readme.txt", TextBytes("readme")}, {"TXT_World01.TEX", DemoTex().bytes}});
    int err = 0;
    zip_t* za = zip_open(c.archive.string().c_str(), 0, &err);
    // A failed zip_open() gives -1 here, and the test below stops at its first part without
    // touching the null handle. The encryption takes effect in zip_close(), which writes the
    // archive, so its result has to be checked as well.
    const zip_int64_t index = za ? zip_name_locate(za, "TXT_World01.TEX", 0) : -1;
    if (index < 0 ||
        zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0 ||
        zip_close(za) != 0) {
        throw std::runtime_error("cannot encrypt the TEX entry");
    }
}

// One row per kind of bad input. Texts are exact; {tex}, {archive}, {input} and the folders stand for the
// row's own paths.
const std::vector<BadInput>& Rows() {
    // Built once, on the first call, and never changed. badInput_data() hands out positions in
    // this table and badInput() looks them up again, so both must see the same order. The steps
    // are mere recipes: no file, window or Case exists until a row runs.
    static const std::vector<BadInput> rows = {
        // ---- Start-up and the settings file ----
        {"start: temporary folder that cannot be made",
         [](Case& c) {
             // A regular file stands where a parent folder would have to be, so creating the
             // folder below it fails whatever rights the test runs with.
             WriteText(c.s.program.dir / "plain", "x");
             c.ini["TempPath"] = "{program}/plain/Temp/";
             c.WriteIni();
         },
         [](Case& c) { c.s.Start(false); },
         {{BoxKind::Error, "Temp directory doesn't exist.\nImpossible to create temp directory.\n\n"
                           "{program}/plain/Temp/\n\nProgram will now close."}},
         "Idle",
         kSettings,
         [](Case& c) { QVERIFY(c.Form().Terminated()); }},
        {"start: settings file that cannot be written",
         [](Case& c) { fs::create_directory(c.s.program.Ini()); },
         [](Case& c) { c.s.Start(false); },
         {{BoxKind::Error, "Unable to write to {program}{sep}quornel.ini"}},
         "Idle",
         0,
         [](Case& c) { QVERIFY(!c.Form().Terminated()); }},

        {"settings: a write refused while the window runs",
         [](Case& c) {
             // A folder under the settings file's name makes each write fail, even for an
             // administrator. Starting the window already shows the box once, but that happens in
             // the build step and is cleared from the record, so the expected box belongs to the
             // click alone.
             fs::create_directory(c.s.program.Ini());
             c.s.Start(false);
         },
         [](Case& c) { c.Form().chkXbox->setChecked(true); },
         {{BoxKind::Error, "Unable to write to {program}{sep}quornel.ini"}},
         "Idle",
         0},
        {"settings: a stored folder holding a line break",
         Demo([](Case& c) {
             // Written as it is, the line break would end the ImportPath line and begin a new one
             // that sets TempPath to nothing.
             const fs::path folder = c.in / "bad\nTempPath=";
             fs::create_directories(folder);
             c.input = folder / "wrong.tga";
             // One pixel row too few, so the import itself is refused and the archive stays
             // untouched, while the chosen folder has been stored by then. The settings file
             // changes here, which is why this row does not watch it.
             WriteBytes(c.input, Tga({.width = 8, .height = 7}));
         }),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, "Error: Wrong TGA resolution 8x7 [should be 8x8]"}},
         kAsBox,
         kArchive | kTex | kInput,
         [](Case& c) {
             const auto keys = IniKeys(c.s.program.IniText());
             // The twelve keys of WriteIni(), so no line was added, and TempPath keeps its value.
             // The line break has become a blank in the stored ImportPath.
             QCOMPARE(keys.size(), std::size_t{12});
             QCOMPARE(c.s.program.Key("TempPath"), c.s.program.TempFolder());
             QCOMPARE(c.s.program.Key("ImportPath"), c.Expand("{in}/bad TempPath=/"));
         }},

        // ---- Emptying the temporary folder ----

        {"settings: boolean values that are no integers",
         [](Case& c) {
             // Text, an empty value, a word and a broken hexadecimal number. The checks below
             // expect the value a fresh settings file of WriteIni() has: the filters on, Xbox mode
             // off. The file is watched too, so reading it must not rewrite it.
             c.ini["ShowOnlyRGBA"] = "yes";
             c.ini["ShowOnlyDXT1"] = "";
             c.ini["ShowOnlyDXT3"] = "one";
             c.ini["XboxMode"] = "0x";
             c.WriteIni();
         },
         [](Case& c) { c.s.Start(false); },
         {},
         nullptr,
         kSettings,
         [](Case& c) {
             QVERIFY(c.Form().chkRGBAonly->isChecked());
             QVERIFY(c.Form().chkDXT1only->isChecked());
             QVERIFY(c.Form().chkDXT3only->isChecked());
             QVERIFY(!c.Form().chkXbox->isChecked());
         }},
        {"temp: TempPath empty at Open ZIP",
         WithIni({{"TempPath", ""}}, ArchiveOf([](Case& c) { PutTexArchive(c, DemoTex().bytes); })),
         OpenIt(),
         {{BoxKind::Error,
           "The temporary directory is not set (\"TempPath\" is empty): nothing was deleted."}},
         "Idle",
         kArchive | kSettings,
         [](Case& c) { QVERIFY(!c.Form().TexStream.IsOpen()); }},
        {"temp: TempPath the root folder",
         WithIni({{"TempPath", "/"}}, ArchiveOf([](Case& c) { PutTexArchive(c, DemoTex().bytes); })),
         OpenIt(),
         {{BoxKind::Error, "The temporary directory \"/\" is the root of a drive: nothing was deleted."}},
         "Idle",
         kArchive | kSettings},
        {"temp: TempPath the program's folder",
         WithIni({{"TempPath", "{program}/"}}, ArchiveOf([](Case& c) { PutTexArchive(c, DemoTex().bytes); })),
         OpenIt(),
         {{BoxKind::Error,
           "The temporary directory \"{program}/\" holds \"{program}{sep}quornel\": nothing was deleted."}},
         "Idle",
         kArchive | kSettings},
        {"temp: TempPath relative, the working folder elsewhere",
         WithIni({{"TempPath", "."}}, ArchiveOf([](Case& c) {
                     // "." could mean the program's folder or the process's working folder. The
                     // row moves the latter to a folder with a file in it; the expected text shows
                     // that the program's folder is meant, and the watched file that the other was
                     // left alone.
                     PutTexArchive(c, DemoTex().bytes);
                     fs::create_directories(c.work / "cwd");
                     c.input = c.work / "cwd" / "keep.txt";
                     WriteText(c.input, "must survive");
                     c.MoveCwd(c.work / "cwd");
                 })),
         OpenIt(),
         {{BoxKind::Error, "The temporary directory \"{program}{sep}.\" holds \"{program}{sep}quornel\": "
                           "nothing was deleted."}},
         "Idle",
         kArchive | kSettings | kInput},
        {"temp: TempPath the archive's folder",
         WithIni({{"TempPath", "{arch}"}}, ArchiveOf([](Case& c) { PutTexArchive(c, DemoTex().bytes); })),
         OpenIt(),
         {{BoxKind::Error, "The temporary directory \"{arch}\" holds \"{archive}\": nothing was deleted."}},
         "Idle",
         kArchive | kSettings},
        {"temp: TempPath a file",
         ArchiveOf([](Case& c) {
             PutTexArchive(c, DemoTex().bytes);
             // The start has made the folder already, so it has to go before a plain file can take
             // its name.
             fs::remove_all(c.s.program.TempFolder());
             WriteText(c.s.program.dir / "Temp", "a file where the folder was");
             // The file is watched as the row's input, because ProgramTree() leaves out everything
             // called "Temp" and would not notice that it is gone.
             c.input = c.s.program.dir / "Temp";
         }),
         OpenIt(),
         {{BoxKind::Error, "The temporary directory \"{temp}\" is not a folder: nothing was deleted."}},
         "Idle",
         kArchive | kSettings | kInput},
        {"temp: links inside it are removed, never followed",
         ArchiveOf([](Case& c) {
             PutTexArchive(c, DemoTex().bytes);
             // Both links lead to the same watched file, one through its folder and one directly.
             // Emptying the temporary folder has to delete the links themselves; following either
             // would lose or alter keep.txt.
             fs::create_directories(c.work / "victim");
             c.input = c.work / "victim" / "keep.txt";
             WriteText(c.input, "must survive");
             fs::create_directory_symlink(c.work / "victim", fs::path(c.s.program.TempFolder()) / "dirlink");
             fs::create_symlink(c.input, fs::path(c.s.program.TempFolder()) / "filelink");
         }),
         OpenIt(),
         {},
         kDemoDoneText,
         kArchive | kSettings | kInput,
         [](Case& c) {
             // Both links are gone and the freshly extracted TEX file is all that is listed.
             QCOMPARE(TempTree(c.s.program.TempFolder()), std::vector<std::string>({"TXT_World01.TEX"}));
         }},
        {"temp: Exit when the folder may not be emptied",
         Demo([](Case& c) { SetKey(c, "TempPath", "{arch}/"); }),
         ExitYes(),
         {{BoxKind::Confirmation, "Are you sure you want to close the program ?"},
          {BoxKind::Error, "The temporary directory \"{arch}/\" holds \"{archive}\": nothing was deleted."}},
         "Idle",
         kArchive | kSettings,
         [](Case& c) { QVERIFY(c.Form().Ended()); }},
        {"temp: TempPath a folder of the user's at Open ZIP",
         WithIni({{"TempPath", "{work}/home/"}},
                 [](Case& c) {
                     // Filled before Start(), so the window meets a folder with content from the
                     // beginning. Open ZIP would have to empty it first, and refuses for want of
                     // the ".quornel-temp" file.
                     fs::create_directories(c.work / "home" / "Documents");
                     c.input = c.work / "home" / "notes.txt";
                     WriteText(c.input, "the user's notes");
                     Start(c);
                     PutTexArchive(c, DemoTex().bytes);
                 }),
         OpenIt(),
         {{BoxKind::Error, kNotQuornelsHome}},
         "Idle",
         kArchive | kSettings | kInput,
         [](Case& c) { QVERIFY(!c.Form().TexStream.IsOpen()); }},
        {"temp: Exit when TempPath names a folder of the user's",
         Demo([](Case& c) {
             // The folder is named in the settings after the archive was opened. The expected box
             // shows that Exit goes by the file's present value, and the check that the program
             // ends in spite of the refusal.
             fs::create_directories(c.work / "home" / "Documents");
             c.input = c.work / "home" / "notes.txt";
             WriteText(c.input, "the user's notes");
             SetKey(c, "TempPath", "{work}/home/");
         }),
         ExitYes(),
         {{BoxKind::Confirmation, "Are you sure you want to close the program ?"},
          {BoxKind::Error, kNotQuornelsHome}},
         "Idle",
         kArchive | kSettings | kInput,
         [](Case& c) { QVERIFY(c.Form().Ended()); }},

        // ---- Open ZIP: the archive ----

        {"temp: Exit with TempPath empty",
         Demo([](Case& c) { SetKey(c, "TempPath", ""); }),
         ExitYes(),
         {{BoxKind::Confirmation, "Are you sure you want to close the program ?"}},
         "Idle",
         kArchive | kSettings | kTex,
         [](Case& c) { QVERIFY(c.Form().Ended()); }},
        {"open: not a ZIP archive",
         ArchiveOf([](Case& c) {
             c.archive = c.arch / "TXT_Nothing.zip";
             WriteText(c.archive, "this is no zip archive at all");
         }),
         OpenIt(),
         {{BoxKind::Error, "Zip Error: Cannot read the archive \"{archive}\". Not a zip archive."}},
         kAsBox,
         kArchive | kSettings},
        {"open: ZIP archive cut in half",
         ArchiveOf([](Case& c) {
             // The ZIP directory lies at the end of the file, so the first half holds entry data
             // but nothing that lists it.
             PutTexArchive(c, DemoTex().bytes);
             auto bytes = ReadBytes(c.archive);
             bytes.resize(bytes.size() / 2);
             WriteBytes(c.archive, bytes);
         }),
         OpenIt(),
         {{BoxKind::Error, "Zip Error: Cannot read the archive \"{archive}\". Not a zip archive."}},
         kAsBox,
         kArchive | kSettings},
        {"open: empty file",
         ArchiveOf([](Case& c) {
             c.archive = c.arch / "TXT_Zero.zip";
             WriteText(c.archive, "");
         }),
         OpenIt(),
         {{BoxKind::Error, "Zip Error: Cannot read the archive \"{archive}\". Not a zip archive."}},
         kAsBox,
         kArchive | kSettings},

        {"open: a folder named like an archive",
         ArchiveOf([](Case& c) {
             // A folder cannot be watched, since Snapshot() takes regular files only; the
             // comparison of the folder tree has to do instead.
             c.archive = c.arch / "TXT_Folder.zip";
             fs::create_directory(c.archive);
         }),
         OpenIt(),
         {{BoxKind::Error, "Zip Error: Cannot open file \"{archive}\". Is a directory"}},
         kAsBox,
         kSettings},
#ifndef _WIN32
        {"open: a pipe named like an archive, which nobody writes",
         ArchiveOf([](Case& c) {
             c.archive = c.arch / "TXT_Pipe.zip";
             // Opening a pipe for reading blocks until somebody writes to it. The window therefore
             // has to recognise it by its file type before opening it, or the test would hang here
             // and not fail.
             if (std::system(("mkfifo '" + c.archive.string() + "'").c_str()) != 0) {
                 throw std::runtime_error("no named pipe made");
             }
         }),
         OpenIt(),
         {{BoxKind::Error, "Zip Error: Cannot open file \"{archive}\". It is a pipe, a device or a socket, not a "
                           "regular file."}},
         kAsBox,
         kSettings},
#endif
        {"open: a resource archive copied under another name",
         ArchiveOf([](Case& c) {
             // Made in the work folder under its proper name, then moved into arch/ as
             // Renamed.zip. The entries keep the prefix TXT_World01, which no longer agrees with
             // the file's name.
             const auto original = MakeDemoArchive(c.work.Path(), "TXT_World01", DemoTex().bytes);
             c.archive = c.arch / "Renamed.zip";
             fs::rename(original, c.archive);
         }),
         OpenIt(),
         {{BoxKind::Warning, kRefusedArchiveText}},
         "Error: Not an Tessaline ZIP file.",
         kArchive | kSettings},
        {"open: one entry without the archive's name",
         ArchiveOf([](Case& c) {
             // The first entry alone would be accepted; a single name that does not match is
             // enough to have the whole archive refused.
             PutArchive(c, "TXT_World01",
                        {{"TXT_World01.TEX", DemoTex().bytes}, {"stray.txt", TextBytes("x")}});
         }),
         OpenIt(),
         {{BoxKind::Warning, kRefusedArchiveText}},
         "Error: Not an Tessaline ZIP file.",
         kArchive | kSettings},
        {"open: bytes after the archive's end",
         ArchiveOf([](Case& c) {
             // The text is appended behind the complete ZIP. It brings up a box, but the archive
             // opens all the same: the status is that of a normal opening, and the TEX file must
             // equal its entry.
             PutTexArchive(c, DemoTex().bytes);
             auto bytes = ReadBytes(c.archive);
             const auto tail = TextBytes("trailing garbage");
             bytes.insert(bytes.end(), tail.begin(), tail.end());
             WriteBytes(c.archive, bytes);
         }),
         OpenIt(),
         {{BoxKind::Error, "Zip Error: Warning - Garbage at the end of the zipfile!"}},
         kDemoDoneText,
         kArchive | kSettings | kTexIsEntry},
        {"open: no TEX entry",
         ArchiveOf([](Case& c) {
             // The one entry carries the archive's name, so the archive passes as a Tessaline one
             // and the missing TEX file is what it fails on.
             PutArchive(c, "TXT_Empty", {{"TXT_Empty.txt", TextBytes("no texture")}});
         }),
         OpenIt(),
         {{BoxKind::Error, "Error: No TEX file found in the archive."}},
         kAsBox,
         kArchive | kSettings | kTempEmpty},
        {"open: TEX entry with a \"..\" step",
         ArchiveOf([](Case& c) {
             // The name contains the archive's own, so the refusal comes from the "..". Extracted
             // as written, the file would land beside the temporary folder, in the program's
             // folder, where the comparison of the tree would show it.
             PutArchive(c, "TXT_Evil",
                        {{"TXT_Evil_readme.txt", TextBytes("r")}, {"../TXT_Evil.TEX", DemoTex().bytes}});
         }),
         OpenIt(),
         {{BoxKind::Error, "Error: The entry name \"../TXT_Evil.TEX\" is refused: it holds a \"..\" step."}},
         kAsBox,
         kArchive | kSettings | kTempEmpty},
        {"open: TEX entry with a \"..\" step after \\",
         ArchiveOf([](Case& c) {
             // On Linux a backslash is an ordinary letter of a file name. The expected refusal
             // shows that it is treated as a separator there too.
             PutArchive(c, "TXT_Evil",
                        {{"TXT_Evil_readme.txt", TextBytes("r")},
                         {"TXT_Evil\\..\\..\\TXT_Evil.TEX", DemoTex().bytes}});
         }),
         OpenIt(),
         {{BoxKind::Error, "Error: The entry name \"TXT_Evil\\..\\..\\TXT_Evil.TEX\" is refused: it holds a "
                           "\"..\" step."}},
         kAsBox,
         kArchive | kSettings | kTempEmpty},
        {"open: TEX entry with an absolute name",
         ArchiveOf([](Case& c) {
             // Expanded to a real path inside the row's work folder, so that a file written there
             // would turn up in the comparison of the tree.
             PutArchive(c, "TXT_Evil",
                        {{"TXT_Evil_readme.txt", TextBytes("r")},
                         {c.Expand("{work}/TXT_Evil.TEX"), DemoTex().bytes}});
         }),
         OpenIt(),
         {{BoxKind::Error, kAbsoluteNameText}},
         kAsBox,
         kArchive | kSettings | kTempEmpty},
        {"open: TEX entry with a drive letter",
         ArchiveOf([](Case& c) {
             // A drive letter without a slash behind it: not an absolute path, yet on Windows it
             // names a place on drive C outside the target folder.
             PutArchive(c, "TXT_Evil",
                        {{"TXT_Evil_readme.txt", TextBytes("r")}, {"C:TXT_Evil.TEX", DemoTex().bytes}});
         }),
         OpenIt(),
         {{BoxKind::Error,
           "Error: The entry name \"C:TXT_Evil.TEX\" is refused: it starts with a drive letter."}},
         kAsBox,
         kArchive | kSettings | kTempEmpty},
        {"open: TEX entry that is a symbolic link",
         ArchiveOf([](Case& c) {
             // For a symbolic link the entry's data is the path it points to. The two flags say
             // that the entry is not stored uncompressed and that it is a link.
             PutArchive(c, "TXT_Link",
                        {{"TXT_Link_readme.txt", TextBytes("r")},
                         {"TXT_Link.TEX", TextBytes("../../outside.TEX"), false, true}});
         }),
         OpenIt(),
         {{BoxKind::Error, "Error: The entry \"TXT_Link.TEX\" is a symbolic link: it is not extracted."}},
         kAsBox,
         kArchive | kSettings | kTempEmpty},
        {"open: TEX entry whose data fails its CRC",
         ArchiveOf(DamagedDataArchive),
         OpenIt(),
         {{BoxKind::Error, "Error: Cannot read the entry \"TXT_World01.TEX\". CRC error."}},
         kAsBox,
         kArchive | kSettings | kTempEmpty},

        // ---- Open ZIP and Reload TEX: the TEX file ----

        {"open: TEX entry that is encrypted",
         ArchiveOf(EncryptedArchive),
         OpenIt(),
         {{BoxKind::Error, "Error: The entry \"TXT_World01.TEX\" is encrypted, which is not supported."}},
         kAsBox,
         kArchive | kSettings | kTempEmpty},
        {"open: TEX entry that is a folder",
         ArchiveOf([](Case& c) {
             // A trailing slash is how a ZIP marks a folder, so this entry has the extension of a
             // TEX file but no data.
             PutArchive(c, "TXT_Dir", {{"TXT_Dir_readme.txt", TextBytes("r")}, {"TXT_Dir.TEX/", {}}});
         }),
         OpenIt(),
         {{BoxKind::Error, kFolderTexEntry}},
         kAsBox,
         kArchive | kSettings},
        {"parse: TEX shorter than its header",
         TexArchive([] { return TextBytes("TEX?"); }),
         OpenIt(),
         {{BoxKind::Error, kNotTex}},
         kAsBox,
         kArchive | kSettings | kTexIsEntry,
         [](Case& c) {
             // The file was extracted and only its parsing failed. That leaves Update usable,
             // while no stream stays open on a file that is not shown.
             QVERIFY(c.Form().butUpdate->isEnabled());
             QVERIFY(!c.Form().TexStream.IsOpen());
         }},
        {"parse: second signature 5",
         TexArchive([] { return TexWithHeader([](TexBuilder& b) { b.header.Signature2 = 5; }); }),
         OpenIt(),
         {{BoxKind::Error, kNotTex}},
         kAsBox,
         kArchive | kSettings | kTexIsEntry},
        {"parse: offset table ending at the end of the file",
         TexArchive([] {
             // No entries and no trailer: the file ends exactly where the offset table does, with
             // nothing behind it for a slot to point to.
             TexBuilder b;
             b.trailer = {};
             return b.Build().bytes;
         }),
         OpenIt(),
         {{BoxKind::Error, kNotTex}},
         kAsBox,
         kArchive | kSettings | kTexIsEntry},
        {"parse: offset table one slot too long",
         TexArchive([] { return TexWithHeader([](TexBuilder& b) { b.header.OffsetTableEnd += 4; }); }),
         OpenIt(),
         {{BoxKind::Error, kNotTex}},
         kAsBox,
         kArchive | kSettings | kTexIsEntry},
        {"parse: entries past the end, cut short, or with a name to the end of the file",
         TexArchive([] {
             TexBuilder b;
             b.Add(RgbaEntry("TXT_Bad_good", 2, 2));
             // Without payload and without the closing NUL, the name of this last entry runs up to
             // the end of the file.
             TexEntrySpec tail = RgbaEntry("TXT_Bad_no_nul", 2, 2);
             tail.payload = {};
             tail.nameNul = false;
             b.Add(tail);
             TexLayout layout = b.Build();
             // Slot 7 points far past the end, and slot 8 to the last three bytes, too few for an
             // entry header. Both still get a row, so four are listed, while the status line
             // counts the two readable RGBA entries.
             layout.PatchSlot(7, 0xFFFFFF00u);
             layout.PatchSlot(8, static_cast<std::uint32_t>(layout.bytes.size() - 3));
             return layout.bytes;
         }),
         OpenIt(),
         {},
         "Parse TEX: Done! 2 RGBA / 0 DXT1 / 0 DXT3 / 0 PALN textures in TEX (0 textures were hidden)",
         kArchive | kSettings | kTexIsEntry,
         [](Case& c) { QCOMPARE(c.Form().Model().RowCount(), 4); }},
        {"parse: 2048 slots into one name without an end",
         TexArchive([] {
             TexEntrySpec tail;
             tail.name = std::string(20000, 'n');
             tail.nameNul = false;
             TexBuilder b;
             b.Add(tail);
             TexLayout layout = b.Build();
             // Slot 0 already points to the entry, so the rest follow it. With 2048 rows of 20000
             // letters each, full names would take about 41 million letters; the check wants each
             // one held to kMaxListedNameLength, as seen on the last row.
             for (std::size_t slot = 1; slot < kOffsetSlotCount; ++slot) {
                 layout.PatchSlot(slot, layout.entryOffsets[0]);
             }
             return layout.bytes;
         }),
         OpenIt(),
         {},
         "Parse TEX: Done! 2048 RGBA / 0 DXT1 / 0 DXT3 / 0 PALN textures in TEX (0 textures were hidden)",
         kArchive | kSettings | kTexIsEntry,
         [](Case& c) {
             QCOMPARE(c.Form().Model().RowCount(), 2048);
             QCOMPARE(c.Form().Model().Row(2047).name.size(), kMaxListedNameLength);
         }},
        {"reload: the extracted TEX file gone",
         Demo([](Case& c) {
             // The window lets go of its stream first, then the file is deleted. TexPathName
             // outlives the closing, so Tex() still names the file that Reload will look for.
             c.Form().CloseTex();
             fs::remove(c.Tex());
         }),
         Click(&TfrmQuornel::butReload),
         {{BoxKind::Error, "Error: TEX file not found."}},
         kAsBox,
         kArchive | kSettings},
        {"reload: the TEX file held by another writer",
         Demo([](Case& c) {
             c.Form().CloseTex();
             // The stream is opened for writing after the window has closed its own, and stays in
             // the Case, so the file is still held when Reload is clicked. It is the same process
             // here, but the text speaks of another one.
             c.holder.emplace(c.Tex(), FileStream::Mode::ReadWrite);
         }),
         Click(&TfrmQuornel::butReload),
         {{BoxKind::Error, "Cannot open file \"{tex}\". The file is in use by another process."}},
         "Idle",
         kArchive | kSettings | kTex},

        // ---- Export ----
        {"export: DDS target through a file",
         WithIni({{"ExportPath", "{out}/plain/"}}, Demo([](Case& c) { WriteText(c.out / "plain", "x"); })),
         ExportTo("WALL_Brick02", "{out}/plain/x.dds"),
         {{BoxKind::Error, "Error: Cannot create file \"{out}/plain/x.dds\". Not a directory"}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: Targa target through a file",
         WithIni({{"ExportPath", "{out}/plain/"}}, Demo([](Case& c) { WriteText(c.out / "plain", "x"); })),
         ExportTo("sky_paln", "{out}/plain/x.tga"),
         {{BoxKind::Error, "Error: Cannot create file \"{out}/plain/x.tga\". Not a directory"}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: DDS onto the open TEX file",
         WithIni({{"ExportPath", "{temp}"}}, Demo()),
         ExportTo("WALL_Brick02", "{tex}"),
         {{BoxKind::Error, "Error: Cannot create file \"{tex}\". It is the open TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: Targa onto the open TEX file",
         WithIni({{"ExportPath", "{temp}"}}, Demo()),
         ExportTo("door_oak", "{tex}"),
         {{BoxKind::Error, "Error: Cannot create file \"{tex}\". It is the open TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},
#ifndef _WIN32
        {"export: DDS onto a file the user made read-only",
         Demo([](Case& c) { PutReadOnly(c, "x.dds"); }),
         ExportTo("WALL_Brick02", "{out}/x.dds"),
         {{BoxKind::Error, "Error: Cannot create file \"{out}/x.dds\". Permission denied"}},
         kAsBox,
         kArchive | kTex | kSettings | kInput},
        {"export: Targa onto a file the user made read-only",
         Demo([](Case& c) { PutReadOnly(c, "x.tga"); }),
         ExportTo("door_oak", "{out}/x.tga"),
         {{BoxKind::Error, "Error: Cannot create file \"{out}/x.tga\". Permission denied"}},
         kAsBox,
         kArchive | kTex | kSettings | kInput},
#endif
        {"export: DDS onto a hard link to the open TEX file",
         Demo([](Case& c) { fs::create_hard_link(c.Tex(), c.out / "link.dds"); }),
         ExportTo("WALL_Brick02", "{out}/link.dds"),
         {{BoxKind::Error, "Error: Cannot create file \"{out}{sep}link.dds\". It is the open TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},

        {"export: Targa onto a symbolic link to the open TEX file",
         Demo([](Case& c) { fs::create_symlink(c.Tex(), c.out / "link.tga"); }),
         ExportTo("sky_paln", "{out}/link.tga"),
         {{BoxKind::Error, "Error: Cannot create file \"{out}/link.tga\". It is the open TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: Targa target an existing folder",
         Demo([](Case& c) { fs::create_directory(c.out / "folder.tga"); }),
         ExportTo("door_oak", "{out}/folder.tga"),
         {{BoxKind::Error, "Error: Cannot create file \"{out}{sep}folder.tga\". Is a directory"}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: RGBA entry whose second tag differs",
         Damaged(),
         ExportTo("rgba_tag2", "{out}/x.tga"),
         {{BoxKind::Error, "Error: Not an RGBA texture!"}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: DXT1 entry whose second tag differs",
         Damaged(),
         ExportTo("dxt_tag2", "{out}/x.dds"),
         {{BoxKind::Error, "Error: Not an DXT1 texture!"}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: PALN entry whose second tag differs",
         Damaged(),
         ExportTo("paln_tag2", "{out}/x.tga"),
         {{BoxKind::Error, "Error: Not an PALN texture!"}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: RGBA level cut short by the end of the file",
         Damaged(),
         ExportTo("rgba_cut", "{out}/x.tga"),
         {{BoxKind::Error,
           "Error: The RGBA data of \"rgba_cut\" (260100 bytes) runs past the end of the TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: RGBA level cut short, Xbox mode",
         WithIni({{"XboxMode", "1"}}, Damaged()),
         ExportTo("rgba_cut", "{out}/x.tga"),
         {{BoxKind::Error,
           "Error: The RGBA data of \"rgba_cut\" (260100 bytes) runs past the end of the TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: PALN LevelSize other than Width x Height",
         Damaged(),
         ExportTo("paln_levelsize", "{out}/x.tga"),
         {{BoxKind::Error,
           "Error: The PALN index data of \"paln_levelsize\" holds 15 bytes, but 4x4 pixels need 16."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: PALN index outside the palette",
         Damaged(),
         ExportTo("paln_index", "{out}/x.tga"),
         {{BoxKind::Error,
           "Error: The PALN entry \"paln_index\" uses palette index 9 at pixel (1, 1), but its "
           "palette holds 4 colors."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: PALN palette past the end of the file",
         Damaged(),
         ExportTo("paln_palette", "{out}/x.tga"),
         {{BoxKind::Error, "Error: The PALN data of \"paln_palette\" runs past the end of the TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: DXT MipCount 4294967295",
         Damaged(),
         ExportTo("dxt_mips", "{out}/x.dds"),
         {{BoxKind::Error,
           "Error: \"dxt_mips\" claims 4294967295 mipmap levels, more than the TEX file can hold."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: DXT level past the end of the file",
         Damaged(),
         ExportTo("dxt_level", "{out}/x.dds"),
         {{BoxKind::Error, "Error: Mipmap level 1 of 1 of \"dxt_level\" runs past the end of the TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"export: entry header cut short by the end of the file",
         Damaged(),
         ExportTo("", "{out}/x.tga"),
         {{BoxKind::Error,
           "Error: The entry header at offset {cut} is cut short by the end of the TEX file."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"multi-export: an exporter's refusal ends the walk",
         WithIni({{"ExportPath", "{out}"}}, Damaged()),
         MultiExportTo({"rgba_tag2", "rgba_empty"}, "{out}"),
         {{BoxKind::Error, "Not an RGBA texture!"}},
         kNotRgbaStart,
         kArchive | kTex | kSettings},
        {"multi-export: a DDS target that cannot be created ends the walk",
         WithIni({{"ExportPath", "{out}/plain/sub"}}, Demo([](Case& c) { WriteText(c.out / "plain", "x"); })),
         MultiExportTo({"WALL_Brick02", "floor_stone"}, "{out}/plain/sub"),
         {{BoxKind::Error, "Cannot create file \"{out}/plain/sub/WALL_Brick02.dds\". Not a directory"}},
         "DXT1->DDS: [2/3] Writing DDS Header...",
         kArchive | kTex | kSettings},
        {"multi-export: damaged entries reported one by one",
         WithIni({{"ExportPath", "{out}"}}, Damaged()),
         MultiExportTo({"paln_index", "dxt_mips"}, "{out}"),
         {{BoxKind::Error,
           "Error: The PALN entry \"paln_index\" uses palette index 9 at pixel (1, 1), but its "
           "palette holds 4 colors."},
          {BoxKind::Error,
           "Error: \"dxt_mips\" claims 4294967295 mipmap levels, more than the TEX file can hold."}},
         "Error: \"dxt_mips\" claims 4294967295 mipmap levels, more than the TEX file can hold.",
         kArchive | kTex | kSettings,
         [](Case& c) { QCOMPARE(c.Form().ProgressBar2->Percent(), 100); }},

        // ---- Import: the command ----
        {"import: chosen DDS file missing",
         Demo(),
         ImportFrom("WALL_Brick02", "{in}/missing.dds"),
         {{BoxKind::Error, "Error: DDS file not found."}},
         "Error: DDS file not found",
         kArchive | kTex | kSettings},
        {"import: chosen Targa file missing",
         Demo(),
         ImportFrom("sky_paln", "{in}/missing.tga"),
         {{BoxKind::Error, "Error: TGA file not found."}},
         "Error: TGA file not found",
         kArchive | kTex | kSettings},
        {"import: chosen file a folder",
         Demo([](Case& c) { fs::create_directory(c.in / "folder.dds"); }),
         ImportFrom("WALL_Brick02", "{in}/folder.dds"),
         {{BoxKind::Error, "Error: DDS file not found."}},
         "Error: DDS file not found",
         kArchive | kTex | kSettings},

        // ---- Import: DDS files ----

        {"import: the open TEX file chosen as the DDS file",
         WithIni({{"ImportPath", "{temp}"}}, Demo()),
         ImportFrom("WALL_Brick02", "{tex}"),
         {{BoxKind::Error, kNotDds}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"import: the open TEX file chosen as the Targa file",
         WithIni({{"ImportPath", "{temp}"}}, Demo()),
         ImportFrom("door_oak", "{tex}"),
         {{BoxKind::Error, kNotTga32}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"dds: not a DDS file",
         DemoWithInput("text.dds", TextBytes(std::string(300, 't'))),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, kNotDds}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: cut inside its header",
         DemoWithInput("short.dds", Dds({.cutTo = 80})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, kNotDds}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: flags without DDSD_LINEARSIZE",
         DemoWithInput("flags.dds", Dds({.patches = {{kDdsFlags, 0x1007}}})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: Bad flags in DDS file!"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: fewer mipmaps than the entry",
         DemoWithInput("mips.dds", Dds({.mipCount = 1, .dataBytes = 32})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: 2 mipmap level expected in DDS file (1 found)!"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: mipmap count without its flag",
         DemoWithInput("noflag.dds", Dds({.patches = {{kDdsFlags, 0x81007}}})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: 2 mipmap level expected in DDS file (2 found)!"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: other picture size",
         DemoWithInput("size.dds", Dds({.patches = {{kDdsWidth, 16}, {kDdsHeight, 4}}})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: DDS texture is 16x4 (8x8 expected)"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: other linear size",
         DemoWithInput("linear.dds", Dds({.patches = {{kDdsLinearSize, 99}}})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: DDS Main Image linear size unexpected 99 (32 expected)"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: pixel format flags besides DDPF_FOURCC",
         DemoWithInput("pf.dds", Dds({.patches = {{kDdsPixelFlags, 5}}})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: DXT1 compression expected in DDS file (incompatible format found)"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: DXT1 file for a DXT3 entry",
         DemoWithInput("dxt1.dds", Dds({.linearSize = 64, .mipCount = 1, .dataBytes = 64})),
         ImportInto("floor_stone"),
         {{BoxKind::Error, "Error: DXT3 compression expected in DDS file (incompatible format found)"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},

        {"dds: four-character code cut by a NUL",
         DemoWithInput("nul.dds", Dds({.patches = {{kDdsFourCC, 0x00545844}}})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: DXT1 compression expected in DDS file (incompatible format found)"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: level data shorter than the entry's",
         DemoWithInput("cut.dds", Dds({.dataBytes = 35})),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: DDS file too short: it holds 35 bytes of image data, 40 expected"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"dds: entry whose levels run past the end of the TEX file",
         DamagedWithInput("huge.dds", Dds({.mipCount = 4294967295u})),
         ImportInto("dxt_mips"),
         {{BoxKind::Error,
           "Error: \"dxt_mips\" claims 4294967295 mipmap levels, more than the TEX file can hold."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},

        // ---- Import: Targa files ----

        {"dds: entry whose level runs past the end of the TEX file",
         DamagedWithInput("level.dds", Dds({.linearSize = 0x10000000, .mipCount = 1})),
         ImportInto("dxt_level"),
         {{BoxKind::Error, "Error: Mipmap level 1 of 1 of \"dxt_level\" runs past the end of the TEX file."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: shorter than its header",
         DemoWithInput("short.tga", TextBytes("TGA?")),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, "Error: Targa file too short: 4 bytes, the header needs 18"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        // ---- Import: other pictures (the converting import) ----

        {"picture: a PNG named .webp",
         DemoWithInput("wall.webp", EncodePng(PatternPicture(8, 8))),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error,
           "Error: \"wall.webp\" holds a PNG picture, not what its name says: named \"wall.png\", "
           "it is imported as one."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"picture: text under a name of no picture",
         DemoWithInput("notes.txt", TextBytes("These are my notes on the wall texture.\n")),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error,
           "Error: \"notes.txt\" holds text, which is not a picture Quornel reads: PNG, PSD, BMP, "
           "JPEG, Targa, DDS."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"picture: PNG of another size",
         DemoWithInput("small.png", EncodePng(PatternPicture(4, 8))),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, "Error: Wrong picture size 4x8 [should be 8x8]"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"picture: more colours than the PALN palette",
         DemoWithInput("many.png", EncodePng(PatternPicture(4, 4))),
         ImportInto("sky_paln"),
         {{BoxKind::Error,
           "Error: The picture has 16 colors, but \"sky_paln\" takes at most 4. Reduce it to 4 "
           "colors in your image editor (an indexed palette of 4 colors) and import it again."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"picture: PNG cut short",
         DemoWithInput("cut.png",
                       [] {
                           // Called on the spot, so the bytes are ready when the table is built.
                           // Half of the file keeps the PNG signature: the picture is recognised
                           // as a PNG and fails on its missing end.
                           auto png = EncodePng(PatternPicture(8, 8, 3));
                           png.resize(png.size() / 2);
                           return png;
                       }()),
         ImportInto("WALL_Brick02"),
         {{BoxKind::Error, "Error: Cannot read the PNG picture: the file ends early"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"picture: PNG wider than 16384 pixels",
         DemoWithInput("wide.png", PngClaiming(EncodePng(PatternPicture(1, 1)), 20000, 8)),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error,
           "Error: The PNG picture is 20000x8 pixels; pictures up to 16384 pixels wide and high are read."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"picture: text named .bmp",
         DemoWithInput("text.bmp", TextBytes(std::string(300, 't'))),
         ImportInto("sky_paln"),
         {{BoxKind::Error, "Error: \"text.bmp\" is not a PNG, PSD, BMP, JPEG, Targa or DDS picture."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: not a Targa file",
         DemoWithInput("text.tga", TextBytes(std::string(300, 't'))),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, kNotTga32}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: run-length encoded",
         DemoWithInput("rle.tga", Tga({.imageType = 10})),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, kNotTga32}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: 24 bits per pixel",
         DemoWithInput("24.tga", Tga({.depth = 24})),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, kNotTga32}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: colour-mapped",
         DemoWithInput("cmap.tga", Tga({.colorMapType = 1, .imageType = 1})),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, kNotTga32}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: with an image ID",
         DemoWithInput("id.tga", Tga({.idLength = 3})),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, kNotTga32}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: one row short",
         DemoWithInput("short_row.tga", Tga({.width = 8, .height = 7})),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, "Error: Wrong TGA resolution 8x7 [should be 8x8]"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: pixel data cut short",
         DemoWithInput("cut.tga", Tga({.pixelBytes = 100})),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error,
           "Error: Targa file too short: 8x8 pixels need 256 bytes of pixel data, only 100 present"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: picture too large to hold",
         DemoWithInput("huge.tga", Tga({.width = 65535, .height = 65535, .pixelBytes = 0})),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error, "Error: Targa picture too large: 65535x65535 pixels (at most 268435456 pixels)"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},

        {"tga: picture at the size limit without its pixel data",
         DemoWithInput("big.tga", Tga({.width = 16384, .height = 16384, .pixelBytes = 0})),
         ImportInto("textures/wall\\brick"),
         {{BoxKind::Error,
           "Error: Targa file too short: 16384x16384 pixels need 1073741824 bytes of pixel data, "
           "only 0 present"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: RGBA entry whose mipmaps run past the end of the TEX file",
         DamagedWithInput("mips.tga", Tga({.width = 4, .height = 4})),
         ImportInto("rgba_mips"),
         {{BoxKind::Error,
           "Error: Mipmap level {mipsLevel} of 100000 of \"rgba_mips\" runs past the end of the TEX "
           "file."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: RGBA entry 0 pixels wide with mipmaps",
         DamagedWithInput("empty.tga", Tga({.width = 0, .height = 4})),
         ImportInto("rgba_empty"),
         {{BoxKind::Error, "Error: Cannot compute the mipmaps of an empty 0x4 texture"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},

        {"tga: entry header cut short by the end of the TEX file",
         DamagedWithInput("cut.tga", Tga({.width = 0, .height = 0})),
         ImportInto(""),
         {{BoxKind::Error,
           "Error: The entry header at offset {cut} is cut short by the end of the TEX file."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: not a Targa file, for a PALN entry",
         DemoWithInput("text.tga", TextBytes(std::string(300, 't'))),
         ImportInto("sky_paln"),
         {{BoxKind::Error, kNotTgaPaln}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: more than 256 colours for a PALN entry",
         DemoWithInput("many.tga", Tga({.width = 17, .height = 16, .colours = 272})),
         ImportInto("sky_paln"),
         {{BoxKind::Error, "Error: More than 256 unique colors. (Unsupported)"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},

        {"tga: picture at the size limit without its pixel data, for a PALN entry",
         DemoWithInput("big.tga", Tga({.width = 16384, .height = 16384, .pixelBytes = 0})),
         ImportInto("sky_paln"),
         {{BoxKind::Error,
           "Error: Targa file too short: 16384x16384 pixels need 1073741824 bytes of pixel data, "
           "only 0 present"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: other picture size for a PALN entry",
         DemoWithInput("size.tga", Tga({.width = 4, .height = 3})),
         ImportInto("sky_paln"),
         {{BoxKind::Error, "Error: Wrong TGA resolution 4x3 [should be 4x4]"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: fewer colours than the PALN palette",
         DemoWithInput("few.tga", Tga({.width = 4, .height = 4, .colours = 3})),
         ImportInto("sky_paln"),
         {{BoxKind::Error, "Error: Wrong number of unique colors in TGA : 3 [should be 4]"}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: PALN entry whose LevelSize is not Width x Height",
         DamagedWithInput("paln.tga", Tga({.width = 4, .height = 4})),
         ImportInto("paln_levelsize"),
         {{BoxKind::Error,
           "Error: The PALN index data of \"paln_levelsize\" holds 15 bytes, but 4x4 pixels need 16."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},
        {"tga: PALN entry whose palette runs past the end of the TEX file",
         DamagedWithInput("paln.tga", Tga({.width = 4, .height = 4})),
         ImportInto("paln_palette"),
         {{BoxKind::Error, "Error: The PALN data of \"paln_palette\" runs past the end of the TEX file."}},
         kAsBox,
         kArchive | kTex | kInput | kSettings},

        // ---- Update ZIP ----
        {"update: read-only archive",
         Demo(
             [](Case& c) {
                 // On Linux, replacing a file by renaming another over it needs rights on the
                 // folder, not on the file. Read-only permissions alone would not stop such an
                 // update, so the program has to look at them itself.
                 fs::permissions(c.archive,
                                 fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             }),
         Click(&TfrmQuornel::butUpdate),
         {{BoxKind::Error, "Error: The archive \"{archive}\" is read-only: it was not changed."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"update: the extracted TEX file gone",
         Demo([](Case& c) { fs::remove(c.Tex()); }),
         Click(&TfrmQuornel::butUpdate),
         {{BoxKind::Error, "Error: Cannot open file \"{tex}\". No such file or directory"}},
         kAsBox,
         kArchive | kSettings},
        {"update: the archive no longer a ZIP archive",
         Demo([](Case& c) { WriteText(c.archive, "replaced by something else"); }),
         Click(&TfrmQuornel::butUpdate),
         {{BoxKind::Error, "Error: Cannot open the archive \"{archive}\". Not a zip archive."}},
         kAsBox,
         kArchive | kTex | kSettings},

        {"update: the archive deleted",
         Demo([](Case& c) { fs::remove(c.archive); }),
         Click(&TfrmQuornel::butUpdate),
         {{BoxKind::Error, "Error: Cannot open the archive \"{archive}\". Cannot open file \"{archive}\". No "
                           "such file or directory."}},
         kAsBox,
         kTex | kSettings},
        {"update: the archive changed by another program since Open ZIP",
         Demo(
             [](Case& c) {
                 // Inverting the last byte is enough to give the entry other data. The archive is
                 // then written again under the same name while the window has it open, and this
                 // new file is the one that must come out unchanged.
                 auto tex = DemoTex().bytes;
                 tex.back() ^= 0xFF;
                 PutTexArchive(c, tex);
             }),
         Click(&TfrmQuornel::butUpdate),
         {{BoxKind::Error,
           "Error: The archive \"{archive}\" was changed by another program since it was opened: "
           "it was not updated."}},
         kAsBox,
         kArchive | kTex | kSettings},
        {"update: a TEX entry that was a folder",
         ArchiveOf(
             [](Case& c) {
                 // The refusal on opening belongs to the build step, so its box is not counted.
                 // The command then clicks a disabled button, which Qt ignores: no new box, and
                 // the status line still tells of the opening.
                 PutArchive(c, "TXT_Dir", {{"TXT_Dir_readme.txt", TextBytes("r")}, {"TXT_Dir.TEX/", {}}});
                 OpenArchive(c.s, c.archive);
             }),
         Click(&TfrmQuornel::butUpdate),
         {},
         kFolderTexEntry,
         kArchive | kSettings,
         [](Case& c) { QVERIFY(!c.Form().butUpdate->isEnabled()); }},
#ifndef _WIN32
        {"edit: the edited picture replaced by a pipe, which nobody writes",
         Demo(),
         [](Case& c) {
             Select(c, {QStringLiteral("door_oak")});
             // The key press goes to the list, so the list needs the focus for Ctrl+E to reach it.
             c.Form().lstTEX->setFocus();
             QTest::keyClick(c.Form().lstTEX, Qt::Key_E, Qt::ControlModifier);
             fs::path picture;
             // The edit command asks to have the picture opened in a program, and the recorded
             // request holds its path. The record was cleared just before this command, so a
             // request found here comes from this key press. Had there been none, the empty path
             // would make mkfifo fail below.
             for (const PromptCall& call : c.s.prompts.calls) {
                 if (call.type == PromptCall::Type::OpenLink) {
                     picture = ToPath(QUrl(call.text).toLocalFile());
                 }
             }
             // The regular file has to go before the pipe can take the very same path, which is
             // the one being watched for changes.
             fs::remove(picture);
             if (std::system(("mkfifo '" + picture.string() + "'").c_str()) != 0) {
                 throw std::runtime_error("no named pipe made");
             }
             // Past the settling of the change, which reads the picture again.
             QTest::qWait(3 * EditSessions::kSettleMs);
             // Nothing was imported, so the note about a needed update stays hidden. Reaching this
             // point also shows that nothing has blocked on reading the pipe.
             QVERIFY(c.Form().panNeedUpdate->isHidden());
         },
         {},
         nullptr,
         kArchive | kTex | kSettings},
#endif
    };
    return rows;
}

// The switch has no default, so a compiler can point out a kind added later. The return behind it
// covers a value outside the enumeration.
std::string KindName(BoxKind kind) {
    switch (kind) {
    case BoxKind::Error:
        return "Error";
    case BoxKind::Warning:
        return "Warning";
    case BoxKind::Information:
        return "Information";
    case BoxKind::Confirmation:
        return "Confirmation";
    }
    return "?";
}

// Nothing comes back for an empty path, a missing file, a folder or a pipe. A file deleted by the
// command therefore differs from its earlier bytes and is reported as changed. The error_code
// overload avoids an exception for a path that cannot be examined.
std::optional<std::vector<std::uint8_t>> Snapshot(const fs::path& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    return ReadBytes(path);
}

// The program's folder without the temporary folder, which start-up and extractions change by design.
std::vector<std::string> ProgramTree(const Case& c) {
    std::vector<std::string> out;
    for (const std::string& item : ListTree(c.s.program.dir.Path())) {
        // Leaves out the folder itself and whatever is below it. The search for "Temp/" at
        // position 0 tests the beginning of the name, so an item such as "Template" is still
        // listed.
        if (item != "Temp" && item.rfind("Temp/", 0) != 0) {
            out.push_back(item);
        }
    }
    return out;
}

} // namespace

// Qt Test runs the slot with the _data suffix first and then badInput() once for each row it has
// added, so each kind of bad input passes or fails under its own name.
class BadInputTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void badInput_data();
    void badInput();
};

void BadInputTest::badInput_data() {
    // The column carries the position in Rows() and not the row itself: an int is known to Qt's
    // type system, a BadInput would have to be registered.
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        QTest::newRow(Rows()[i].name) << static_cast<int>(i);
    }
}

void BadInputTest::badInput() {
    QFETCH(int, row);
    const BadInput& bad = Rows()[static_cast<std::size_t>(row)];
#ifdef _WIN32
    // Steps Windows does not let a test take, and texts that are the system's own words (wine's differ
    // from Windows'): checked on Linux.
    static const std::map<std::string, const char*> notOnWindows = {
        {"update: the archive no longer a ZIP archive",
         "the window's lock keeps others from writing the archive"},
        {"update: the archive deleted", "the window's lock keeps the archive's name until it is closed"},
        {"update: the archive changed by another program since Open ZIP",
         "the window's lock keeps others from writing the archive"},
        {"reload: the TEX file held by another writer", "the error's text is the system's"},
        {"export: DDS target through a file", "the error's text is the system's"},
        {"export: Targa target through a file", "the error's text is the system's"},
        {"multi-export: a DDS target that cannot be created ends the walk",
         "the error's text is the system's"},
    };
    // Skipped before the Case is made, so such a row creates no folders and starts no window.
    if (const auto skip = notOnWindows.find(bad.name); skip != notOnWindows.end()) {
        QSKIP(skip->second);
    }
#endif
    // A new world for each row, so none can see another's files or settings. QVERIFY, QCOMPARE and
    // QSKIP leave the function by returning, so the destructor cleans up in those cases as well.
    Case c;
    try {
        bad.build(c);
    } catch (const fs::filesystem_error& e) {
#ifdef _WIN32
        // A line break in a folder name, or a symbolic link under wine: files Windows does not make.
        QSKIP(("the row's files cannot be made on Windows: " + std::string(e.what())).c_str());
#else
        // Here a file that cannot be made is a failure of the row. Other exceptions of the
        // builders, such as std::runtime_error, pass this handler on each platform.
        throw;
#endif
    }
#ifdef _WIN32
    if ((bad.unchanged & kInput) && !fs::exists(c.input)) {
        QSKIP("the row's input file cannot be made on Windows (a device name such as nul)");
    }
#endif

    // Taken before the command, so the comparison afterwards looks at the same file even if the
    // window has forgotten its name by then.
    const fs::path tex = c.Tex();
    const std::vector<std::pair<unsigned, fs::path>> watched = {
        {kArchive, c.archive}, {kTex, tex}, {kInput, c.input}, {kSettings, c.s.program.Ini()}};
    std::vector<std::pair<fs::path, std::optional<std::vector<std::uint8_t>>>> before;
    for (const auto& [flag, path] : watched) {
        if (bad.unchanged & flag) {
            // A file that is missing now and missing afterwards would compare as equal. Asking for
            // it here keeps a flag from passing without having checked anything.
            QVERIFY2(Snapshot(path).has_value(), ("nothing to watch at " + path.string()).c_str());
            before.emplace_back(path, Snapshot(path));
        }
    }
    // The trees complement the snapshots: the watched files are compared by content, the folders
    // by the names in them, so a stray or lost file shows up without a flag.
    const auto workTree = ListTree(c.work.Path());
    const auto programTree = ProgramTree(c);
    // Drops the boxes and requests of the build step, such as those from opening the archive. From
    // here on the record belongs to the command.
    c.s.prompts.calls.clear();

    bad.command(c);

    QStringList boxes;
    for (const PromptCall& box : c.s.prompts.Boxes()) {
        // Kind and text are joined into one string, so that a mismatch prints both. An error whose
        // text starts with "Error:" thus reads "Error: Error: ...", on the expected side too.
        boxes << ToQt(KindName(box.kind)) + QStringLiteral(": ") + box.text;
    }
    QStringList expected;
    for (const ExpectedBox& box : bad.boxes) {
        // Expanded after the command, as {tex} and the other paths may have been settled only by
        // it.
        expected << ToQt(KindName(box.kind) + ": " + c.Expand(box.text));
    }
    // Compares the number and the order of the boxes as well as their texts, so an additional box
    // fails the row.
    QCOMPARE(boxes, expected);
    if (bad.status) {
        // Compares addresses, not letters: a row has to name the constant kAsBox itself, and must
        // expect at least one box for back() to have something to return.
        const char* status = bad.status == kAsBox ? bad.boxes.back().text : bad.status;
        QCOMPARE(c.Form().StatusText(2), ToQt(c.Expand(status)));
    }
    // Nothing may have been asked without an answer waiting, and no answer may be left over. The
    // second part catches a command that stops before its file dialog, for instance because its
    // button was disabled.
    QCOMPARE(c.s.prompts.unexpected, 0);
    QVERIFY(c.s.prompts.ScriptUsedUp());

    // Each path is read again and compared with its bytes from before. The message names the file,
    // as the bytes themselves would say little.
    for (const auto& [path, bytes] : before) {
        QVERIFY2(Snapshot(path) == bytes, ("changed: " + path.string()).c_str());
    }
    QCOMPARE(ListTree(c.work.Path()), workTree);
    QCOMPARE(ProgramTree(c), programTree);
    if (bad.unchanged & kTempEmpty) {
        QCOMPARE(TempTree(c.s.program.TempFolder()), std::vector<std::string>());
    }
    if (bad.unchanged & kTexIsEntry) {
        // Reads the path anew, since the TEX file was extracted by the command and Tex() may have
        // been empty before. The entry's name is taken from the window's source field.
        QCOMPARE(ReadBytes(c.Tex()), ReadEntryData(c.archive, Str(c.Form().txtSource->text())));
    }
    // Comes last, so it can rely on the boxes, the status and the files being as expected. A row
    // without a check leaves the function empty, which tests as false.
    if (bad.check) {
        bad.check(c);
    }
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated
// .moc file has to be included here, behind the class.
QUORNEL_WINDOW_TEST_MAIN(BadInputTest)
#include "BadInputTest.moc"
