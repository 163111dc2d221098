#include "app/CliRequests.h"

#include "model/AmpMode.h"
#include "model/PresetText.h"
#include "presets/PresetFile.h"

namespace kr
{
namespace
{
juce::String refused (const juce::String& why) { return "refused\n" + why + "\n"; }

/** The amplifier mode a valid preset text gives the tree. */
AmpMode modeOf (const std::string& text)
{
    Croot tree;
    buildAddresses (tree);
    readPresetText (tree, INIT_DATA);
    loadPresetText (tree, text);
    return ampModeOf (tree);
}

juce::String load (AmpSession& session, const juce::String& file, const std::string& text)
{
    if (const auto check = checkPresetText (text); ! check)
        return refused ("the preset is not valid (line " + juce::String (check.line) + ": " + juce::String (check.reason) + ")");
    // What the editor's Load asks first, nobody can answer here: it is refused and said.
    const auto now = ampModeOf (session.tree()), next = modeOf (text);
    if (next != now)
        return refused (juce::String ("the preset changes the amplifier mode from ") + ampModeName (now) + " to "
                        + ampModeName (next) + ": load it in the editor, which asks first");
    auto& edits = session.edits();
    const auto before = edits.snapshot();
    if (! session.readPreset (text))
        return refused ("the preset is not valid");
    session.modes().applyTreeMode (false, EditPath::Cause::preset);
    edits.recordChangesSince (before, "kredit-cli: Load preset " + file);
    if (! session.sendAll())
        return refused ("a setting could not be sent to the amplifier");
    return "ok\n";
}
} // namespace

juce::String answerCliRequest (AmpSession* held, const juce::String& request)
{
    const auto firstLine = request.upToFirstOccurrenceOf ("\n", false, false);
    // Tabs between the words: a path or a file name may hold blanks.
    const auto words = juce::StringArray::fromTokens (firstLine, "\t", {});
    if (words.size() < 3 || words[0] != "amp")
        return refused ("not a request of kredit-cli");
    const auto& command = words[1];
    const auto path = words[2].toStdString();
    if (held == nullptr || held->openPath() != path)
        return "notheld\n";
    if (! held->isOnline())
        return refused ("the editor holds the amplifier but is not online with it (press Connect there, or close it)");

    const auto& status = held->status();
    if (command == "info")
        return "ok\nname=" + status.name + "\nmodel=" + modelNames[validModelIndex (status.modelIndex)]
            + "\nmodel_index=" + juce::String (status.modelIndex) + "\n";
    if (command == "slots")
    {
        juce::String out = "ok\n";
        for (int slot = 1; slot <= 20; ++slot)
            out << slot << "\t" << held->slotName (slot) << "\n";
        return out;
    }
    if (command == "dump")
        return "ok\n" + juce::String (presetFileText (held->tree(), status.name.toStdString()));
    if (command == "load")
    {
        const auto file = words.size() > 3 ? words[3] : juce::String ("?");
        const auto text = request.fromFirstOccurrenceOf ("\n", false, false);
        return load (*held, file, text.toStdString());
    }
    return refused ("the editor does not carry out \"" + command + "\"");
}
} // namespace kr
