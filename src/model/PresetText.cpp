#include "model/PresetText.h"

#include "model/Nodes.h"
#include "model/ValueText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace kr
{
// Lines 2 to 40 are padded with blanks to 41 characters.
const char* const INIT_DATA =
    "BEGIN_OSC_DATA\n"
    "/ampmode s DUAL                          \n"
    "/channel/1/peq/1 sfff PEQ  40.0 +0.0 1.0 \n"
    "/channel/1/peq/2 sfff PEQ 100.0 +0.0 1.0 \n"
    "/channel/1/peq/3 sfff PEQ 200.0 +0.0 1.0 \n"
    "/channel/1/peq/4 sfff PEQ 400.0 +0.0 1.0 \n"
    "/channel/1/peq/5 sfff PEQ 1k    +0.0 1.0 \n"
    "/channel/1/peq/6 sfff PEQ 2k    +0.0 1.0 \n"
    "/channel/1/peq/7 sfff PEQ 4k    +0.0 1.0 \n"
    "/channel/1/peq/8 sfff PEQ 10k   +0.0 1.0 \n"
    "/channel/1/xover/hp sf OFF 30.01         \n"
    "/channel/1/xover/lp sf OFF 200.0         \n"
    "/channel/1/xover/gain f  +0.0            \n"
    "/channel/1/deq/1/comp fff +0.0 -30.0 5.0 \n"
    "/channel/1/deq/1/time ff 50.0 1000.0     \n"
    "/channel/1/deq/1/filt sff BP 50.0 1.0    \n"
    "/channel/1/deq/2/comp fff +0.0 -30.0 5.0 \n"
    "/channel/1/deq/2/time ff 50.0 1000.0     \n"
    "/channel/1/deq/2/filt sff BP 2k00 1.0    \n"
    "/channel/1/delay fi   0.00 0             \n"
    "/channel/1/limiter fff  100 100.0 50.0   \n"
    "/channel/2/peq/1 sfff PEQ  40.0 +0.0 1.0 \n"
    "/channel/2/peq/2 sfff PEQ 100.0 +0.0 1.0 \n"
    "/channel/2/peq/3 sfff PEQ 200.0 +0.0 1.0 \n"
    "/channel/2/peq/4 sfff PEQ 400.0 +0.0 1.0 \n"
    "/channel/2/peq/5 sfff PEQ 1k    +0.0 1.0 \n"
    "/channel/2/peq/6 sfff PEQ 2k    +0.0 1.0 \n"
    "/channel/2/peq/7 sfff PEQ 4k    +0.0 1.0 \n"
    "/channel/2/peq/8 sfff PEQ 10k   +0.0 1.0 \n"
    "/channel/2/xover/hp sf OFF 2k00          \n"
    "/channel/2/xover/lp sf OFF 15k001        \n"
    "/channel/2/xover/gain f  +0.0            \n"
    "/channel/2/deq/1/comp fff +0.0 -30.0 5.0 \n"
    "/channel/2/deq/1/time ff 50.0 1000.0     \n"
    "/channel/2/deq/1/filt sff BP 50.0 1.0    \n"
    "/channel/2/deq/2/comp fff +0.0 -30.0 5.0 \n"
    "/channel/2/deq/2/time ff 50.0 1000.0     \n"
    "/channel/2/deq/2/filt sff BP 2k00 1.0    \n"
    "/channel/2/delay fi  0.00 0              \n"
    "/channel/2/limiter fff  100 100.0 50.0   \n"
    "END_OSC_DATA";

namespace
{
const char* const beginMarker = "BEGIN_OSC_DATA";
const char* const endMarker = "END_OSC_DATA";

bool isBlank (char c) { return c == ' ' || c == '\t'; }

bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// After leading white space, the line begins with `marker` in any letter case.
bool isFramingLine (const std::string& line, const char* marker)
{
    std::size_t i = 0;
    while (i < line.size() && isWhiteSpace (line[i]))
        ++i;
    const std::size_t n = std::strlen (marker);
    if (line.size() - i < n)
        return false;
    for (std::size_t k = 0; k < n; ++k)
        if (std::toupper ((unsigned char) line[i + k]) != (unsigned char) marker[k])
            return false;
    return true;
}

// Indexes of the begin line and of the first end line after it. The end line is looked for
// after the begin line only, so a preset name that reads like an end line cannot hide the data.
struct Framing
{
    int begin = -1;
    int end = -1;
    int endBeforeBegin = -1; // an end line found only before the begin line
};

Framing findFraming (const std::vector<std::string>& lines)
{
    Framing f;
    const int count = (int) lines.size();
    for (int i = 0; i < count && f.begin < 0; ++i)
        if (isFramingLine (lines[(std::size_t) i], beginMarker))
            f.begin = i;
    if (f.begin < 0)
        return f;
    for (int i = f.begin + 1; i < count && f.end < 0; ++i)
        if (isFramingLine (lines[(std::size_t) i], endMarker))
            f.end = i;
    for (int i = 0; i < f.begin && f.endBeforeBegin < 0; ++i)
        if (isFramingLine (lines[(std::size_t) i], endMarker))
            f.endBeforeBegin = i;
    return f;
}

// A short, printable rendering of line text for messages: at most `limit` bytes up to the
// first white space, other bytes than printable ASCII as \xNN.
std::string excerpt (const char* text, std::size_t length, std::size_t limit = 24)
{
    std::string out;
    std::size_t i = 0;
    for (; i < length && i < limit && ! isWhiteSpace (text[i]); ++i)
    {
        const auto c = (unsigned char) text[i];
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            out += (char) c;
        else
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "\\x%02X", c);
            out += hex;
        }
    }
    if (i == limit && i < length && ! isWhiteSpace (text[i]))
        out += "...";
    return out;
}

