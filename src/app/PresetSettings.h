#pragma once
// The program's settings: the list of recently used preset files, kept in
// $XDG_CONFIG_HOME/KR Edit/settings.xml (~/.config when the variable is unset)
// under the key "recentFiles" as full paths joined with "\n", newest first; and the
// amplifier the editor prefers of several ("amplifierName", "amplifierPath"), the editor's zoom
// in percent ("zoom"), and its remote control over OSC ("oscEnabled", "oscAddress", "oscPort",
// "oscAllow", "oscRole"). The file is JUCE's PropertiesFile form of XML (PROPERTIES with a VALUE
// of name and val for each key), read only when it is a regular file and written whole through
// the checked writer on every change.
#include "link/Amplifiers.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace kr
{
/** "Remote control (OSC)": off by default; on, the bridge listens at address:port for peers of
    the allow-list (CIDR networks, blank-separated) in its role. */
struct RemoteControlSettings
{
    bool enabled = false;
    juce::String address = "127.0.0.1";
    int port = 9420;
    juce::String allow = "127.0.0.0/8";
    juce::String role = "operate";

    bool operator== (const RemoteControlSettings& o) const
    {
        return enabled == o.enabled && address == o.address && port == o.port && allow == o.allow && role == o.role;
    }
};

class presetSettings
{
public:
    static constexpr int maxRecentFiles = 10;

    /** The settings of the program, at settingsFileLocation(); created on first use (thread-safe). */
    static presetSettings& instance();

    /** $XDG_CONFIG_HOME/KR Edit/settings.xml, or ~/.config/KR Edit/settings.xml when the variable is
        unset or not an absolute path. */
    static juce::File settingsFileLocation();

    /** Reads the list from `file`: at most ten entries, those that name no existing file dropped.
        A missing, unreadable or corrupt file gives an empty list. */
    explicit presetSettings (const juce::File& file);
    ~presetSettings();

    /** Puts `file` at the front (moving an existing entry for it) and writes the store. */
    void addRecentFile (const juce::File& file);
    /** The newest entry, or no file when the list is empty. */
    juce::File newestRecentFile() const;
    /** All entries, newest first. */
    juce::StringArray recentFilePaths() const;

    /** The amplifier opened last by the user's choice (empty when none). */
    RememberedAmplifier rememberedAmplifier() const;
    /** Writes it to the store. */
    void rememberAmplifier (const RememberedAmplifier& amplifier);

    /** The zoom the user chose last, in percent ("zoom"); 0 when none was chosen. */
    int zoomPercent() const;
    /** Writes it to the store. */
    void setZoomPercent (int percent);

    RemoteControlSettings remoteControl() const;
    /** Writes it to the store. */
    void setRemoteControl (const RemoteControlSettings& settings);

    const juce::File& getFile() const { return storeFile; }

    /** Settings files larger than this are not read: they hold a few hundred bytes. */
    static constexpr juce::int64 maxFileSize = 1024 * 1024;

private:
    void writeList();
    /** Writes the store; a failure is said once on standard error and leaves the values in memory. */
    void save();

    juce::File storeFile;
    juce::RecentlyOpenedFilesList recentFiles;
    juce::PropertySet store;

    JUCE_DECLARE_NON_COPYABLE (presetSettings)
};
} // namespace kr
