// How the operator's tools end with an error: their name, the message, and the exit status.
#pragma once

#include <iostream>
#include <string>
#include <string_view>

namespace kestrova::tools {

/// A tool's name and its usage text, for its error messages.
struct ToolMessages {
    std::string_view name;
    std::string_view usage;

    /// "<name>: <message>" on the error output; exit status 1 (the work failed).
    int fail(const std::string& message) const
    {
        std::cerr << name << ": " << message << "\n";
        return 1;
    }

    /// The same, then the usage text; exit status 2 (the command was wrong).
    int usageError(const std::string& message) const
    {
        std::cerr << name << ": " << message << "\n\n" << usage;
        return 2;
    }
};

} // namespace kestrova::tools
