/*
 * Decides where the settings file and the default folders lie, and maps each setting to one key of
 * a single INI section. ForExecutable chooses between the program folder and the user's folders
 * and passes the result to the constructor, which keeps the folders as text ready for
 * concatenation. FirstRunValue and the getters derive their folder defaults from that text.
 * Getters and setters go through ReadText, WriteText, ReadFlag and WriteFlag, so the file is the
 * only state holding a setting. FirstRunOrUpgrade fills in missing keys, but the getters carry
 * defaults of their own and work without it.
 */
#include "settings/Settings.h"

#include "common/FileStream.h"
#include "common/platform/Platform.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace quornel {

using namespace settings_key;

namespace {

// The cast is needed on Windows, where preferred_separator is a wchar_t; both possible separators
// fit in a char.
constexpr char kNativeSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

bool EndsWithSeparator(std::string_view folder) {
    // A forward slash counts on Windows too, so "C:/Data/" gets no second separator. The empty
    // test comes first because back() on an empty text is undefined.
    return !folder.empty() && (folder.back() == '/' || folder.back() == kNativeSeparator);
}

std::string FolderText(std::filesystem::path folder) {
    folder.make_preferred();
    return WithTrailingSeparator(DisplayName(folder));
}

// A folder named by the environment, taken only when it is a full path (a relative one would follow the
// working folder).
std::filesystem::path FullFolder(const std::optional<std::string>& value) {
    // Unset and empty variables end alike, as an empty path, which callers take as "no such
    // folder".
    if (!value || value->empty()) {
        return {};
    }
    // Going through u8string makes the path read the bytes as UTF-8; on Windows a plain
    // std::string would be taken in the ANSI code page.
    std::filesystem::path folder(std::u8string(value->begin(), value->end()));
    return folder.is_absolute() ? folder : std::filesystem::path();
}

} // namespace

std::string WithTrailingSeparator(std::string folder) {
    // Without the empty test, an empty text would become a lone separator, which names the root
    // folder.
    if (!folder.empty() && !EndsWithSeparator(folder)) {
        folder.push_back(kNativeSeparator);
    }
    return folder;
}

std::filesystem::path HomeFolderFrom(const std::function<std::optional<std::string>(const char*)>& lookup) {
#ifdef _WIN32
    return FullFolder(lookup("USERPROFILE"));
#else
    return FullFolder(lookup("HOME"));
#endif
}

UserFolders UserFoldersFrom(const std::function<std::optional<std::string>(const char*)>& lookup) {
#ifdef _WIN32
    return {FullFolder(lookup("APPDATA")), FullFolder(lookup("LOCALAPPDATA"))};
#else
    const std::filesystem::path home = FullFolder(lookup("HOME"));
    const auto xdg = [&](const char* name, const char* fallback) {
        std::filesystem::path folder = FullFolder(lookup(name));
        // With HOME=/home/user, an XDG_CONFIG_HOME of "conf" is refused as relative and the result
        // is /home/user/.config. With no usable HOME the folder stays empty, which makes
        // ForExecutable stay with the program folder.
        if (folder.empty() && !home.empty()) {
            folder = home / fallback;
        }
        return folder;
    };
    return {xdg("XDG_CONFIG_HOME", ".config"), xdg("XDG_CACHE_HOME", ".cache")};
#endif
}

Settings::Settings(std::filesystem::path iniPath, const std::filesystem::path& programFolder)
    : Settings(std::move(iniPath), programFolder, programFolder) {}

Settings::Settings(std::filesystem::path iniPath, const std::filesystem::path& programFolder,
                   const std::filesystem::path& dataFolder, const std::filesystem::path& startFolder)
    : file_(std::move(iniPath)), programFolder_(FolderText(programFolder)),
      dataFolder_(FolderText(dataFolder)),
      startFolder_(startFolder.empty() ? programFolder_ : FolderText(startFolder)) {}

std::filesystem::path Settings::PathForExecutable(const std::filesystem::path& executable) {
    auto path = executable;
    // Only the last extension is replaced: "tool.exe" and plain "tool" both give "tool.ini".
    path.replace_extension(".ini");
    return path;
}

Settings Settings::ForExecutable(const std::filesystem::path& executable) {
    return ForExecutable(executable, UserFoldersFrom(platform::EnvironmentVariable),
                         HomeFolderFrom(platform::EnvironmentVariable));
}

