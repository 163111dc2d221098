#pragma once
// A directory of the test's own in the temporary folder, made in one step, so that
// tests running side by side in other processes never share one (a name found free
// and then created can be taken by another process in between).
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace kr::test
{
inline juce::File uniqueTempDirectory (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (pattern);
}
} // namespace kr::test
