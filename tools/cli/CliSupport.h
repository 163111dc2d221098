#pragma once
// What several kredit-cli commands share: a tree holding the built-in default, the
// --channel option, a channel's responses, and the "FILE:N: reason." error line.
#include "model/Nodes.h"

#include <string>

namespace kr::cli
{
/** A fresh tree with the built-in default applied, as the editor's tree is right after
    start-up. */
struct DefaultTree
{
    DefaultTree();
    ~DefaultTree();

    Croot root;
};

/** "A" or "B" (either case) as channel 0 or 1; -1 for anything else. */
int channelOf (const std::string& word);

/** Computes the PEQ and crossover sections of channel `ch` from its nodes into the response
    tables, as the pages do. */
void computeChannel (const Cchannel& channel, int ch);

/** The channel's PEQ and crossover response (gain included) in dB at `hz`, from the tables
    computeChannel filled. */
double channelResponseDb (int ch, float hz);

/** Writes "PATH:N: reason." (or "PATH: reason." when line is 0) on standard error. */
void printFileError (const std::string& path, int line, const std::string& reason);
} // namespace kr::cli
