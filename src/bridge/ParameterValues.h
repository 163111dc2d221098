#pragma once
// A parameter node's values as the bridge's peers send and receive them: the node's own message
// form (Part of the amplifier's address space), read strictly. A value outside the parameter's
// range is refused, never clamped; a number between two steps takes the nearest step, as
// everything the amplifier is sent does.
#include "bridge/OscWire.h"
#include "model/Nodes.h"

#include <optional>
#include <string>
#include <vector>

namespace kr::bridge
{
/** The argument as a number (an int32 or a float), or nothing. */
std::optional<double> numberOf (const Arg& a);

/** The step indexes (in message order) that `args` give `node`, or nothing with the reason in
    `why`. The arguments follow the node's type tags; a number may come as an int32 or a float
    (where an integer goes, a float only when it is whole); a choice is one of its words, in any
    case. */
std::optional<std::vector<int>> readValues (const CparamNode& node, const std::vector<Arg>& args, std::string& why);

/** The step nearest `value` of `param`, or nothing (with the reason) when `value` lies outside
    its range by more than half a step (or is not a number). */
std::optional<int> stepOf (const Cparam& param, float value, std::string& why);

/** Appends the node's values at `indexes` (its own when empty) in its message form. */
void appendValues (Out& out, const CparamNode& node, const std::vector<int>& indexes = {});

/** The node's values at `indexes` as people read them ("PEQ 1k00 -3.0 1.00"). */
std::string valuesText (const CparamNode& node, const std::vector<int>& indexes);
} // namespace kr::bridge
