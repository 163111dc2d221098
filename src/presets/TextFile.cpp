#include "presets/TextFile.h"

namespace kr
{
bool readWholeTextFile (const juce::File& file, std::string& text, std::string& reason, juce::int64 maxBytes,
                        const char* tooLargeReason)
{
    text.clear();
    if (! file.existsAsFile())
    {
        reason = file.exists() ? "not a file" : "no such file";
        return false;
    }
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        reason = "cannot read the file (" + in.getStatus().getErrorMessage().toStdString() + ")";
        return false;
    }
    char buffer[65536];
    for (;;)
    {
        const int n = in.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        if ((juce::int64) text.size() + n > maxBytes)
        {
            text.clear();
            reason = tooLargeReason;
            return false;
        }
        text.append (buffer, (std::size_t) n);
    }
    if (in.getStatus().failed())
    {
        text.clear();
        reason = "cannot read the file";
        return false;
    }
    if (text.compare (0, 3, "\xEF\xBB\xBF") == 0)
        text.erase (0, 3);
    return true;
}
} // namespace kr
