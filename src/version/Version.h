#pragma once
// The build's version, one for the editor, kredit-cli and krv-emulator (cmake/Version.cmake writes
// it at every build).
#include <string>

namespace kr::version
{
/** The project's version, plus the commit when built from a git checkout
    ("1.2.0+git20250314.1a2b3c4"; ".dirty" after it when tracked files differed from the commit). */
const char* text();

/** The short form the panel shows ("V1.2"): major and minor of the project's version. */
const char* label();

/** What --version prints: "PROGRAM VERSION". */
std::string line (const std::string& program);
} // namespace kr::version
