#pragma once
// Preset files (".krp"): the preset name on the first line, then the preset text
// of the whole tree. UTF-8 without byte-order mark, lines separated by "\n", no
// line feed after the last line. Used by the editor's preset document and by
// kredit-cli; runs on the message thread (it reads and writes the tree it is given).
#include <juce_core/juce_core.h>

#include <string>

#include "model/PresetText.h"
#include "presets/CheckedFile.h"

namespace kr
{
/** The extension of preset files. */
extern const char* const presetFileExtension; // ".krp"
/** The message of a failed save. */
extern const char* const presetWriteFailedMessage; // "Couldn't write to the file."
/** Files larger than this are not read: a preset is a few kilobytes. */
constexpr juce::int64 maxPresetFileSize = 1024 * 1024;
/** The reason given for a larger file. */
extern const char* const presetTooLargeReason; // "the file is too large to be a preset (more than 1 MB)"

/** `file` with its extension replaced by ".krp" ("live.txt" -> "live.krp", "live" -> "live.krp"). */
juce::File withPresetExtension (const juce::File& file);

/** `tree` as a preset file under the preset name `name`: the name line, then the preset text. A
    line break in the name would start the data early, so it is written as a blank. */
std::string presetFileText (const Croot& tree, const std::string& name);

/** Reads a file's bytes into `text`, without a leading UTF-8 byte-order mark. On failure returns
    false with the reason (`text` empty). */
bool readPresetFile (const juce::File& file, std::string& text, std::string& reason);

/** Reads `file` (the path as given) and applies it to `tree` only when the whole text is
    valid; `name` (when asked) then is its first line. An unreadable or invalid file changes
    nothing. */
PresetTextCheck loadPresetFile (Croot& tree, const juce::File& file, std::string* name = nullptr);

/** Writes presetFileText (tree, name) to `file` (the path as given) through writeWholeFile, so an
    existing file survives any failure unchanged. Fails with presetWriteFailedMessage followed by
    the reason ("Couldn't write to the file. The disk is full."). */
juce::Result savePresetFile (const Croot& tree, const std::string& name, const juce::File& file);

/** A preset name from a file as the preset name field and a slot of the amplifier can hold it:
    control characters as "?" (withoutControlCharacters), cut to what "/preset/save" carries.
    (A text field's word of 64 KB or more, which its setText lets through, took the window down.) */
struct ShownPresetName
{
    juce::String name;
    bool controls = false; ///< the name held control characters
    bool cut = false;      ///< the name was longer than a slot holds
};
ShownPresetName shownPresetName (const juce::String& nameInFile);

/** presetWriteFailedMessage followed by `reason` as a sentence. */
juce::String presetWriteFailedText (const std::string& reason);
} // namespace kr
