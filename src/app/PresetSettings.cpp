#include "app/PresetSettings.h"

#include <cstdlib>

namespace kr
{
namespace
{
const char* const recentFilesKey = "recentFiles";
const char* const amplifierNameKey = "amplifierName";
const char* const zoomKey = "zoom";
const char* const amplifierPathKey = "amplifierPath";

juce::PropertiesFile::Options storeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = {};
    options.filenameSuffix = {};
    options.folderName = {};
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Every change is written at once (below), so nothing waits on a timer to be saved.
    options.millisecondsBeforeSaving = 0;
    return options;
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

presetSettings::presetSettings (const juce::File& file) : store (file, storeOptions())
{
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
    store.getFile().getParentDirectory().createDirectory();
    store.setValue (amplifierNameKey, juce::String::fromUTF8 (amplifier.name.c_str()));
    store.setValue (amplifierPathKey, juce::String::fromUTF8 (amplifier.path.c_str()));
    store.saveIfNeeded();
}

int presetSettings::zoomPercent() const { return store.getIntValue (zoomKey, 0); }

void presetSettings::setZoomPercent (int percent)
{
    store.getFile().getParentDirectory().createDirectory();
    store.setValue (zoomKey, percent);
    store.saveIfNeeded();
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
    store.getFile().getParentDirectory().createDirectory();
    store.setValue ("oscEnabled", r.enabled);
    store.setValue ("oscAddress", r.address);
    store.setValue ("oscPort", r.port);
    store.setValue ("oscAllow", r.allow);
    store.setValue ("oscRole", r.role);
    store.saveIfNeeded();
}

void presetSettings::writeList()
{
    // The directory may not exist yet on a first run; a failed write leaves the list in memory.
    store.getFile().getParentDirectory().createDirectory();
    store.setValue (recentFilesKey, recentFiles.toString());
    store.saveIfNeeded();
}
} // namespace kr