Settings Settings::ForExecutable(const std::filesystem::path& executable, const UserFolders& user,
                                 const std::filesystem::path& home) {
    std::error_code ec;
    // Made absolute before parent_path is taken, since a bare "tool.exe" has an empty parent. The
    // error_code form lets a failure fall back to the path as given instead of throwing.
    auto full = std::filesystem::absolute(executable, ec);
    if (ec) {
        full = executable;
    }
    const auto programFolder = full.parent_path();
    // One missing user folder is enough to stay with the program folder, and the write check is
    // then not run at all.
    if (user.config.empty() || user.cache.empty() || platform::CanCreateFilesIn(programFolder)) {
        return Settings(PathForExecutable(full), programFolder);
    }
    // Only the configuration folder is created here; the cache folder is just passed on as a path.
    const auto configFolder = user.config / "quornel";
    // A folder that cannot be made shows as the settings write's own error at the first write.
    std::filesystem::create_directories(configFolder, ec);
    // The program's own folder takes no exports there, and the dialogs would start in it.
    return Settings(configFolder / "quornel.ini", programFolder, user.cache / "quornel", home);
}

std::string Settings::DefaultTempPath() const {
    // dataFolder_ already ends in a separator, so a cache folder of /home/user/.cache gives
    // "/home/user/.cache/quornel/Temp/".
    return dataFolder_ + "Temp" + kNativeSeparator;
}

// Keys are matched exactly here, letter case included. A key added to kFirstRunOrder or
// kUpgradeOrder needs a branch here as well, or FirstRunOrUpgrade throws on reaching it.
std::string Settings::FirstRunValue(std::string_view key) const {
    if (key == kTexPath || key == kExportPath || key == kImportPath) {
        return startFolder_;
    }
    if (key == kTempPath) {
        return DefaultTempPath();
    }
    if (key == kSearchValue) {
        return {};
    }
    if (key == kShowOnlyRgba || key == kShowOnlyDxt1 || key == kShowOnlyDxt3 || key == kShowOnlyPaln) {
        return "1";
    }
    if (key == kSaveScript || key == kReadWarning || key == kXboxMode) {
        return "0";
    }
    throw std::invalid_argument("unknown settings key " + std::string(key));
}

// The returned views point at the key constants, so they outlive this object.
std::vector<std::string_view> Settings::FirstRunOrUpgrade() {
    if (!file_.SectionExists(kSection)) {
        // One atomic write: a crash cannot leave a half-written section that later starts would take
        // for an older file and fill in one key at a time.
        std::vector<std::pair<std::string, std::string>> values;
        for (const std::string_view key : kFirstRunOrder) {
            values.emplace_back(std::string(key), FirstRunValue(key));
        }
        file_.WriteStrings(kSection, values);
        return {kFirstRunOrder.begin(), kFirstRunOrder.end()};
    }
    for (const std::string_view key : kUpgradeOrder) {
        // Presence is tested, not content, so a key the user left empty is not refilled. A file
        // lacking TempPath and XboxMode gets TempPath on this call and XboxMode on the next.
        if (!file_.ValueExists(kSection, key)) {
            file_.WriteString(kSection, key, FirstRunValue(key));
            return {key};
        }
    }
    return {};
}

std::string Settings::ReadText(std::string_view key, std::string_view def) const {
    return file_.ReadString(kSection, key, def);
}

void Settings::WriteText(std::string_view key, std::string_view value) {
    file_.WriteString(kSection, key, value);
}

bool Settings::ReadFlag(std::string_view key, bool def) const {
    // def also covers text that is no integer: "yes" reads as def, while "2" reads as true.
    return file_.ReadBool(kSection, key, def);
}

void Settings::WriteFlag(std::string_view key, bool value) {
    file_.WriteBool(kSection, key, value);
}

