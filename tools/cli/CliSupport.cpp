#include "CliSupport.h"

#include "model/PresetText.h"
#include "model/ShownText.h"
#include "presets/PresetFile.h"

#include <iostream>

namespace kr::cli
{
DefaultTree::DefaultTree()
{
    buildAddresses (root);
    readPresetText (root, INIT_DATA, &name);
}

DefaultTree::~DefaultTree() = default;

int channelOf (const std::string& word)
{
    if (word == "A" || word == "a")
        return 0;
    if (word == "B" || word == "b")
        return 1;
    return -1;
}

void printFileError (const std::string& path, int line, const std::string& reason)
{
    std::cerr << path << ":";
    if (line > 0)
        std::cerr << line << ":";
    std::cerr << " " << reason << ".\n";
}

bool loadPreset (DefaultTree& tree, const std::string& path)
{
    const auto check = loadPresetFile (tree.root, juce::File::getCurrentWorkingDirectory().getChildFile (path), &tree.name);
    if (! check)
    {
        printFileError (path, check.line, check.reason);
        return false;
    }
    tree.name = withoutControlCharacters (juce::String::fromUTF8 (tree.name.c_str())).toStdString();
    return true;
}
} // namespace kr::cli
