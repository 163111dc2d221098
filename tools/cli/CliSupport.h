#pragma once
// What several kredit-cli commands share: a tree holding the built-in default, the
// --channel option and the "FILE:N: reason." error line.
#include "model/Nodes.h"

#include <string>

namespace kr::cli
{
/** A fresh tree with the built-in default applied, as the editor's tree is right after
    start-up, and the preset's name (the first line of the preset text read last). */
struct DefaultTree
{
    DefaultTree();
    ~DefaultTree();

    Croot root;
    std::string name;
};

/** "A" or "B" (either case) as channel 0 or 1; -1 for anything else. */
int channelOf (const std::string& word);

/** Writes "PATH:N: reason." (or "PATH: reason." when line is 0) on standard error. */
void printFileError (const std::string& path, int line, const std::string& reason);

/** Reads the preset file `path` (relative to the working folder) onto `tree`; its name, which
    the commands print, with control characters as "?" (no escape from a file reaches the
    terminal). False after printing the error. */
bool loadPreset (DefaultTree& tree, const std::string& path);
} // namespace kr::cli
