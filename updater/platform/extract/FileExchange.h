#pragma once

#include "RenameJournal.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kestrova::updater {

/// Swaps two existing entries of one file system in one step: afterwards `a`
/// names what `b` named and the reverse, with no moment in which either name
/// is missing. False, changing nothing, where the system or the file system
/// cannot do it (`error` says why); the caller then moves the files one at a
/// time.
bool exchangeFiles(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error);

/// How replaceKeeping() ended.
enum class KeptReplace {
    Replaced, ///< `target` is what `source` was, and `kept` names the file it replaced
    NotDone,  ///< nothing changed (`error` says why): the caller moves the files one at a time
    KeptLeft, ///< nothing moved, but `kept` still names `target`'s file too: it could not be removed
};

/// Puts `source` in place of `target` in one step, keeping the file it
/// replaces: `kept` (which must not exist) is first made a second name of
/// `target`'s file, then `source` renamed over `target`, so that `target`
/// is never missing. Done only where the system allows both steps and
/// nothing holds `target` (a program's open file, a running program, a
/// read-only file are left to the caller's two renames, which say what is
/// wrong); otherwise `kept` is removed again and nothing changed.
KeptReplace replaceKeeping(const std::filesystem::path& source, const std::filesystem::path& target,
                           const std::filesystem::path& kept, std::error_code& error);

/// The identity of `path` itself (a link is not followed); nothing where the
/// system gives none or the file is missing.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

/// Whether `path` itself is a link of any kind: a symbolic link, or on
/// Windows any reparse point (junctions and mount points too). False when
/// nothing stands there.
bool isLink(const std::filesystem::path& path);

/// Whether `path` itself (a link is not followed) belongs to the account
/// this program runs as: what it created there, and nothing another account
/// planted. False when nothing stands there.
bool ownedByThisAccount(const std::filesystem::path& path);

} // namespace kestrova::updater
