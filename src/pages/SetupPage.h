#pragma once
// The Setup tab: whether an amplifier is connected and which one; connect,
// disconnect and search; rename and lock the amplifier; its twenty preset slots
// (store and recall); preset files on the computer (load and save).
//
// The page shows what an amplifier's link tells (its status and slots, subscribed to)
// and drives it through its amplifier commands; both are the session's the panel shows.
// Meters, limit lights and the model are the panel's. With several amplifiers present
// the page lists them, and a click on one opens it instead of the current one.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

#include "model/EditPath.h"
#include "session/AmpEvents.h"
#include "session/AmplifierCommands.h"
#include "session/Rack.h"

#include <optional>

namespace kr
{
class AmplifierList;
class PresetFiles;

class CSetupPage : public juce::Component,
                   public juce::TextEditor::Listener,
                   public juce::ChangeListener,
                   public juce::Button::Listener,
                   public StatusListener,
                   public SlotListener,
                   private Rack::Listener
{
public:
    static constexpr int pageWidth = 720;
    static constexpr int pageHeight = 470;
    static constexpr int slotCount = 20;

    CSetupPage();
    ~CSetupPage() override;

    /** The amplifier the page shows and drives: what its link tells, and its commands (both
        null: none). The page shows where it stands at once. Both outlive the page, or are
        replaced first. */
    void setAmplifier (AmplifierCommands* commands, LinkEvents* events);
    /** The preset document that loads and saves preset files (null: none, loads fail). */
    void setPresetDocument (PresetFiles* d) { document = d; }

    /** The levels of the amplifier the editor is online with, for its row of the list. */
    void setMeterLevels (float inA, float inB, float outA, float outB);

    //==== the user's commands
    /** Load: asks for a preset file and loads it. */
    void loadPcPreset();
    /** Save: asks where to save the preset file, suggesting the file or preset name, and asks
        before replacing the file written (the chosen path with ".krp"). */
    void savePcPreset();
    /** Loads a given preset file as Load does after the chooser (also for files handed to the
        editor at start). False when nothing was loaded (a message has been shown). */
    bool loadPresetFile (const juce::File& file);
    void storePreset();
    void recallPreset();
    void renameAmp();
    void sendLockCommand (bool lock);

    /** Where a preset loaded from a file is told as one step of the user's (none: not told). */
    void setEditPath (EditPath* path) { edits = path; }

    /** The amplifiers present, listed while there are several (none: no list). */
    void setRack (Rack* rack);
    /** The list of amplifiers, or null while there is no rack. */
    AmplifierList* getAmplifierList() { return amplifierList.get(); }

    bool isOffline() const { return offline; }
    /** The amplifier mode the editor knows slot index `slot` (0..19) to hold, -1 when it does not. */
    int slotMode (int slot) const { return slot >= 0 && slot < slotCount ? slotModes[(size_t) slot] : -1; }
    int getModelIndex() const { return modelIndex; }
    const juce::String& getAmpName() const { return ampName; }
    int getSelectedSlot() const { return selectedSlot; }

    /** The folder the save dialog starts in, with the file name it suggests (ending in ".krp"). */
    juce::File suggestedSaveFile() const;

    //==== framework callbacks
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    juce::TextButton connectButton, searchButton, loadButton, saveButton, renameButton, recallButton, storeButton,
        unlockButton, lockButton;
    juce::Label modelLabel, fileNameLabel, presetNameLabel, lockCodeLabel;
    juce::TextEditor fileNameEditor, ampNameEditor, presetNameEditor, lockCodeEditor;

    /** The editor's zoom (100, 125, 150, 200 %): the box shows it, the panel applies a choice. */
    juce::ComboBox zoomBox;
    juce::Label zoomLabel;
    void showZoom (int percent);
    std::function<void (int percent)> onZoomChosen;
    std::array<juce::ToggleButton, slotCount> slotButtons;
    std::array<juce::TextEditor, slotCount> slotNameEditors;

private:
    //==== what the link tells
    void statusChanged (const AmpStatus& now, const AmpStatus& before) override;
    void lockReported (const juce::String& code) override;
    /** Slot 1..20: that slot's name field; 0: the preset name field; anything else: nothing. */
    void slotNamed (int slot, const juce::String& name) override;
    void presetStored (int slot, const juce::String& name) override;
    void presetRecalled (const juce::String& name) override;
    void rackChanged() override { updateAmplifierList(); }
    void showIdentity (const juce::String& name, int modelIndex, bool connectEnabled);
    void showOnline (int modelIndex);
    void showOffline();
    void showOfflineText (bool connectEnabled);

    /** The tree presets are loaded into (the document's), or none. */
    Croot* presetTree() const;
    /** The controls that show only while online. */
    std::vector<juce::Component*> onlineControls();
    void deselectSlot();

    /** Shows the list when several amplifiers are present. */
    void updateAmplifierList();
    /** Refresh, and Connect while offline: a new search. */
    void search();

    AmplifierCommands* commands = nullptr;
    LinkEvents* events = nullptr;
    PresetFiles* document = nullptr;
    EditPath* edits = nullptr;
    Rack* rack = nullptr;
    std::unique_ptr<AmplifierList> amplifierList;
    juce::Viewport amplifierView;
    int recalledSlot = -1; // a recall asked for, until the amplifier has sent the slot
    /** The amplifier mode each slot holds, as far as the editor has seen it (-1: not known). */
    std::array<int, slotCount> slotModes {};
    /** A store sent and not yet answered: the slot index and the mode it stores. */
    std::optional<std::pair<int, int>> pendingStore;
    void forgetSlotModes();
    /** The file name field as the page set it last, and the preset name then. */
    void showFileName (const juce::String& name, juce::NotificationType notification);
    juce::String fileNameShown, presetNameAtFile;

    bool offline = true;
    int modelIndex = 3;
    juce::String ampName;
    int selectedSlot = -1;

    juce::Image seriesPicture, seriesWordmark;
    std::array<juce::Image, 3> modelPictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CSetupPage)
};

} // namespace kr
