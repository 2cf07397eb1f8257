/*
 * Converts text and paths between the standard library's types and Qt's; paths on their way to or
 * from std::string go through u8string, so the result does not hang on the system's narrow
 * encoding.
 */
#include "app/QtText.h"

#include <QDir>
#include <QStringDecoder>

namespace quornel {

QString ToQt(const std::string& text) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    // One bad sequence has the whole text read again as Latin-1, one character a byte: E9 41
    // becomes "éA", without a replacement mark.
    if (utf8.hasError()) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    return out;
}

std::string ToUtf8(const QString& text) {
    return text.toStdString();
}

std::filesystem::path ToPath(const QString& text) {
    // Qt writes '/' on every system: on Windows the path is shown and stored with its own '\'.
    return std::filesystem::path(text.toStdU16String()).make_preferred();
}

QString NativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString FromPath(const std::filesystem::path& path) {
    return ToQt(PathToUtf8(path));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::filesystem::path Utf8ToPath(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace quornel
