#pragma once
// Preset files (".krp"): the preset name on the first line, then the preset text
// of the whole tree. UTF-8 without byte-order mark, lines separated by "\n", no
// line feed after the last line. Used by the editor's preset document and by
// kredit-cli; runs on the message thread (it reads and writes the tree).
#include <juce_core/juce_core.h>

#include <string>

#include "model/PresetText.h"

namespace kr
{
/** The extension of preset files. */
extern const char* const presetFileExtension; // ".krp"
/** The message of a failed save. */
extern const char* const presetWriteFailedMessage; // "Couldn't write to the file."
/** Files larger than this are not read: no preset comes near it. */
constexpr juce::int64 maxPresetFileSize = 64 * 1024 * 1024;

/** `file` with its extension replaced by ".krp" ("live.txt" -> "live.krp", "live" -> "live.krp"). */
juce::File withPresetExtension (const juce::File& file);

/** The tree as a preset file: presetLines becomes the name line followed by the written text.
    A line break in presetName would start the data early, so it is written as a blank. */
std::string presetFileText();

/** Reads a file's bytes into `text`, without a leading UTF-8 byte-order mark. On failure returns
    false with the reason (`text` empty). */
bool readPresetFile (const juce::File& file, std::string& text, std::string& reason);

/** Reads `file` (the path as given) and applies it to `rootNode` only when the whole text is
    valid; presetName then is its first line. An unreadable or invalid file changes nothing. */
PresetTextCheck loadPresetFile (const juce::File& file);

/** Writes presetFileText() to `file` (the path as given): into a temporary file beside it, flushed
    to the disk, then renamed over it, so an existing file survives any failure unchanged. Fails
    with presetWriteFailedMessage. */
juce::Result savePresetFile (const juce::File& file);
} // namespace kr
