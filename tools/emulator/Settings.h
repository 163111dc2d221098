#pragma once
// The amplifier's settings as preset text, and its state file: settings, name,
// lock code and preset slots, kept across runs.
#include <string>

namespace kr
{
class Croot;
}

namespace krv
{
class Amplifier;

/** The tree's values as preset text ("BEGIN_OSC_DATA" ... "END_OSC_DATA"). */
std::string writeSettings (kr::Croot& root);
/** Applies a preset text to the tree; a text that does not apply whole changes nothing.
    Returns false, with the reason, when it was refused. */
bool readSettings (kr::Croot& root, const std::string& text, std::string* reason = nullptr);
/** The built-in default, the settings of slot 1. */
std::string defaultSettings();

/** Reads the state file into the amplifier. A missing file is not an error: `found` is false
    and nothing changes. Any other failure returns false with `error` set and changes nothing. */
bool loadState (const std::string& path, Amplifier& amp, bool& found, std::string& error);
/** Writes the state file whole: a temporary file is written, synced and renamed over it, so
    the file holds either the old or the new state whenever the program is stopped. */
bool saveState (const std::string& path, Amplifier& amp, std::string& error);
} // namespace krv
