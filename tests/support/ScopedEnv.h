#pragma once
// An environment variable set or cleared for a scope, and restored after it.
#include <cstdlib>
#include <optional>
#include <string>

namespace kr::test
{
/** Sets (or, with nullptr, clears) an environment variable for the scope; children started
    meanwhile inherit it. */
struct ScopedEnv
{
    ScopedEnv (const char* n, const char* value) : name (n)
    {
        if (const char* old = std::getenv (n))
            saved = old;
        value != nullptr ? ::setenv (n, value, 1) : ::unsetenv (n);
    }
    ~ScopedEnv() { saved ? ::setenv (name, saved->c_str(), 1) : ::unsetenv (name); }
    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

    const char* name;
    std::optional<std::string> saved;
};
} // namespace kr::test
