#pragma once
// A file's bytes as a string, for comparing what is on the disk.
#include <juce_core/juce_core.h>

#include <string>

namespace kr::test
{
/** The whole content of `f`, or "(missing)" when it cannot be read. */
inline std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    if (! f.loadFileAsData (data))
        return "(missing)";
    return std::string ((const char*) data.getData(), data.getSize());
}
} // namespace kr::test
