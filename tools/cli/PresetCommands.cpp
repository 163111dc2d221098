// kredit-cli preset default|show: preset files without a window, on a fresh
// tree that holds the built-in default, as the editor's tree does after start-up.
#include "Cli.h"
#include "CliSupport.h"

#include "model/Nodes.h"
#include "presets/PresetFile.h"

#include <iostream>

namespace kr::cli
{
namespace
{
int presetCommand (const std::vector<std::string>& args, const Options&)
{
    if (args.size() == 1 && args[0] == "default")
    {
        DefaultTree tree;
        std::cout << presetFileText (tree.root, tree.name) << std::flush;
        return exitOk;
    }
    if (args.size() == 2 && args[0] == "show")
    {
        DefaultTree tree;
        if (! loadPreset (tree, args[1]))
            return exitBadInput;
        std::cout << presetFileText (tree.root, tree.name) << std::flush;
        return exitOk;
    }
    return usageError ("preset needs \"default\" or \"show FILE\"; try --help.");
}

const CliCommand registration ("preset", presetCommand,
                               "  preset default           the preset file of the built-in default\n"
                               "  preset show FILE         FILE read onto the default, as a preset file\n");
} // namespace
} // namespace kr::cli
