// What the window's benchmarks share: the clock, a program folder whose settings file starts the window
// without a question, and the programs' main.
#pragma once

#include "app/Application.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace quornel::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

inline std::filesystem::path ProgramFolderWithIni(const test::TempDir& dir) {
    const std::string folder = dir.Path().string() + "/";
    std::ofstream ini(dir / "quornel.ini", std::ios::binary | std::ios::trunc);
    ini << "[VSKEditor]\nTEXPath=" << folder << "\nExportPath=" << folder << "\nImportPath=" << folder
        << "\nTempPath=" << folder << "Temp/\nSearchValue=\nShowOnlyRGBA=1\nShowOnlyDXT1=1\nShowOnlyDXT3=1\n"
        << "ShowOnlyPALN=1\nSaveScript=0\nReadWarning=1\nXboxMode=0\n";
    return dir / "quornel";
}

// The benchmarks of the program, in the program's own application class, drawn offscreen unless
// QT_QPA_PLATFORM says otherwise.
inline int RunWindowBenchmarks(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quornel::bench
