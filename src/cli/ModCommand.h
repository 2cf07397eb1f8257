// quornel-cli mod create|apply|remove|show: thin calls into workspace/ModApply, one line per entry.
#pragma once

#include "cli/ConsoleReporter.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace quornel::cli {

void ModCreateCommand(const std::filesystem::path& archive, const std::filesystem::path& modPath,
                      const std::optional<std::string>& from, const std::string& title, std::ostream& out,
                      ConsoleReporter& reporter);
void ModApplyCommand(const std::filesystem::path& mod, const std::filesystem::path& archive, bool dryRun,
                     std::ostream& out, ConsoleReporter& reporter);
// Error after the lines when an entry was refused (the others are removed).
void ModRemoveCommand(const std::filesystem::path& mod, const std::filesystem::path& archive,
                      std::ostream& out, ConsoleReporter& reporter);
void ModShowCommand(const std::filesystem::path& mod, bool json, std::ostream& out);

} // namespace quornel::cli
