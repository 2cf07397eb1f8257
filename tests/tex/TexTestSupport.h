// Writes a built TEX file into a temporary folder and opens it as the program does.
#pragma once

#include "common/Error.h"
#include "common/FileStream.h"
#include "support/TempDir.h"
#include "tex/TexBuilder.h"

#include <string>

namespace quornel::test {

class TexFile {
public:
    explicit TexFile(const TexLayout& layout, const std::string& name = "test.tex") : path_(dir_ / name) {
        layout.WriteTo(path_);
        stream_ = FileStream(path_, FileStream::Mode::Read);
    }
    explicit TexFile(const std::vector<std::uint8_t>& bytes) : path_(dir_ / "test.tex") {
        WriteBytes(path_, bytes);
        stream_ = FileStream(path_, FileStream::Mode::Read);
    }

    FileStream& Stream() { return stream_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    TempDir dir_;
    std::filesystem::path path_;
    FileStream stream_;
};

// The message of the Error that f throws, or "" when it throws none.
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

} // namespace quornel::test
