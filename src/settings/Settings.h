// The program's settings: twelve keys in the section "VSKEditor" of the INI file beside the executable, or in
// the user's configuration folder for an installed copy that cannot write beside itself.
// Nothing is cached: every getter reads the file, every setter writes it at once.
#pragma once

#include "settings/IniFile.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quornel {

namespace settings_key {
inline constexpr std::string_view kSection = "VSKEditor";

inline constexpr std::string_view kTexPath = "TEXPath";
inline constexpr std::string_view kExportPath = "ExportPath";
inline constexpr std::string_view kImportPath = "ImportPath";
inline constexpr std::string_view kTempPath = "TempPath";
inline constexpr std::string_view kSearchValue = "SearchValue";
inline constexpr std::string_view kShowOnlyRgba = "ShowOnlyRGBA";
inline constexpr std::string_view kShowOnlyDxt1 = "ShowOnlyDXT1";
inline constexpr std::string_view kShowOnlyDxt3 = "ShowOnlyDXT3";
inline constexpr std::string_view kShowOnlyPaln = "ShowOnlyPALN";
inline constexpr std::string_view kSaveScript = "SaveScript";
inline constexpr std::string_view kReadWarning = "ReadWarning";
inline constexpr std::string_view kXboxMode = "XboxMode";
// The preview window's: written only once changed, never by a first run or an upgrade.
inline constexpr std::string_view kPreviewPlace = "PreviewPlace";
inline constexpr std::string_view kPreviewChannels = "PreviewChannels";
inline constexpr std::string_view kPreviewZoom = "PreviewZoom";
// The multi-export's PNG choice in Options: written only once the box is toggled, never by a first run or an
// upgrade.
inline constexpr std::string_view kExportPng = "ExportPNG";
// Whether an archive's first change keeps the original beside it (NAME.zip.orig): written only once
// changed, never by a first run or an upgrade.
inline constexpr std::string_view kKeepOriginal = "KeepOriginal";
// Whether the list and the grid show thumbnails: written only once changed, never by a first run or an
// upgrade.
inline constexpr std::string_view kThumbnails = "Thumbnails";
// The program Edit opens its pictures with, in place of the system's one for PNG files: written only once
// the user names one.
inline constexpr std::string_view kEditorProgram = "EditorProgram";
// Whether the preview window was open at Exit, and so opens at the next start: written only once changed.
inline constexpr std::string_view kPreviewOpen = "PreviewOpen";

// The order in which a first run writes the keys.
inline constexpr std::array<std::string_view, 12> kFirstRunOrder = {
    kTexPath,      kExportPath,   kImportPath,   kTempPath,   kSearchValue, kShowOnlyRgba,
    kShowOnlyDxt1, kShowOnlyDxt3, kShowOnlyPaln, kSaveScript, kReadWarning, kXboxMode};

// The order in which an older file gets its one missing key per start.
inline constexpr std::array<std::string_view, 12> kUpgradeOrder = {
    kSearchValue,  kTexPath,      kTempPath,   kReadWarning, kShowOnlyRgba, kShowOnlyDxt1,
    kShowOnlyDxt3, kShowOnlyPaln, kSaveScript, kXboxMode,    kExportPath,   kImportPath};
} // namespace settings_key

// folder with the native separator added unless it already ends in one; an empty text stays empty.
std::string WithTrailingSeparator(std::string folder);

// Where an installed copy keeps its files: the settings file in config/quornel/quornel.ini, the temporary
// folder by default in cache/quornel/Temp/. An empty folder is one the environment does not name.
struct UserFolders {
    std::filesystem::path config;
    std::filesystem::path cache;
};

// The user's home folder as the environment names it (%USERPROFILE% on Windows, $HOME elsewhere), taken
// only when it is a full path; empty otherwise.
std::filesystem::path HomeFolderFrom(const std::function<std::optional<std::string>(const char*)>& lookup);

// The user's folders as the environment names them: on Windows %APPDATA% and %LOCALAPPDATA%, elsewhere
// $XDG_CONFIG_HOME and $XDG_CACHE_HOME, or ~/.config and ~/.cache when those are unset, empty or relative.
// lookup gives a variable's value (UTF-8), nullopt when it is not set.
UserFolders UserFoldersFrom(const std::function<std::optional<std::string>(const char*)>& lookup);

class Settings {
public:
    // iniPath: the settings file; programFolder: the executable's folder, the base of the folder defaults.
    Settings(std::filesystem::path iniPath, const std::filesystem::path& programFolder);
    // dataFolder: the base of the temporary folder's default and of a relative TempPath, in place of the
    // program folder.
    // startFolder: the first-run value and default of the three folder keys; empty: the program folder.
    Settings(std::filesystem::path iniPath, const std::filesystem::path& programFolder,
             const std::filesystem::path& dataFolder, const std::filesystem::path& startFolder = {});

