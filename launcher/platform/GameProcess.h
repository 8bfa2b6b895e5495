#pragma once

#include "GameCommandLine.h"

#include <filesystem>
#include <string>

namespace kestrova::launcher {

/// Starts the game without waiting for it: `line.program` with `line.arguments`,
/// in `workingFolder`, its window shown normally. Returns false (and says why
/// in `error`) when the program could not be started.
bool startGameProcess(const GameCommandLine& line, const std::filesystem::path& workingFolder,
                      std::string* error = nullptr);

} // namespace kestrova::launcher
