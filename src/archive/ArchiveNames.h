// Recognising a resource archive by its entries' names, finding its TEX entry, and turning a stored entry
// name into a place on disk that cannot lie outside the extraction folder.
#pragma once

#include <filesystem>
#include <string>

namespace quornel {

class ZipMaster;

// True when every entry name of the directory, upper-cased, contains baseName upper-cased; an archive
// without entries gives true, an empty base name is refused otherwise.
bool IsKnownArchiveName(const ZipMaster& zip, const std::string& baseName);

// The stored name of the first entry, in directory order, whose upper-cased name contains ".TEX"; empty
// text if there is none.
std::string TexNameForArchive(const ZipMaster& zip);

// The place under baseDir where the entry name is written, or Error when the name is empty, absolute, has
// a drive letter, holds a ".." step or names no file. "\" and "/" both separate folders, on every system,
// and each step is made a name every system keeps (PortableFileName: "a:b" -> "a_b", "nul.tex" ->
// "nul_.tex", "x.tex." -> "x.tex_"), so that the same files are made everywhere.
std::filesystem::path SafeEntryPath(const std::filesystem::path& baseDir, const std::string& entryName);

} // namespace quornel
