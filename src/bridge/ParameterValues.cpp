#include "bridge/ParameterValues.h"

#include "model/EditPath.h"

#include <cmath>
#include <sstream>

namespace kr::bridge
{
std::optional<double> numberOf (const Arg& a)
{
    if (const auto* i = std::get_if<std::int32_t> (&a))
        return (double) *i;
    if (const auto* f = std::get_if<float> (&a))
        return (double) *f;
    return std::nullopt;
}

namespace
{
std::string tagsOf (const CparamNode& node) { return node.getTypeTags(); }

std::string number (double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
} // namespace

std::optional<int> stepOf (const Cparam& param, float value, std::string& why)
{
    const float low = param.valueAt (param.minIndex), high = param.valueAt (param.maxIndex);
    const float halfStep = param.kind == PARAM_LINEAR ? (high - low) / (float) param.maxIndex / 2.0f : 0.0f;
    // Logarithmic parameters (frequency, Q) end exactly at their range's ends.
    const float below = param.kind == PARAM_LOG ? low * 1e-6f : halfStep;
    const float above = param.kind == PARAM_LOG ? high * 1e-6f : halfStep;
    if (! (value >= low - below && value <= high + above))
    {
        why = param.name + " " + number (value) + " is outside " + number (low) + " .. " + number (high);
        return std::nullopt;
    }
    return param.indexOfValue (value);
}

std::optional<std::vector<int>> readValues (const CparamNode& node, const std::vector<Arg>& args, std::string& why)
{
    const auto tags = tagsOf (node);
    if (args.size() != tags.size())
    {
        why = "takes " + std::to_string (tags.size()) + " argument" + (tags.size() == 1 ? "" : "s") + " (" + tags
            + "), not " + std::to_string (args.size());
        return std::nullopt;
    }
    std::vector<int> indexes;
    for (int k = 0; k < node.paramCount(); ++k)
    {
        const auto& p = *node.param (k);
        const auto& a = args[(std::size_t) k];
        if (p.kind == PARAM_CHOICE)
        {
            const auto* word = std::get_if<std::string> (&a);
            int found = -1;
            for (int w = 0; word != nullptr && p.choices != nullptr && w < p.choices->count; ++w)
                if (juce::String ((*p.choices)[w]).equalsIgnoreCase (juce::String (word->c_str())))
                    found = w;
            if (found < 0)
            {
                juce::StringArray words;
                for (int w = 0; p.choices != nullptr && w < p.choices->count; ++w)
                    words.add ((*p.choices)[w]);
                why = p.name + " is one of " + words.joinIntoString (" ").toStdString()
                    + (word == nullptr ? " (a string)" : ", not \"" + *word + "\"");
                return std::nullopt;
            }
            indexes.push_back (found);
            continue;
        }
        const auto n = numberOf (a);
        if (! n)
        {
            why = p.name + " is a number (argument " + std::to_string (k + 1) + ")";
            return std::nullopt;
        }
        if (p.kind == PARAM_INT)
        {
            if (! (std::isfinite (*n) && std::floor (*n) == *n && *n >= p.minIndex && *n <= p.maxIndex))
            {
                why = p.name + " " + number (*n) + " is not a whole number of " + std::to_string (p.minIndex) + " .. "
                    + std::to_string (p.maxIndex);
                return std::nullopt;
            }
            indexes.push_back ((int) *n);
            continue;
        }
        const auto step = stepOf (p, (float) *n, why);
        if (! step)
            return std::nullopt;
        indexes.push_back (*step);
    }
    return indexes;
}

void appendValues (Out& out, const CparamNode& node, const std::vector<int>& indexes)
{
    for (int k = 0; k < node.paramCount(); ++k)
    {
        const auto& p = *node.param (k);
        const int i = indexes.empty() ? p.index : indexes[(std::size_t) k];
        if (p.kind == PARAM_CHOICE)
            out.s (p.textAt (i));
        else if (p.kind == PARAM_INT)
            out.i (i);
        else
            out.f (p.valueAt (i));
    }
}

std::string valuesText (const CparamNode& node, const std::vector<int>& indexes)
{
    std::string text;
    for (int k = 0; k < node.paramCount() && k < (int) indexes.size(); ++k)
    {
        auto t = juce::String (node.param (k)->textAt (indexes[(std::size_t) k])).trim().toStdString();
        text += (k > 0 ? " " : "") + t;
    }
    return text;
}
} // namespace kr::bridge
