#include "ui/Images.h"

#include <BinaryData.h>

namespace kr
{
juce::Image embeddedImage (const char* fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (juce::String (BinaryData::originalFilenames[i]) == fileName)
        {
            int size = 0;
            if (const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size))
                return juce::ImageCache::getFromMemory (data, size);
        }
    return {};
}

juce::Image markerImage (int digit)
{
    return embeddedImage ((juce::String (juce::jlimit (1, 8, digit)) + ".gif").toRawUTF8());
}
} // namespace kr
