#pragma once
// The preset text form: the whole parameter tree as OSC text lines framed by
// "BEGIN_OSC_DATA" and "END_OSC_DATA", one line per node that holds parameters
// ("/channel/1/peq/1 sfff PEQ 40.0  +0.0 1.00"). It is the body of preset files
// and the form of the built-in default preset INIT_DATA.
//
// Texts are handled as bytes: no encoding is assumed, so any file can be read
// without loss or failure of its own. Every function that reads or writes values is
// given its tree, and hands back the preset's name (its first line) as a value:
// nothing here is the process's.
#include <string>
#include <vector>

namespace kr
{
class Croot;

/** The built-in default preset: 41 lines, the second to the fortieth padded to 41 characters. */
extern const char* const INIT_DATA;

/** BEGIN_OSC_DATA, one line per parameter node of `tree` in tree order and END_OSC_DATA, joined
    with "\n", without a line feed after the last line; with a `nameLine`, that line first. */
std::string writePresetText (const Croot& tree, const std::string* nameLine = nullptr);

/** Applies the framed lines of `text` to `tree` in order, and gives its first line as `name`
    (when asked). Returns 0, or -1 at the first line that fails (the lines before it stay
    applied). A text without framing applies nothing and returns 0. Loading files goes through
    loadPresetText, which never half-applies a text. */
int readPresetText (Croot& tree, const std::string& text, std::string* name = nullptr);

/** Applies one line to `tree`: 0 when applied or ignored (no value field), -1 on failure: no node
    that holds parameters at the address, or a value that is not one of its parameter's (not a
    whole choice word, integer or number followed by a blank or the line's end, or further than
    one step outside the parameter's range). A failing line changes nothing. */
int parseLine (Croot& tree, const std::string& line);

/** The lines of a text: "\n", "\r" and "\r\n" end a line; a line end at the very end gives
    one more, empty, line; the empty text has no lines. */
std::vector<std::string> splitPresetLines (const std::string& text);

/** Whether a whole preset text can be applied, and if not, where and why. */
struct PresetTextCheck
{
    bool valid = true;
    /** 1-based number of the failing line; a missing framing line is reported at the last line.
        0 only when there is no text at all to speak of (an unreadable file). */
    int line = 0;
    /** What is wrong, as a sentence fragment ("no parameter node at \"/channel/1/peq/9\""). */
    std::string reason;

    explicit operator bool() const { return valid; }
};

/** Checks a text on a scratch tree: it has framing lines and every framed line applies. Touches
    no tree of the caller's. */
PresetTextCheck checkPresetText (const std::string& text);

/** Checks the whole text first and reads it into `tree` with readPresetText only when it is
    valid: an invalid text changes no parameter, nor `name`. */
PresetTextCheck loadPresetText (Croot& tree, const std::string& text, std::string* name = nullptr);
} // namespace kr
