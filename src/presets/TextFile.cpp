#include "presets/TextFile.h"
#include "presets/CheckedFile.h"

namespace kr
{
bool readWholeTextFile (const juce::File& file, std::string& text, std::string& reason, juce::int64 maxBytes,
                        const std::string& tooLargeReason)
{
    if (! readRegularFile (file, text, reason, maxBytes, tooLargeReason))
        return false;
    if (text.compare (0, 3, "\xEF\xBB\xBF") == 0)
        text.erase (0, 3);
    return true;
}
} // namespace kr
