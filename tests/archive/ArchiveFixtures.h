// Archives made by code for the archive tests and the benchmark: with Info-ZIP's zip, with libzip itself,
// and a look at what an archive really stores (names, methods, compressed bytes), read through libzip.
#pragma once

#include "support/TempDir.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quornel::test {

// Pixel-like bytes: smooth RGBA gradients with a little noise, compressing about as well as a texture.
inline std::vector<std::uint8_t> TextureLike(std::size_t size, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t state = seed * 2654435761u + 12345u;
    const std::size_t width = 512;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::size_t pixel = i / 4;
        const std::size_t x = pixel % width;
        const std::size_t y = pixel / width;
        const std::uint32_t noise = (state >> 24) & 0x0F;
        switch (i % 4) {
        case 0:
            out[i] = static_cast<std::uint8_t>((x / 2 + noise) & 0xFF);
            break;
        case 1:
            out[i] = static_cast<std::uint8_t>((y / 3 + noise) & 0xFF);
            break;
        case 2:
            out[i] = static_cast<std::uint8_t>(((x + y) / 4 + (noise >> 1)) & 0xFF);
            break;
        default:
            out[i] = (pixel / 4096) % 7 == 0 ? static_cast<std::uint8_t>(noise * 16) : 0xFF;
            break;
        }
    }
    return out;
}

// A path as libzip takes it: UTF-8 on Windows (string() would be the ANSI code page there), bytes elsewhere.
inline std::string Utf8Name(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

inline std::vector<std::uint8_t> TextBytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::string ShellQuote(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a shell command with its output kept in output; true when it exits with 0.
inline bool RunCommand(const std::string& command, std::string* output = nullptr) {
    // ctest runs every test in its own process at the same time: the name must differ between processes.
    static int counter = 0;
    const auto log =
        std::filesystem::temp_directory_path() /
        ("quornel-cmd-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++counter) + ".log");
    const int status = std::system(("{ " + command + "; } >" + ShellQuote(log) + " 2>&1").c_str());
    if (output) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    std::error_code ec;
    std::filesystem::remove(log, ec);
    return status == 0;
}

inline bool HaveTool(const std::string& name) {
#ifdef _WIN32
    // No POSIX shell to ask: the program is looked for on PATH.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ';');) {
        std::error_code ec;
        if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / (name + ".exe"), ec)) {
            return true;
        }
    }
    return false;
#else
    return RunCommand("command -v " + name);
#endif
}

struct FixtureFile {
    std::string name; // relative path, '/' separated
    std::vector<std::uint8_t> data;
};

struct LibzipEntry {
    std::string name;
    std::vector<std::uint8_t> data;
    bool store = false;
    bool symlink = false; // marked as a Unix symbolic link in its external attributes
};

// Writes the entries with libzip itself, names exactly as given.
inline void MakeLibzipArchive(const std::filesystem::path& archive, const std::vector<LibzipEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(Utf8Name(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        throw std::runtime_error("zip_open failed");
    }
    for (const LibzipEntry& entry : entries) {
        zip_source_t* src = zip_source_buffer(za, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(za, entry.name.c_str(), src, ZIP_FL_ENC_RAW);
        if (index < 0) {
            zip_source_free(src);
            zip_discard(za);
            throw std::runtime_error("zip_file_add failed");
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                                 entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        if (entry.symlink) {
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(0120777) << 16);
        }
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        throw std::runtime_error("zip_close failed");
    }
}

// Writes the files under folder and archives them with Info-ZIP zip (names in the given order;
// names ending in ".bin" are stored, to have a second method in the archive).
inline void MakeInfoZipArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                               const std::vector<FixtureFile>& files) {
    std::string names;
    for (const FixtureFile& file : files) {
        const auto path = folder / file.name;
        std::filesystem::create_directories(path.parent_path());
        WriteBytes(path, file.data);
        names += ' ';
        names += ShellQuote(file.name);
    }
#ifdef _WIN32
    // Without a POSIX shell and Info-ZIP the same entries are written by libzip: the tests that need
    // Info-ZIP's own layout skip themselves there.
    if (!HaveTool("zip")) {
        std::vector<LibzipEntry> entries;
        for (const FixtureFile& file : files) {
            entries.push_back({file.name, file.data, file.name.ends_with(".bin")});
        }
        MakeLibzipArchive(archive, entries);
        return;
    }
#endif
    std::string output;
    if (!RunCommand("cd " + ShellQuote(folder) + " && zip -q -X -n .bin " + ShellQuote(archive) + names,
                    &output)) {
        throw std::runtime_error("zip failed: " + output);
    }
}

// What an archive stores for one entry, read raw (no decompression).
struct StoredEntry {
    std::string name;
    int method = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> compressed;

    bool operator==(const StoredEntry&) const = default;
};

inline std::vector<StoredEntry> ReadStoredEntries(const std::filesystem::path& archive) {
    int err = 0;
    zip_t* za = zip_open(Utf8Name(archive).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) {
        throw std::runtime_error("cannot open " + archive.string() + " (libzip error " + std::to_string(err) +
                                 ")");
    }
    std::vector<StoredEntry> out;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
        StoredEntry entry;
        entry.name = st.name;
        entry.method = st.comp_method;
        entry.crc = st.crc;
        entry.size = st.size;
        entry.compressed.resize(st.comp_size);
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        std::size_t got = 0;
        while (zf && got < entry.compressed.size()) {
            const zip_int64_t n = zip_fread(zf, entry.compressed.data() + got, entry.compressed.size() - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        if (zf) {
            zip_fclose(zf);
        }
        entry.compressed.resize(got);
        out.push_back(std::move(entry));
    }
    zip_discard(za);
    return out;
}

// The uncompressed bytes of an entry, through libzip (which checks the CRC).
inline std::vector<std::uint8_t> ReadEntryData(const std::filesystem::path& archive,
                                               const std::string& name) {
    int err = 0;
    zip_t* za = zip_open(Utf8Name(archive).c_str(), ZIP_RDONLY, &err);
    if (!za) {
        throw std::runtime_error("cannot open " + archive.string());
    }
    std::vector<std::uint8_t> out;
    const zip_int64_t index = zip_name_locate(za, name.c_str(), 0);
    zip_stat_t st;
    if (index >= 0 && zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) == 0) {
        out.resize(st.size);
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
        std::size_t got = 0;
        while (zf && got < out.size()) {
            const zip_int64_t n = zip_fread(zf, out.data() + got, out.size() - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        if (zf) {
            zip_fclose(zf);
        }
        out.resize(got);
    }
    zip_discard(za);
    return out;
}

// Every file and folder under folder, relative and '/' separated, sorted.
inline std::vector<std::string> ListTree(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        out.push_back(it->path().lexically_relative(folder).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace quornel::test
