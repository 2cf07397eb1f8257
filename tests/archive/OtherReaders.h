// Info-ZIP, 7-Zip and Python's zipfile testing an archive the tests wrote.
#pragma once

#include "archive/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quornel::test {

inline std::string SevenZip() {
    return HaveTool("7zz") ? "7zz" : "7z";
}

// Info-ZIP, 7-Zip and Python all read the archive and every CRC matches.
inline void ExpectReadableByOtherTools(const std::filesystem::path& archive) {
#ifdef _WIN32
    // Info-ZIP, 7-Zip and Python are run through a POSIX shell; libzip's own reading checks the CRCs there.
    (void)archive;
    return;
#endif
    std::string output;
    EXPECT_TRUE(RunCommand("unzip -t " + ShellQuote(archive), &output)) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
    EXPECT_TRUE(RunCommand(SevenZip() + " t " + ShellQuote(archive), &output)) << output;
    EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
    EXPECT_TRUE(RunCommand("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                           "sys.exit(0 if z.testzip() is None else 1)' " +
                               ShellQuote(archive),
                           &output))
        << output;
}

} // namespace quornel::test
