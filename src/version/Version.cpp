#include "version/Version.h"

#include "KreditVersion.h"

namespace kr::version
{
const char* text() { return KREDIT_VERSION; }

const char* label() { return KREDIT_VERSION_LABEL; }

std::string line (const std::string& program) { return program + " " + text(); }
} // namespace kr::version
