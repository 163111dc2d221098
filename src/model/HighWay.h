#pragma once
// The HIGH way of a bi-amped speaker: in Bi-Amp 1 and 2 channel B drives the tweeter, which a
// signal without a high-pass reaches down to 20 Hz. Whoever changes or shows the mode asks here
// whether the HIGH way is protected, what would protect it, and what to say before a change of
// mode: the Configuration page, the A/B switch, the panel's fault line, a remote control.
//
// Core library: no GUI.
#include <string>
#include <vector>

#include "model/AmpMode.h"

namespace kr
{
/** The fault while the tree's mode is a bi-amp mode and channel B has no high-pass:
    "Channel B (HIGH) has no high-pass: the tweeter gets the full range"; empty otherwise. */
std::string highWayFault (const Croot& tree);
/** The same fault for the tree's values in mode `mode` (before a change to it). */
std::string highWayFaultIn (AmpMode mode, const Croot& tree);

/** The high-pass that protects the HIGH way: Linkwitz-Riley 24 dB at the crossover point, the
    frequency X-Over Link gives channel B's high-pass (channel A's low-pass while it is on; the
    link's default crossover point, step 300, while it is off). */
struct SafeHighPass
{
    std::vector<int> indexes; ///< channel B's high-pass node: type, frequency
    std::string text;         ///< "Linkwitz-Riley 24 dB at 1k80 Hz"
};
SafeHighPass safeHighPass (const Croot& tree);

/** What the mode question says before a change to `to`, with the tree's values: the question,
    and where the HIGH way would be left without a high-pass, that and the offer. */
std::string modeChangeQuestion (AmpMode to, const Croot& tree);
/** The mode question's answers while the HIGH way would be left unprotected. */
constexpr const char* protectAnswer = "Set the high-pass and change";
constexpr const char* unprotectedAnswer = "Change without it";
} // namespace kr