    // The settings file of an executable: its full path with the extension replaced by ".ini".
    static std::filesystem::path PathForExecutable(const std::filesystem::path& executable);
    // A portable copy, whose folder takes new files, keeps everything beside the executable (made absolute),
    // with its folder as the program folder. An installed one keeps its settings file and temporary folder
    // in the user's folders (the configuration folder is made when missing); its program folder stays the
    // executable's. Without both user folders the program folder is used whatever it allows.
    // An installed copy starts TEXPath, ExportPath and ImportPath at home, the user's home folder (an empty
    // one: the program folder), where the dialogs can write; a portable copy starts them at its own folder.
    static Settings ForExecutable(const std::filesystem::path& executable);
    static Settings ForExecutable(const std::filesystem::path& executable, const UserFolders& user,
                                  const std::filesystem::path& home = {});

    IniFile& File() { return file_; }
    const IniFile& File() const { return file_; }
    const std::filesystem::path& Path() const { return file_.Path(); }

    // The program folder as text, ending in the native separator; the data folder, likewise (the program
    // folder for a portable copy); and the data folder's "Temp" subfolder, the temporary folder's default.
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& DataFolder() const { return dataFolder_; }
    std::string DefaultTempPath() const;

    // The value a first run (or an upgrade) writes for key, as stored text. key must be one of the twelve.
    std::string FirstRunValue(std::string_view key) const;

    // Brings the file up to date: with no key in the section, all twelve keys in first-run order, in one
    // atomic write; otherwise the first missing key of the upgrade order alone. Returns the keys written.
    std::vector<std::string_view> FirstRunOrUpgrade();

    // Folder keys: the text as stored (an empty value stays empty); the defaults end in a separator.
    std::string TexPath() const;
    void SetTexPath(std::string_view value);
    std::string ExportPath() const;
    void SetExportPath(std::string_view value);
    std::string ImportPath() const;
    void SetImportPath(std::string_view value);
    std::string TempPath() const;
    void SetTempPath(std::string_view value);

    std::string SearchValue() const;
    void SetSearchValue(std::string_view value);

    bool ShowOnlyRgba() const;
    void SetShowOnlyRgba(bool value);
    bool ShowOnlyDxt1() const;
    void SetShowOnlyDxt1(bool value);
    bool ShowOnlyDxt3() const;
    void SetShowOnlyDxt3(bool value);
    bool ShowOnlyPaln() const;
    void SetShowOnlyPaln(bool value);
    // Written "0" by a first run, yet read with the default true.
    bool SaveScript() const;
    void SetSaveScript(bool value);
    bool ReadWarning() const;
    void SetReadWarning(bool value);
    bool XboxMode() const;
    void SetXboxMode(bool value);
    // Whether a multi-export writes PNG pictures in place of Targa and DDS files; false while absent.
    bool ExportPng() const;
    void SetExportPng(bool value);
    // Whether an archive's first change keeps its original; true while absent. The setter writes only a
    // value that differs from what is read, so the key appears once the user turns keeping off.
    bool KeepOriginal() const;
    void SetKeepOriginal(bool value);
    // Whether the entries' thumbnails are shown; true while absent, written only when it changes.
    bool Thumbnails() const;
    void SetThumbnails(bool value);
    // The editor program's path; empty while absent (the system's program for PNG files). The setter
    // writes only a value that differs from what is read.
    std::string EditorProgram() const;
    void SetEditorProgram(std::string_view value);
    // Whether the preview opens at start; false while absent. The setter writes only a change.
    bool PreviewOpen() const;
    void SetPreviewOpen(bool value);

    // The preview window's place ("x,y,width,height"), channels ("RGBA", "RGB", "Alpha") and zoom ("Fit",
    // "1:1" or a percentage), as stored; empty text while absent. Each setter writes only a value that
    // differs from the stored one, so the keys appear once the user changes something.
    std::string PreviewValue(std::string_view key) const;
    void SetPreviewValue(std::string_view key, std::string_view value);

private:
    std::string ReadText(std::string_view key, std::string_view def) const;
    void WriteText(std::string_view key, std::string_view value);
    bool ReadFlag(std::string_view key, bool def) const;
    void WriteFlag(std::string_view key, bool value);

    IniFile file_;
    std::string programFolder_;
    std::string dataFolder_;
    // Where the folder keys start: the program folder, or an installed copy's home folder.
    std::string startFolder_;
};

} // namespace quornel
