// Crossing between the core's texts and paths and Qt's strings.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace quornel {

// A core text: UTF-8 where it is valid UTF-8, otherwise single-byte (a TEX name inside a message).
QString ToQt(const std::string& text);
// The UTF-8 form, as the settings file and the core's messages hold text.
std::string ToUtf8(const QString& text);

// The system's own separators ('\' on Windows), as the window shows paths and the settings file keeps them.
std::filesystem::path ToPath(const QString& text);
QString NativePath(const QString& path);
QString FromPath(const std::filesystem::path& path);
// A path as UTF-8 text, for the settings file and the archive component.
std::string PathToUtf8(const std::filesystem::path& path);
std::filesystem::path Utf8ToPath(const std::string& text);

} // namespace quornel
