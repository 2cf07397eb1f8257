// quornel-cli: the window's work from a terminal, for batch jobs and scripts. Never asks a question.
// Exit codes: 0 success, 1 failure ("Error: " + message on standard error), 2 wrong usage; find's own are
// in FindCommand.h.
#include "cli/Commands.h"
#include "cli/ConsoleReporter.h"
#include "cli/EditCommand.h"
#include "cli/FindCommand.h"
#include "cli/ModCommand.h"
#include "common/Error.h"
#include "common/FileStream.h"
#include "common/platform/Platform.h"
#include "workspace/CatalogueCache.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifndef QUORNEL_VERSION
// Used when the build defines no version; --version then prints "quornel-cli 0".
#define QUORNEL_VERSION "0"
#endif

namespace fs = std::filesystem;
using namespace quornel;
using namespace quornel::cli;

namespace {

// Order and count are kept, which --levels relies on: the first path is the main image's.
std::vector<fs::path> Paths(const std::vector<std::string>& utf8) {
    std::vector<fs::path> paths;
    for (const std::string& text : utf8) {
        paths.push_back(PathFromUtf8(text));
    }
    return paths;
}

// The fewest single-byte insertions, removals and replacements that turn a into b, found with one
// row instead of a whole table. After round i, row[j] is the distance between the first i bytes of
// a and the first j of b. "lst" and "list" are 1 apart. Upper and lower case count as different.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        // Round 0: an empty start of a needs j insertions to become the first j bytes of b.
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left in the table. The single row overwrites it as j advances,
        // so it is carried along in this variable.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The three choices are dropping a's byte, adding b's byte, or pairing the two, which
            // costs nothing when they are equal. row[j] still holds the previous round's value
            // here, while row[j - 1] already holds this round's.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The parser would call a mistyped command an extra argument, or ask for a command: the first word that is
// no option, when it names none, gets its own text, with the command it is nearest to.
std::optional<std::string> UnknownCommand(const std::vector<std::string>& arguments, const CLI::App& app) {
    // The search starts after the program name; the condition keeps an empty list from being
    // stepped past its end. It works because the options before a command are flags: a top-level
    // option with a value would have that value taken for the command.
    const auto word = std::find_if(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                                   [](const std::string& a) { return a.empty() || a[0] != '-'; });
    if (word == arguments.end()) {
        // Nothing but options: the parser handles --help, --version or the absent command itself.
        return std::nullopt;
    }
    std::string nearest;
    std::size_t best = 3; // further than two edits is no typo
    std::string all;
    std::string groups;
    // An empty filter gives every command that was added; without an argument, the call would give
    // just those parsed, and nothing is parsed yet.
    for (const CLI::App* command : app.get_subcommands({})) {
        const std::string& name = command->get_name();
        if (name == *word) {
            return std::nullopt;
        }
        // A command of commands is told with its own on a line of its own.
        if (!command->get_subcommands({}).empty()) {
            groups += "\nand " + name + " ";
            for (const CLI::App* sub : command->get_subcommands({})) {
                // For mod this builds "and mod create|apply|remove|show"; the comparison with the
                // first one leaves out the leading bar.
                groups += (sub == command->get_subcommands({}).front() ? "" : "|") + sub->get_name();
            }
        } else {
            all += (all.empty() ? "" : ", ") + name;
        }
        const std::size_t distance = EditDistance(*word, name);
        // A typed beginning also counts when nothing nearer was found before it: "exp" is three
        // edits from "export", too far for the first test, but is its prefix. On equal distances
        // the earlier command stays.
        if (distance < best || (name.rfind(*word, 0) == 0 && !word->empty() && nearest.empty())) {
            // A prefix match must not raise the limit. For "ex", "export" is four edits away; with
            // best at 4, "edit" at three edits would replace it. Kept at 3, best lets just a real
            // near miss do so.
            best = std::min(distance, best);
            nearest = name;
        }
    }
    return "unknown command \"" + *word + "\"; " +
           (nearest.empty() ? "the commands are " + all + groups : "did you mean \"" + nearest + "\"?");
}

} // namespace

