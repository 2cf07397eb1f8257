// Replaces one entry of an archive the way Update ZIP does, for the tests that need a separate process:
// the disk-full case (run under a file-size limit) and the kill test, which can also have the process
// kill itself with SIGKILL at an exact step of the rewrite.
//
//   zip_update_tool ARCHIVE ROOTDIR ENTRY [--count] [--kill-at begin|write|sync|rename|committed N]
//
// Exit status 0 on success, 1 with the error on stderr, 2 for a usage error. --count prints the number of
// steps of each kind after a successful update, and the number of pieces copied from the old entry.
#include "archive/ZipMaster.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <string>

using namespace quornel;

namespace {

const std::map<std::string, ArchiveWriteStep> kSteps = {
    {"begin", ArchiveWriteStep::BeginWrite},    {"write", ArchiveWriteStep::Write},
    {"sync", ArchiveWriteStep::Sync},           {"rename", ArchiveWriteStep::Rename},
    {"committed", ArchiveWriteStep::Committed},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: zip_update_tool ARCHIVE ROOTDIR ENTRY [--count] [--kill-at STEP N]\n";
        return 2;
    }
    bool count = false;
    bool kill = false;
    ArchiveWriteStep killStep = ArchiveWriteStep::BeginWrite;
    long killAt = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count") {
            count = true;
        } else if (arg == "--kill-at" && i + 2 < argc && kSteps.count(argv[i + 1])) {
            kill = true;
            killStep = kSteps.at(argv[i + 1]);
            killAt = std::strtol(argv[i + 2], nullptr, 10);
            i += 2;
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }

    std::map<ArchiveWriteStep, long> seen;
    ZipMaster zip;
    zip.OnMessage = [](int code, const std::string& text) {
        std::cerr << "message " << code << ": " << text << "\n";
    };
    zip.WriteFaultHook = [&](ArchiveWriteStep step) {
        const long n = ++seen[step];
        if (kill && step == killStep && n >= killAt) {
#ifdef SIGKILL
            std::raise(SIGKILL);
#else
            // Windows has no SIGKILL: end at once, with no destructor, flush or exit handler run.
            std::_Exit(137);
#endif
        }
        return true;
    };
    zip.SetZipFileName(argv[1]);
    if (zip.ErrCode() != kZipOk && zip.ErrCode() != kZipGarbageAtEnd) {
        return 1;
    }
    zip.SetRootDir(argv[2]);
    zip.FSpecArgs() = {argv[3]};
    try {
        zip.Add();
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << "\n";
        return 1;
    }
    if (count) {
        for (const auto& [name, step] : kSteps) {
            std::cout << name << " " << seen[step] << "\n";
        }
        std::cout << "reused " << zip.ReusedPieces() << "\n";
    }
    return zip.SuccessCnt() == 1 ? 0 : 1;
}
