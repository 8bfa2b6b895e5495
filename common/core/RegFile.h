#pragma once

#include "RegistryTree.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

/// What could be read from a .reg text, and what could not.
struct RegFileContent {
    RegistryTree tree;
    /// One line per part that could not be read ("línea 7: ..."); empty
    /// when the whole text was understood.
    std::vector<std::string> problems;

    bool complete() const { return problems.empty(); }
};

/// Reads the Windows registry export format ("Windows Registry Editor
/// Version 5.00", [key] sections, "name"=value lines) from UTF-8 text. Never
/// fails: whatever cannot be understood is skipped and listed in `problems`.
///
/// Value forms: "text" is REG_SZ whose bytes are the text and one terminating
/// zero; dword:xxxxxxxx is REG_DWORD (exactly eight hex digits); hex:.. is
/// REG_BINARY and hex(N):.. type N (hex), with the bytes listed as written.
RegFileContent parseRegFile(std::string_view text);

/// The .reg text for `tree`, CR LF line ends. Values use the plain "text" and
/// dword forms only when those carry the exact bytes; anything else is
/// written as hex(N), so parseRegFile gives back an equal tree.
std::string formatRegFile(const RegistryTree& tree);

} // namespace kestrova