// Works in three stages. First the commands and their options are declared, each option bound to a
// local variable. Then the arguments are parsed and their combinations checked, where a failure
// returns 2. Last, the one parsed command runs, and its exceptions become 1 or 2. find alone picks
// its own code on a normal return.
int main(int argc, char** argv) {
    // Done first, since a mistyped command or --help already writes to these streams before any
    // command runs.
    platform::PrepareStandardStreams();
    // CLI11 takes the arguments as C strings: these are the UTF-8 ones.
    std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (std::string& argument : arguments) {
        // The pointers lead into the strings of arguments, which must stay unchanged and in place
        // until parse has returned.
        utf8Argv.push_back(argument.data());
    }
    CLI::App app{"quornel-cli: list, export and import the textures of resource archives and TEX files."};
    app.set_version_flag("--version", std::string("quornel-cli ") + QUORNEL_VERSION);
    app.require_subcommand(1);
    // Options a command does not know are passed up to app, so "list a.zip --verbose" works like
    // "--verbose list a.zip". Commands inherit this setting when they are added, so it has to
    // stand above them.
    app.fallthrough();
    bool verbose = false;
    app.add_flag("--verbose", verbose, "Print every status text of the conversions to standard error");

    // Options write into these variables by reference, so they must outlive parse. Several
    // commands share one, such as input, json, xbox and dryRun; that works because exactly one
    // top-level command is accepted per run. Checks below therefore ask first which command was
    // parsed.
    std::string input;
    // list and export take several containers.
    std::vector<std::string> inputs;
    // The default applies to list and export as it stands. find passes it on only when --types was
    // typed.
    std::string types = "RGBA,DXT1,DXT3,PALN";
    bool json = false;
    auto* list = app.add_subcommand("list", "List the textures of an archive's TEX entry or of a TEX file");
    list->add_option("container", inputs, "ARCHIVE.zip or FILE.tex; several are listed one after another")
        ->required();
    list->add_flag("--json", json, "Print a JSON array of objects");
    list->add_option("--types", types,
                     "Kinds to list, comma separated (unrecognised kinds are always listed)");

    std::string outDir;
    Selection selection;
    bool xbox = false;
    auto* exportCmd =
        app.add_subcommand("export", "Export entries to Targa (.tga) and DDS (.dds) files, or PNG pictures");
    exportCmd
        ->add_option("container", inputs,
                     "ARCHIVE.zip or FILE.tex; several each export into a folder of its own name under --out")
        ->required();
    exportCmd->add_option("-o,--out", outDir, "Folder to write to (created when missing)")->required();
    auto* all = exportCmd->add_flag("--all", selection.all, "Every entry");
    auto* offsets = exportCmd->add_option("--offset", selection.offsets, "Entries by offset");
    auto* names = exportCmd->add_option(
        "--name", selection.names,
        "Entries by name, or by a shell pattern such as 'demo/*' (* ? [...]); may be given again");
    // excludes works in both directions, so these calls cover all three pairs. That at least one
    // of the three is given is checked after parsing.
    all->excludes(offsets)->excludes(names);
    offsets->excludes(names);
    auto* exportTypes = exportCmd->add_option(
        "--types", types,
        "With --all or a pattern: the kinds to export (entries of an unknown kind left out)");
    exportCmd->add_flag("--xbox", xbox, "Texels are in Xbox swizzled order");
    std::string format = "native";
    bool mips = false;
    // The transform replaces the typed value by the listed spelling: "PNG" arrives as "png", which
    // the plain comparisons further down depend on.
    exportCmd
        ->add_option(
            "--format", format,
            "native: Targa for RGBA and PALN, DDS with every level for DXT1 and DXT3; png: a PNG picture "
            "of every kind (DXT decoded, PALN expanded)")
        ->transform(CLI::IsMember({"native", "png"}, CLI::ignore_case));
    exportCmd->add_flag("--mips", mips, "With --format png: every level as NAME_mipN.png (1 the main image)");
    bool noClobber = false;
    exportCmd->add_flag("--no-clobber", noClobber, "Keep files that already exist in the folder");

    // An optional keeps offset 0, a value like any other, apart from no offset given.
    std::optional<std::uint32_t> offset;
    std::optional<std::string> name;
    std::string image;
    auto* importCmd = app.add_subcommand(
        "import", "Import a picture into one entry, or a folder of pictures into their entries, in place");
    importCmd->add_option("container", input, "ARCHIVE.zip or FILE.tex (changed in place)")->required();
    auto* oneOffset = importCmd->add_option("--offset", offset, "The entry's offset");
    auto* oneName = importCmd->add_option("--name", name, "The entry's name");
    oneOffset->excludes(oneName);
    importCmd->add_option(
        "--file", image,
        "The picture to import: .tga (RGBA, PALN) or .dds (DXT1, DXT3) as they stand, or .png, .psd, "
        ".bmp, .jpg converted to the entry's kind");
    std::vector<std::string> levelFiles;
    // "a.png,b.png,c.png" becomes three paths in the typed order, which is the order of the
    // levels.
    importCmd
        ->add_option("--levels", levelFiles,
                     "Instead of --file: one picture per level of the entry, the main image first, "
                     "comma separated; each taken as painted, no level computed")
        ->delimiter(',');
    std::string importDir;
    bool dryRun = false;
    importCmd->add_option(
        "--dir", importDir,
        "A folder of exported files: each goes into the entry whose exported name it carries "
        "(.tga, .dds or .png)");
    importCmd->add_flag("--dry-run", dryRun, "With --dir: print what would be imported, change nothing");
    bool recursive = false;
    importCmd->add_flag(
        "--recursive", recursive,
        "With --dir: the files of its subfolders too (a name found twice is one more file for "
        "its entry)");
    importCmd->add_flag("--xbox", xbox, "Texels are in Xbox swizzled order");
    bool convert = false;
    importCmd->add_flag("--convert", convert,
                        "Also convert a .tga or .dds file of another flavour, kind or level count than the "
                        "entry takes as it stands");

    std::optional<std::string> editor;
    auto* editCmd = app.add_subcommand(
        "edit",
        "Edit one entry as a PNG picture in your own editor: every save goes in, an archive is updated "
        "once at the end");
    editCmd->add_option("container", input, "ARCHIVE.zip or FILE.tex (changed in place)")->required();
    auto* editOffset = editCmd->add_option("--offset", offset, "The entry's offset");
    auto* editName = editCmd->add_option("--name", name, "The entry's name");
    editOffset->excludes(editName);
    editCmd->add_option("--editor", editor,
                        "The command to start with the picture's path as its last argument (run by the shell "
                        "on POSIX); editing ends when it exits. Without it the path is printed and editing "
                        "ends with Ctrl+C");
    editCmd->add_flag("--xbox", xbox, "Texels are in Xbox swizzled order");

    std::string toDir;
    auto* extractCmd = app.add_subcommand("extract", "Extract an archive's TEX entry into a folder");
    extractCmd->add_option("archive", input, "ARCHIVE.zip")->required();
    extractCmd->add_option("--to", toDir, "Folder to extract into")->required();

    std::string texFile;
    auto* updateCmd = app.add_subcommand("update", "Replace an archive's TEX entry with a TEX file");
    updateCmd->add_option("archive", input, "ARCHIVE.zip")->required();
    updateCmd->add_option("texfile", texFile, "The TEX file to store")->required();

    std::optional<std::string> restoreEntry;
    auto* restoreCmd = app.add_subcommand(
        "restore", "Put back the original an archive's first change kept (ARCHIVE.zip.orig beside it)");
    restoreCmd->add_option("archive", input, "ARCHIVE.zip")->required();
    std::optional<std::uint32_t> restoreOffset;
    auto* restoreName =
        restoreCmd->add_option("--entry", restoreEntry,
                               "Only this entry's original bytes, into the current TEX entry (other entries "
                               "keep their changes)");
    restoreCmd
        ->add_option("--offset", restoreOffset,
                     "As --entry, for the entry at this offset (a name several entries carry)")
        ->excludes(restoreName);

    std::string findFolder;
    std::string findPattern;
    auto* findCmd = app.add_subcommand(
        "find", "Find entries by name in every resource archive of a folder and its subfolders");
    findCmd->add_option("folder", findFolder, "The game's folder")->required();
    findCmd->add_option("pattern", findPattern, "A shell pattern over entry names, such as 'walls/brick*'")
        ->required();
    findCmd->add_flag("--json", json, "Print a JSON array of the matching entries");
    auto* findTypes = findCmd->add_option("--types", types, "Only entries of these kinds, comma separated");

    std::string demoDir;
    auto* demoCmd =
        app.add_subcommand("demo", "Write a small resource archive DIR/demo01.zip to try Quornel on");
    demoCmd->add_option("dir", demoDir, "Folder to write demo01.zip into")->required();

    // For create this is the mod to write, for the other three the mod to read.
    std::string modFile;
    std::string modTitle;
    std::optional<std::string> modFrom;
    auto* modCmd =
        app.add_subcommand("mod", "Make, apply, remove or show a mod: the changed entries of an archive");
    // Without this, a bare "mod" would parse, match no branch of the dispatch below and end with
    // 0, having done nothing.
    modCmd->require_subcommand(1);
    auto* modCreate =
        modCmd->add_subcommand("create", "Write a mod of the entries the archive changed since its original");
    modCreate->add_option("archive", input, "ARCHIVE.zip, as changed")->required();
    modCreate->add_option("-o,--out", modFile, "The mod to write (MOD.qmod)")->required();
    modCreate->add_option("--from", modFrom, "The unchanged archive or TEX file (default: ARCHIVE.zip.orig)");
    modCreate->add_option("--title", modTitle, "The mod's title");
    auto* modApply = modCmd->add_subcommand("apply", "Apply a mod to an archive: all its entries or none");
    modApply->add_option("mod", modFile, "MOD.qmod")->required();
    modApply->add_option("archive", input, "ARCHIVE.zip (changed in place)")->required();
    modApply->add_flag("--dry-run", dryRun, "Print what would be applied, change nothing");
    auto* modRemove = modCmd->add_subcommand(
        "remove", "Put back the kept original's bytes of the entries that still hold the mod's");
    modRemove->add_option("mod", modFile, "MOD.qmod")->required();
    modRemove->add_option("archive", input, "ARCHIVE.zip (changed in place)")->required();
    auto* modShow = modCmd->add_subcommand("show", "List what a mod changes");
    modShow->add_option("mod", modFile, "MOD.qmod")->required();
    modShow->add_flag("--json", json, "Print a JSON object");

    // Stands after the last command is added, as it compares against app's own list, and before
    // parse, which would otherwise report the word in its own terms.
    if (const auto unknown = UnknownCommand(arguments, app)) {
        std::cerr << *unknown << "\nRun with --help for more information.\n";
        return 2;
    }
    // Rules that span several options can be checked only when all values are in. They throw the
    // parser's own error type, so they leave through the same handler as its errors. --help and
    // --version throw out of parse itself and never reach these checks.
    try {
        app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
        if (exportCmd->parsed() && !selection.all && selection.offsets.empty() && selection.names.empty()) {
            throw CLI::ValidationError("export: one of --all, --offset or --name is required");
        }
        if (exportCmd->parsed() && mips && format != "png") {
            throw CLI::ValidationError("export: --mips needs --format png");
        }
        if (importCmd->parsed() && !image.empty() && !importDir.empty()) {
            throw CLI::ValidationError("import: use one of --file or --dir, not both");
        }
        // --convert is refused here too, since each level is taken as painted.
        if (importCmd->parsed() && !levelFiles.empty() && (!image.empty() || !importDir.empty() || convert)) {
            throw CLI::ValidationError("import: --levels takes the place of --file and goes without --dir or "
                                       "--convert");
        }
        // Both being set was refused above, so equal emptiness here means that neither was given.
        // An empty --file value counts as not given.
        if (importCmd->parsed() && levelFiles.empty() && image.empty() == importDir.empty()) {
            throw CLI::ValidationError("import: one of --file or --dir is required");
        }
        // This tests whether a value is present, not what it is: --offset 0 is refused with --dir
        // as well.
        if (importCmd->parsed() && !importDir.empty() && (offset || name)) {
            throw CLI::ValidationError("import: --dir takes no --offset or --name");
        }
        // --levels also passes through here, because its importDir is empty: it needs one entry to
        // go into.
        if (importCmd->parsed() && importDir.empty() && !offset && !name) {
            throw CLI::ValidationError("import: one of --offset or --name is required");
        }
        // The flag is shared with mod apply, where it stands alone, so the rule is tied to import.
        if (importCmd->parsed() && dryRun && importDir.empty()) {
            throw CLI::ValidationError("import: --dry-run needs --dir");
        }
        if (importCmd->parsed() && recursive && importDir.empty()) {
            throw CLI::ValidationError("import: --recursive needs --dir");
        }
        if (editCmd->parsed() && !offset && !name) {
            throw CLI::ValidationError("edit: one of --offset or --name is required");
        }
    } catch (const CLI::ParseError& e) {
        // exit prints the help, version or error text. Its result is 0 for --help and --version;
        // the parser's various error codes are folded into 2.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    // Made after parsing, because verbose has its final value only then.
    ConsoleReporter reporter(verbose, platform::StandardErrorIsTerminal());
    try {
        // Paths and kinds are converted inside this try, so that an exception from a conversion
        // ends in an exit code too.
        if (list->parsed()) {
            ListCommand(Paths(inputs), ParseTypes(types), json, std::cout, reporter);
        } else if (exportCmd->parsed()) {
            // count tells whether --types was typed, whatever its value. Typing
            // "RGBA,DXT1,DXT3,PALN" gives the same text as the default, yet leaves unknown kinds
            // out, which the default does not.
            selection.unknownLeftOut = exportTypes->count() > 0;
            ExportCommand(Paths(inputs), PathFromUtf8(outDir), selection, ParseTypes(types), xbox, std::cout,
                          reporter, format == "png", mips, noClobber);
        } else if (importCmd->parsed()) {
            if (!importDir.empty()) {
                ImportFolderCommand(PathFromUtf8(input), PathFromUtf8(importDir), xbox, convert, dryRun,
                                    std::cout, reporter, recursive);
            } else {
                // The checks above leave exactly one source filled: with --levels the image path
                // is empty, with --file the list of levels is.
                ImportCommand(PathFromUtf8(input), offset, name, PathFromUtf8(image), xbox, std::cout,
                              reporter, convert, Paths(levelFiles));
            }
        } else if (editCmd->parsed()) {
            EditCommand(PathFromUtf8(input), offset, name, editor, xbox, std::cout, reporter);
        } else if (extractCmd->parsed()) {
            ExtractCommand(PathFromUtf8(input), PathFromUtf8(toDir), std::cout, reporter);
        } else if (updateCmd->parsed()) {
            UpdateCommand(PathFromUtf8(input), PathFromUtf8(texFile), std::cout, reporter);
        } else if (restoreCmd->parsed()) {
            RestoreCommand(PathFromUtf8(input), restoreEntry, restoreOffset, std::cout, reporter);
        } else if (findCmd->parsed()) {
            // No --types becomes no filter at all rather than the default list, so entries of
            // unrecognised kinds are found as well.
            const auto kinds = findTypes->count() > 0 ? std::optional(ParseTypes(types)) : std::nullopt;
            const int code = FindCommand(PathFromUtf8(findFolder), findPattern, kinds, json,
                                         CatalogueCache::DefaultFolder(), std::cout, reporter);
            // find returns its own code, which may be 1 or 3 without any exception, so it leaves
            // here and has to flush for itself.
            std::cout.flush();
            return code;
        } else if (modCreate->parsed()) {
            ModCreateCommand(PathFromUtf8(input), PathFromUtf8(modFile), modFrom, modTitle, std::cout,
                             reporter);
        } else if (modApply->parsed()) {
            ModApplyCommand(PathFromUtf8(modFile), PathFromUtf8(input), dryRun, std::cout, reporter);
        } else if (modRemove->parsed()) {
            // The mod comes first and the archive second, as in apply; both are paths, so the
            // compiler would not notice a swap.
            ModRemoveCommand(PathFromUtf8(modFile), PathFromUtf8(input), std::cout, reporter);
        } else if (modShow->parsed()) {
            ModShowCommand(PathFromUtf8(modFile), json, std::cout);
        } else if (demoCmd->parsed()) {
            DemoCommand(PathFromUtf8(demoDir), std::cout, reporter);
        }
    } catch (const UsageError& e) {
        // Handlers are tried from the top, so wrong usage noticed only while a command runs gets 2
        // here, before the general handler could make it 1.
        reporter.Note(std::string("Error: ") + e.what());
        return 2;
    } catch (const AlreadyReported&) {
        // The reason has already been told, so only the code is left to give; edit ends this way
        // when its last save was refused.
        return 1;
    } catch (const std::exception& e) {
        reporter.Note(std::string("Error: ") + e.what());
        return 1;
    }
    std::cout.flush();
    return 0;
}
