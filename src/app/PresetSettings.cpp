#include "app/PresetSettings.h"

#include "link/PrivateFolder.h"
#include "presets/CheckedFile.h"

#include <cstdlib>

namespace kr
{
namespace
{
const char* const recentFilesKey = "recentFiles";
const char* const amplifierNameKey = "amplifierName";
const char* const zoomKey = "zoom";
const char* const amplifierPathKey = "amplifierPath";
// PropertiesFile's XML form.
const char* const fileTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";

/** The values of a settings file; none when it is missing, unreadable, no regular file or corrupt. */
void readStore (const juce::File& file, juce::PropertySet& store)
{
    std::string text, reason;
    if (! readRegularFile (file, text, reason, presetSettings::maxFileSize, "too large"))
        return;
    const auto doc = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (text.data(), (int) text.size()), fileTag);
    if (doc == nullptr)
        return;
    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isNotEmpty())
            store.setValue (name, e->getFirstChildElement() != nullptr ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : e->getStringAttribute (valueAttribute));
    }
}
} // namespace

presetSettings& presetSettings::instance()
{
    // Created once under the static-initialisation lock and never destroyed: every change is
    // already on disk, and nothing of it must outlive the framework at exit.
    static presetSettings* settings = new presetSettings (settingsFileLocation());
    return *settings;
}

juce::File presetSettings::settingsFileLocation()
{
    juce::File base;
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && juce::File::isAbsolutePath (xdg))
        base = juce::File (juce::String::fromUTF8 (xdg));
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("KR Edit").getChildFile ("settings.xml");
}

presetSettings::presetSettings (const juce::File& file) : storeFile (file)
{
    readStore (storeFile, store);
    recentFiles.setMaxNumberOfItems (maxRecentFiles);

    // Keep the entries that are full paths of existing files, at most ten, in their order.
    juce::StringArray kept;
    for (auto& line : juce::StringArray::fromLines (store.getValue (recentFilesKey)))
    {
        if (kept.size() >= maxRecentFiles)
            break;
        if (line.isNotEmpty() && juce::File::isAbsolutePath (line) && juce::File (line).existsAsFile()
            && ! kept.contains (line))
            kept.add (line);
    }
    recentFiles.restoreFromString (kept.joinIntoString ("\n"));

    if (store.containsKey (recentFilesKey) && recentFiles.toString() != store.getValue (recentFilesKey))
        writeList();
}

presetSettings::~presetSettings() = default;

void presetSettings::addRecentFile (const juce::File& file)
{
    recentFiles.addFile (file);
    writeList();
}

juce::File presetSettings::newestRecentFile() const
{
    return recentFiles.getNumFiles() > 0 ? recentFiles.getFile (0) : juce::File();
}

juce::StringArray presetSettings::recentFilePaths() const
{
    return recentFiles.getAllFilenames();
}

RememberedAmplifier presetSettings::rememberedAmplifier() const
{
    return { store.getValue (amplifierNameKey).toStdString(), store.getValue (amplifierPathKey).toStdString() };
}

void presetSettings::rememberAmplifier (const RememberedAmplifier& amplifier)
{
    store.setValue (amplifierNameKey, juce::String::fromUTF8 (amplifier.name.c_str()));
    store.setValue (amplifierPathKey, juce::String::fromUTF8 (amplifier.path.c_str()));
    save();
}

int presetSettings::zoomPercent() const { return store.getIntValue (zoomKey, 0); }

void presetSettings::setZoomPercent (int percent)
{
    store.setValue (zoomKey, percent);
    save();
}

RemoteControlSettings presetSettings::remoteControl() const
{
    const RemoteControlSettings defaults;
    RemoteControlSettings r;
    r.enabled = store.getBoolValue ("oscEnabled", defaults.enabled);
    r.address = store.getValue ("oscAddress", defaults.address);
    r.port = store.getIntValue ("oscPort", defaults.port);
    r.allow = store.getValue ("oscAllow", defaults.allow);
    r.role = store.getValue ("oscRole", defaults.role);
    return r;
}

void presetSettings::setRemoteControl (const RemoteControlSettings& r)
{
    store.setValue ("oscEnabled", r.enabled);
    store.setValue ("oscAddress", r.address);
    store.setValue ("oscPort", r.port);
    store.setValue ("oscAllow", r.allow);
    store.setValue ("oscRole", r.role);
    save();
}

void presetSettings::writeList()
{
    store.setValue (recentFilesKey, recentFiles.toString());
    save();
}

void presetSettings::save()
{
    juce::XmlElement doc (fileTag);
    const auto& values = store.getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, values.getAllKeys()[i]);
        e->setAttribute (valueAttribute, values.getAllValues()[i]);
    }
    // The folder may not exist yet on a first run.
    storeFile.getParentDirectory().createDirectory();
    const auto text = doc.toString();
    const auto written = writeWholeFile (storeFile, { text.toRawUTF8(), text.getNumBytesAsUTF8() });
    if (! written)
        local::sayOnce ("cannot write the settings to " + storeFile.getFullPathName().toStdString() + ": " + written.reason
                        + " (they are kept for this run)");
}
} // namespace kr