// A value ends at a blank or at the end of the line; anything else right after it ("1,8k",
// "1.8k", "LR24x") means the text is not a value of its parameter at all.
bool endsValue (char c) { return isBlank (c) || c == '\n' || c == '\0'; }

// How far beyond its range a value in a preset may lie: one of the parameter's steps, so that a
// number rounded by whatever wrote it still reads (and a twentieth of a step more for the
// single-precision reading of the text: "300.01" reads as 300.0100098); a value further out is a
// mistake ("-1800" Hz, "-400.0" dB), not an end of the range.
constexpr double stepsBeyondRangeAllowed = 1.05;

// The first value of a parameter node's line that is not a value of its parameter, and why;
// nothing when every value given is one. Values are taken as the node's parseValues takes them:
// in order, a blank after a value asking for the next, values beyond the node's parameters
// ignored. A value must be a whole number of its kind (a choice word, an integer, a number),
// followed by a blank or the end of the line, and lie at most one step outside the range.
std::optional<std::string> valueProblem (const CparamNode& node, const char* text)
{
    const char* p = text;
    for (int k = 0; k < node.paramCount(); ++k)
    {
        while (isBlank (*p))
            ++p;
        const Cparam& param = *node.param (k);
        int used = 0;
        double value = 0.0;
        switch (param.kind)
        {
            case PARAM_CHOICE:
            {
                const int i = param.findChoice (p);
                used = i < 0 ? 0 : (int) std::strlen ((*param.choices)[i]);
                break;
            }
            case PARAM_INT:
            {
                int v = 0;
                used = parseIntText (p, v);
                value = v;
                break;
            }
            default:
            {
                float v = 0.0f;
                used = parseFloatText (p, v);
                value = v;
                break;
            }
        }
        // A sign or a point alone is read as 0 by the number readers; it is no number here.
        const bool number = param.kind == PARAM_CHOICE
            || std::any_of (p, p + std::max (used, 0), [] (char c) { return c >= '0' && c <= '9'; });
        const std::string what = "the " + param.name + " value of \"" + node.address + "\"";
        if (used < 1 || ! number || ! endsValue (p[used]))
        {
            const std::size_t rest = std::strlen (p);
            if (rest == 0 || isWhiteSpace (*p))
                return what + " is missing";
            return "cannot read " + what + " from \"" + excerpt (p, rest) + "\"";
        }
        if (param.kind != PARAM_CHOICE && param.stepsOutside (value) > stepsBeyondRangeAllowed)
            return what + ", " + excerpt (p, (std::size_t) used) + ", lies outside its range, " + param.rangeText();
        p += used;
        if (! isBlank (*p))
            break;
        ++p;
    }
    return std::nullopt;
}

