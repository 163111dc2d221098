/*
 * Turns the amplifier's settings tree into preset text and back, and keeps the whole amplifier in
 * a line-based state file. Saving joins the name, the lock code, the current settings and the used
 * slots into one string and hands it to a whole-file write. Loading parses and checks every block
 * into local variables first and touches the amplifier only at the end, so a damaged file leaves
 * it as it was. The writer and the parser have to agree on the line order and on where line feeds
 * go, so a change to one needs the same change in the other.
 */
#include "Settings.h"

#include "Amplifier.h"

#include "model/Nodes.h"
#include "model/PresetText.h"
#include "presets/CheckedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace krv
{
namespace
{
// Compared as a whole line when loading, so changing the number here makes files written before
// the change unreadable.
const char* const header = "krv-emulator state 1";

bool startsWith (const std::string& s, const char* prefix)
{
    return s.compare (0, std::strlen (prefix), prefix) == 0;
}

// The whole text must be a number: "12x" stops at the x and is refused. errno is cleared first
// because strtoll sets it on overflow but does not reset it on success. `value` is written even
// when the result is false.
bool parseInt (const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll (text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

/** `path` as a file, from the working folder when relative. */
juce::File fileAt (const std::string& path)
{
    // getChildFile returns an absolute path unchanged, so both kinds of path work here.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

// Twenty slots of preset text are some 40 kB.
constexpr juce::int64 maxStateFileSize = 1024 * 1024;
} // namespace

std::string writeSettings (kr::Croot& root)
{
    // The lines of the preset text form, with every value written in full: the text
    // form's own formats round some values to a neighbouring step (a crossover at
    // 30.01 Hz is written "30.0"), and stored settings must come back exactly.
    std::string text = "BEGIN_OSC_DATA\n";
    // The cast in the callback relies on this walk visiting nothing but CparamNode objects.
    root.forEachParameterNode ([&text] (kr::Cnode& n) {
        const auto& node = static_cast<kr::CparamNode&> (n);
        text += node.address + " " + node.getTypeTags();
        for (int k = 0; k < node.paramCount(); ++k)
        {
            const kr::Cparam& p = *node.param (k);
            text += ' ';
            if (p.kind == kr::PARAM_CHOICE || p.kind == kr::PARAM_INT)
            {
                text += p.text();
                continue;
            }
            char number[48];
            // Nine significant digits are enough to tell any two floats apart. %g changes to an
            // exponent for very small or large values: 0.00005 gives "5e-05", which is then
            // written again as "0.000050000000".
            std::snprintf (number, sizeof (number), "%.9g", (double) p.getValue());
            if (std::strchr (number, 'e') != nullptr) // the text form has no exponents
                std::snprintf (number, sizeof (number), "%.12f", (double) p.getValue());
            text += number;
        }
        text += "\n";
    });
    // No line feed after the last line: saveState adds it, and loadState strips it again from each
    // block.
    return text + "END_OSC_DATA";
}

bool readSettings (kr::Croot& root, const std::string& text, std::string* reason)
{
    // A line number of 0 means the reason belongs to no particular line, so no "line N: " is put
    // before it.
    const auto check = kr::loadPresetText (root, text);
    if (! check && reason != nullptr)
        *reason = (check.line > 0 ? "line " + std::to_string (check.line) + ": " : std::string()) + check.reason;
    return check.valid;
}

std::string defaultSettings() { return kr::INIT_DATA; }

//==============================================================================
// The state file:
//   krv-emulator state 1
//   name <amplifier name>
//   lock <code, 0 when unlocked>
//   [current]
//   BEGIN_OSC_DATA ... END_OSC_DATA     the current settings
//   [slot N] <slot name>                for each stored slot, 2..20
//   BEGIN_OSC_DATA ... END_OSC_DATA
bool saveState (const std::string& path, Amplifier& amp, std::string& error)
{
    std::string text = std::string (header) + "\nname " + amp.name + "\nlock " + std::to_string (amp.lockCode)
        + "\n[current]\n" + writeSettings (amp.root) + "\n";
    // Starts at 2 because slot 1 is the built-in default and is not stored. Unused slots are left
    // out of the file.
    for (int s = 2; s <= Amplifier::slotCount; ++s)
    {
        const auto& slot = amp.slots[(std::size_t) s];
        if (slot.used)
            text += "[slot " + std::to_string (s) + "] " + slot.name + "\n" + slot.settings + "\n";
    }

    // Mode 0600 keeps the file, which holds the lock code, readable by its owner alone.
    const auto written = kr::writeWholeFile (fileAt (path), text, 0600);
    if (! written)
    {
        error = "cannot write " + path + ": " + written.reason;
        return false;
    }
    return true;
}

bool loadState (const std::string& path, Amplifier& amp, bool& found, std::string& error)
{
    found = false;
    struct stat info = {};
    // Only a file that does not exist counts as a fresh start. Other stat errors, such as a folder
    // without access, go on to the read below, which reports them.
    if (::stat (path.c_str(), &info) != 0 && errno == ENOENT)
        return true;
    std::string content, why;
    if (! kr::readRegularFile (fileAt (path), content, why, maxStateFileSize,
                               "the file is too large to be a state file (more than 1 MB)"))
    {
        error = "cannot read " + path + ": " + why;
        return false;
    }
    found = true;
    const auto lines = kr::splitPresetLines (content);

    // Takes a zero-based index and prints it counted from 1, as editors do. It returns false so
    // that a caller can report and leave in one statement.
    auto fail = [&error, &path] (std::size_t line, const std::string& what) {
        error = path + ":" + std::to_string (line + 1) + ": " + what;
        return false;
    };

    std::size_t i = 0;
    if (lines.empty() || lines[0] != header)
        return fail (0, "not a krv-emulator state file");
    ++i;
    std::string name;
    long long lock = 0;
    // The space is not required here, so an empty name may be stored as "name" alone. For "name
    // KR-DEMO" the name starts at index 5.
    if (i >= lines.size() || ! startsWith (lines[i], "name"))
        return fail (i, "expected the name line");
    name = lines[i].size() > 5 ? lines[i].substr (5) : std::string();
    ++i;
    // The limits are those of a 32-bit int, which makes the later cast to int lossless.
    if (i >= lines.size() || ! startsWith (lines[i], "lock ")
        || ! parseInt (lines[i].substr (5), INT32_MIN, INT32_MAX, lock))
        return fail (i, "expected the lock line");
    ++i;

    // The blocks: a marker line, then the preset text up to its END_OSC_DATA line.
    std::string current;
    bool haveCurrent = false;
    // Indexed by slot number, so entries 0 and 1 stay unused.
    std::array<Slot, Amplifier::slotCount + 1> slots;
    while (i < lines.size())
    {
        const std::string& marker = lines[i];
        if (marker.empty() && i + 1 == lines.size())
            break; // the line feed after the last block
        // Kept because i moves on through the block, while errors are reported relative to the
        // marker.
        const std::size_t markerLine = i;
        int slot = 0;
        std::string slotName;
        if (marker == "[current]")
        {
            if (haveCurrent)
                return fail (i, "a second [current] block");
        }
        else if (startsWith (marker, "[slot "))
        {
            const auto close = marker.find ("]");
            long long n = 0;
            // For "[slot 12] Clean" the bracket is at 8, so the number is the 2 characters from 6
            // and the name starts at 10, after the space.
            if (close == std::string::npos || ! parseInt (marker.substr (6, close - 6), 2, Amplifier::slotCount, n))
                return fail (i, "expected [slot N] with N from 2 to 20");
            slot = (int) n;
            slotName = close + 1 < marker.size() ? marker.substr (close + 2) : std::string();
        }
        else
        {
            return fail (i, "expected [current] or [slot N]");
        }

        std::string text;
        // Steps past the marker and stops on the END_OSC_DATA line itself; reaching the end of the
        // file instead means the block was cut short.
        for (++i; i < lines.size(); ++i)
        {
            text += lines[i] + "\n";
            if (lines[i] == "END_OSC_DATA")
                break;
        }
        if (i >= lines.size())
            return fail (markerLine, "the block has no END_OSC_DATA line");
        ++i;
        // Drops the last line feed, so the text has the same form as writeSettings returns and
        // saving it again adds no blank line.
        text.pop_back();

        const auto check = kr::checkPresetText (text);
        if (! check)
            return fail (markerLine + (std::size_t) check.line, check.reason);
        if (slot == 0)
        {
            current = text;
            haveCurrent = true;
        }
        else
        {
            // A slot listed twice keeps its last block, whereas a second [current] is refused.
            slots[(std::size_t) slot] = Slot { true, fitText (slotName, Amplifier::presetNameBytes, Amplifier::presetNameBytes), text };
        }
    }
    if (! haveCurrent)
        return fail (i, "no [current] block");

    // Everything has been checked: now the amplifier takes it.
    std::string reason;
    // Goes first because it is the one step here that can still fail, and a refused text leaves
    // the tree unchanged.
    if (! readSettings (amp.root, current, &reason))
        return fail (0, reason);
    amp.name = fitText (name, Amplifier::nameChars, Amplifier::nameBytes);
    amp.lockCode = (int) lock;
    // Slots the file does not list are overwritten too, with a default Slot, so nothing from
    // before the load remains in 2 to 20.
    for (int s = 2; s <= Amplifier::slotCount; ++s)
        amp.slots[(std::size_t) s] = slots[(std::size_t) s];
    return true;
}
} // namespace krv