std::string Settings::TexPath() const {
    return ReadText(kTexPath, startFolder_);
}
void Settings::SetTexPath(std::string_view value) {
    WriteText(kTexPath, value);
}
std::string Settings::ExportPath() const {
    return ReadText(kExportPath, startFolder_);
}
void Settings::SetExportPath(std::string_view value) {
    WriteText(kExportPath, value);
}
std::string Settings::ImportPath() const {
    return ReadText(kImportPath, startFolder_);
}
void Settings::SetImportPath(std::string_view value) {
    WriteText(kImportPath, value);
}
std::string Settings::TempPath() const {
    std::string value = ReadText(kTempPath, DefaultTempPath());
    // A relative folder would follow the working folder, which then gets emptied: it is taken from the data
    // folder instead (beside a portable program, where a program started from its own folder finds it too).
    const std::filesystem::path path(std::u8string(value.begin(), value.end()));
    // "Work" becomes the data folder followed by "Work". On Windows "D:Work" and "\Work" have a
    // root part and stay as stored. An empty value must not get the prefix, since it would then
    // name the data folder itself.
    if (!value.empty() && !path.has_root_name() && !path.has_root_directory()) {
        value.insert(0, dataFolder_);
    }
    return value;
}
void Settings::SetTempPath(std::string_view value) {
    WriteText(kTempPath, value);
}
std::string Settings::SearchValue() const {
    return ReadText(kSearchValue, "");
}
void Settings::SetSearchValue(std::string_view value) {
    WriteText(kSearchValue, value);
}

bool Settings::ShowOnlyRgba() const {
    return ReadFlag(kShowOnlyRgba, true);
}
void Settings::SetShowOnlyRgba(bool value) {
    WriteFlag(kShowOnlyRgba, value);
}
bool Settings::ShowOnlyDxt1() const {
    return ReadFlag(kShowOnlyDxt1, true);
}
void Settings::SetShowOnlyDxt1(bool value) {
    WriteFlag(kShowOnlyDxt1, value);
}
bool Settings::ShowOnlyDxt3() const {
    return ReadFlag(kShowOnlyDxt3, true);
}
void Settings::SetShowOnlyDxt3(bool value) {
    WriteFlag(kShowOnlyDxt3, value);
}
bool Settings::ShowOnlyPaln() const {
    return ReadFlag(kShowOnlyPaln, true);
}
void Settings::SetShowOnlyPaln(bool value) {
    WriteFlag(kShowOnlyPaln, value);
}
bool Settings::SaveScript() const {
    return ReadFlag(kSaveScript, true);
}
void Settings::SetSaveScript(bool value) {
    WriteFlag(kSaveScript, value);
}
bool Settings::ReadWarning() const {
    return ReadFlag(kReadWarning, false);
}
void Settings::SetReadWarning(bool value) {
    WriteFlag(kReadWarning, value);
}
bool Settings::XboxMode() const {
    return ReadFlag(kXboxMode, false);
}
void Settings::SetXboxMode(bool value) {
    WriteFlag(kXboxMode, value);
}
bool Settings::ExportPng() const {
    return ReadFlag(kExportPng, false);
}
void Settings::SetExportPng(bool value) {
    WriteFlag(kExportPng, value);
}
bool Settings::KeepOriginal() const {
    return ReadFlag(kKeepOriginal, true);
}
void Settings::SetKeepOriginal(bool value) {
    // Compared with the value as read, default included: while the key is absent, true writes
    // nothing and false writes "0". Going back to true then writes "1", as the key stays in the
    // file.
    if (KeepOriginal() != value) {
        WriteFlag(kKeepOriginal, value);
    }
}
bool Settings::Thumbnails() const {
    return ReadFlag(kThumbnails, true);
}
void Settings::SetThumbnails(bool value) {
    if (Thumbnails() != value) {
        WriteFlag(kThumbnails, value);
    }
}

std::string Settings::EditorProgram() const {
    return ReadText(kEditorProgram, "");
}
void Settings::SetEditorProgram(std::string_view value) {
    // Clearing a stored program leaves the key in place with an empty value, which reads the same
    // as an absent one.
    if (EditorProgram() != value) {
        WriteText(kEditorProgram, value);
    }
}

bool Settings::PreviewOpen() const {
    return ReadFlag(kPreviewOpen, false);
}
void Settings::SetPreviewOpen(bool value) {
    if (PreviewOpen() != value) {
        WriteFlag(kPreviewOpen, value);
    }
}

// The key is not checked against the preview keys; whatever name the caller passes is looked up in
// the section.
std::string Settings::PreviewValue(std::string_view key) const {
    return ReadText(key, "");
}
void Settings::SetPreviewValue(std::string_view key, std::string_view value) {
    if (PreviewValue(key) != value) {
        WriteText(key, value);
    }
}

} // namespace quornel