// The line reader of parseLine, on any tree; `reason` (when given) says why a line failed.
int applyLine (const Cnode& root, const std::string& line, std::string* reason)
{
    auto fail = [reason] (std::string why) {
        if (reason != nullptr)
            *reason = std::move (why);
        return -1;
    };

    // A preset line is text: a NUL byte marks binary data, not a shorter line.
    if (line.find ('\0') != std::string::npos)
        return fail ("the line holds a NUL byte");

    const std::string text = line + "\n";
    const char* s = text.c_str();
    const std::size_t length = line.size();

    auto findBlank = [&] (std::size_t from) {
        while (from < length && ! isBlank (s[from]))
            ++from;
        return from;
    };
    auto skipBlanks = [&] (std::size_t from) {
        while (from < length && isBlank (s[from]))
            ++from;
        return from;
    };

    // Tag start: after the first blank and any further blanks; value start: after the next
    // blank at or after the tag start. Without such a blank a position stays at the line's start.
    std::size_t tagStart = findBlank (0);
    tagStart = tagStart < length ? skipBlanks (tagStart + 1) : 0;
    std::size_t valueStart = findBlank (tagStart);
    valueStart = valueStart < length ? skipBlanks (valueStart + 1) : 0;

    // No tag field: an empty line, or a line without values.
    if (valueStart <= tagStart)
        return 0;

    // The address runs from the second character (after the "/") to the tag field; the
    // lookup ends at the blank after it.
    Cnode* node = root.findNode (s + 1, tagStart - 1);
    if (node == nullptr)
    {
        const std::string written = excerpt (s, length, 64);
        return fail (written.empty() ? std::string ("the line does not begin with an address")
                                     : "no parameter node at \"" + written + "\"");
    }

    auto* paramNode = dynamic_cast<CparamNode*> (node);
    if (paramNode == nullptr || ! node->holdsParameters())
        return fail ("\"" + node->address + "\" holds no parameters of its own");

    // Checked before anything is set: a line applies whole or not at all.
    if (auto problem = valueProblem (*paramNode, s + valueStart))
        return fail (std::move (*problem));
    if (paramNode->parseValues (s + valueStart) != 0)
        return fail ("cannot read the values of \"" + node->address + "\"");
    return 0;
}
} // namespace

std::vector<std::string> splitPresetLines (const std::string& text)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;

    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.emplace_back (text, start, i - start);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.emplace_back (text, start, std::string::npos);
    return lines;
}

std::string writePresetText (const Croot& tree, const std::string* nameLine)
{
    std::string text;
    if (nameLine != nullptr)
        text = *nameLine + "\n";
    text += beginMarker;
    tree.forEachParameterNode ([&text] (const Cnode& node) {
        text += '\n';
        text += node.address + " " + node.getTypeTags();
        node.formatValues (text);
    });
    text += '\n';
    text += endMarker;
    return text;
}

int parseLine (Croot& tree, const std::string& line)
{
    return applyLine (tree, line, nullptr);
}

int readPresetText (Croot& tree, const std::string& text, std::string* name)
{
    const auto lines = splitPresetLines (text);
    if (name != nullptr)
        *name = lines.empty() ? std::string() : lines.front();

    const Framing f = findFraming (lines);
    if (f.begin < 0 || f.end < 0)
        return 0;
    for (int i = f.begin + 1; i < f.end; ++i)
        if (const int result = parseLine (tree, lines[(std::size_t) i]); result != 0)
            return result;
    return 0;
}

PresetTextCheck checkPresetText (const std::string& text)
{
    PresetTextCheck check;
    auto fail = [&check] (int line, std::string reason) {
        check.valid = false;
        check.line = line;
        check.reason = std::move (reason);
        return check;
    };

    const auto lines = splitPresetLines (text);
    const int lastLine = std::max (1, (int) lines.size());
    const Framing f = findFraming (lines);
    if (f.begin < 0)
        return fail (lastLine, "no BEGIN_OSC_DATA line");
    if (f.end < 0)
    {
        if (f.endBeforeBegin >= 0)
            return fail (f.endBeforeBegin + 1, "the END_OSC_DATA line comes before the BEGIN_OSC_DATA line");
        return fail (lastLine, "no END_OSC_DATA line after the BEGIN_OSC_DATA line on line " + std::to_string (f.begin + 1));
    }

    // Whether a line applies depends on its text only, so any tree answers for the real one.
    // Each thread keeps one scratch tree rather than building several hundred nodes per check.
    thread_local std::unique_ptr<Croot> scratch;
    if (scratch == nullptr)
    {
        scratch = std::make_unique<Croot>();
        buildAddresses (*scratch);
    }
    for (int i = f.begin + 1; i < f.end; ++i)
    {
        std::string reason;
        if (applyLine (*scratch, lines[(std::size_t) i], &reason) != 0)
            return fail (i + 1, reason);
    }
    return check;
}

PresetTextCheck loadPresetText (Croot& tree, const std::string& text, std::string* name)
{
    PresetTextCheck check = checkPresetText (text);
    if (! check)
        return check;
    if (readPresetText (tree, text, name) != 0)
    {
        // Cannot happen: the check read the same lines. Said rather than hidden if it ever does.
        check.valid = false;
        check.reason = "the text was only partly applied";
    }
    return check;
}
} // namespace kr
