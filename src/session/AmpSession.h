#pragma once
// One amplifier's editing session: everything the editor, kredit-cli, a remote control or a test
// needs to edit one amplifier, made from what it is given (the HID bus its link opens, a clock, who
// answers its questions) and owning, for that amplifier:
//
// - the parameter tree, its edit path (whose packets go to this session's hub and nowhere else),
//   the owner of the amplifier mode and the response model;
// - the preset's name, as a value (the first line of preset files);
// - the two settings A and B, each with its history of the user's steps (switching and "Copy A to
//   B" are steps too);
// - the link (the message hub and its USB transport), the connect flow ("Connect" takes the
//   amplifier's settings, "Send these settings" sends the session's in their place, as one step)
//   and the amplifier commands;
// - narrow lists of what the link tells (status, slots, meters; see AmpEvents.h).
//
// Two sessions in one process share nothing: each has its own tree, hub, threads and histories.
// Everything runs on the message thread.
//
// The history of a setting holds steps made on its values. When "Connect" takes the amplifier's
// settings into the setting in use and they differ from what it held, that setting's steps no
// longer fit it: its history is cleared (the other setting's stays). Reconnecting to an amplifier
// that still holds what the session left it with keeps every step.
#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graph/ResponseModel.h"
#include "model/AbCompare.h"
#include "model/AmpMode.h"
#include "model/EditPath.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "session/AmpEvents.h"
#include "session/AmplifierCommands.h"
#include "session/EditHistory.h"
#include "session/SessionQuestions.h"

namespace kr
{
class HidBus;
class OscCom;

class AmpSession : public AmplifierCommands, public LinkEvents, private juce::ChangeListener
{
public:
    /** Milliseconds of a monotonic clock (the link's reply time-outs); tests may drive their own. */
    using Clock = std::function<juce::int64()>;

    /** What a session is made from. */
    struct Parts
    {
        /** The bus its link opens the amplifier on; null: USB and virtual devices. */
        std::unique_ptr<HidBus> bus;
        /** Empty: the steady clock. */
        Clock clock;
        /** The device path of the amplifier to open; empty: the first one found. */
        std::string path;
        /** Open nothing, not even look, until setTarget says which. */
        bool hold = false;
        /** Where the tree's packets go in place of the link (a test's recorder); null: the link. */
        PacketSink* sink = nullptr;
    };

    /** The tree holds the built-in default; the link starts looking for the amplifier at once.
        `questions` outlives the session. */
    AmpSession (SessionQuestions& questions, Parts parts);
    /** Stops the link (its threads) first; sends nothing. */
    ~AmpSession() override;

    //==== what it owns
    Croot& tree() { return root; }
    const Croot& tree() const { return root; }
    EditPath& edits() { return *path; }
    AmpModeOwner& modes() { return *modeOwner; }
    ResponseModel& responses() { return *responseModel; }
    /** The speaker load the amplifier reports (outside the tree). */
    Ciospeaker& speaker() { return speakerLoad; }

    //==== the preset
    /** The preset's name: the first line of the preset text read last, or the name given. */
    const std::string& presetName() const { return name; }
    void setPresetName (const std::string& newName) { name = newName; }
    /** Reads a whole preset text onto the tree as it is (an invalid text changes nothing); its
        first line becomes the preset's name. Nothing is sent, no step recorded and no mode applied
        (whoever reads it decides: see sendAll, EditPath::recordChangesSince, AmpModeOwner). */
    PresetTextCheck readPreset (const std::string& text);
    /** readPreset, then the preset's mode applied, so that the tree holds the preset as the
        amplifier will play it (channel B takes channel A's values while the mode links them).
        Nothing is sent, no step recorded. */
    PresetTextCheck takePreset (const std::string& text);
    /** The tree as a preset file under the preset's name. */
    std::string presetFileText() const;

    //==== unsaved changes
    /** The preset file the settings were loaded from or saved to last; empty when they are the
        built-in default or the amplifier's, as taken when going online. */
    const std::string& presetFile() const { return file; }
    /** The settings in use are now `path`'s, just loaded from it or saved to it. */
    void matchFile (const std::string& path);
    /** The settings in use differ from the file's (with no file: from the built-in default, or
        from the amplifier's as taken): closing would lose them. */
    bool hasUnsavedChanges() const;

    //==== the user's steps and the two settings
    /** The history of the setting in use. */
    EditHistory& history() { return ab->active() == 'A' ? *historyA : *historyB; }
    const EditHistory& history() const { return ab->active() == 'A' ? *historyA : *historyB; }
    /** Ctrl+Z: the last step of the setting in use, undone (false when there is none). */
    bool undo();
    bool redo();
    /** "Undo PEQ A band 3 gain"; with `named`, the amplifier's name after "Undo": "Undo KR-DEMO-2:
        PEQ A band 3 gain" (a session that has never been online has no name to give). Empty when
        there is nothing to undo. */
    juce::String undoText (bool named = false) const;
    juce::String redoText (bool named = false) const;

    const AbCompare& settings() const { return *ab; }
    /** The other setting in use, sending the amplifier what differs. While online, a switch to
        another amplifier mode asks first. */
    void switchSettings();
    /** The setting in use copied into the other one, as a step ("Copy A to B"). Undone, the other
        setting comes back and is put in use, so that the user sees and hears it. */
    void copySettings();

    //==== the amplifier
    const AmpStatus& status() const override { return state; }
    bool isOnline() const { return state.online; }
    /** The amplifier told it is locked (its last "/lock" reply, while online): it takes no edits. */
    bool isLocked() const { return state.online && lockedWith.isNotEmpty(); }
    /** The name of the amplifier the session has been online with last; empty before any. */
    const juce::String& amplifierName() const { return onlineWith; }
    juce::String slotName (int slot) const override;
    /** "Not confirmed by KR-DEMO: Crossover Channel A gain -3.0 dB, ...": the values that were on
        their way when the link failed last (marked on the edit path until the next connect sends
        the settings or takes the amplifier's); empty when there are none. */
    juce::String unconfirmedText() const;
    /** The settings in use were taken from another amplifier's session, whose amplifier this is
        (the connect question names it); empty: none. */
    void takeSettingsFrom (const AmpSession& other);

    void connect() override;
    void search() override;
    void recall (int slot, const juce::String& slotName) override;
    bool store (int slot, const juce::String& presetName) override;
    bool lock (const juce::String& code, bool lockIt) override;
    void rename (const juce::String& newName) override;
    bool sendAll() override;
    /** Parts from the amplifier as "Connect" does when the user disconnects (nothing while offline). */
    void part();
    /** Parts, and gives the transport the moment it needs to write "/offline" before the device
        closes (kredit-cli at its end). */
    void partAndWait();

    /** Called before every search the user asks for: whoever keeps several amplifiers may
        choose the device path the link looks for (none: the one it looks for now). */
    std::function<std::optional<std::string>()> beforeSearch;

    //==== who is told
    void addStatusListener (StatusListener* l) override { statusListeners.add (l); }
    void removeStatusListener (StatusListener* l) override { statusListeners.remove (l); }
    void addSlotListener (SlotListener* l) override { slotListeners.add (l); }
    void removeSlotListener (SlotListener* l) override { slotListeners.remove (l); }
    void addMeterListener (MeterListener* l) override { meterListeners.add (l); }
    void removeMeterListener (MeterListener* l) override { meterListeners.remove (l); }
    void addStepListener (StepListener* l) { stepListeners.add (l); }
    void removeStepListener (StepListener* l) { stepListeners.remove (l); }

    //==== the link, for whoever keeps several amplifiers, kredit-cli and tests
    OscCom& link() { return *hub; }
    /** The device path of the amplifier open now; empty while none is. */
    std::string openPath() const;
    /** Which amplifier the link opens from the next search on (a device open stays open); `hold`:
        none, and nothing is looked at until another target is set. */
    void setTarget (const std::string& devicePath, bool hold);
    /** Lets go of the device and looks for the amplifier at `devicePath` (empty: the first one
        found), which is greeted once: its connection question follows. */
    void searchFor (const std::string& devicePath);
    std::string targetPath() const;
    bool isHeld() const;
    /** The link is looking for its amplifier, and has found none (or lost it). */
    bool isSearching() const;

private:
    class LinkReports;
    class CopyStep;
    friend class LinkReports;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setStatus (const AmpStatus& next);
    void stepsChanged();
    /** The settings in use differ from the built-in default: there is something to send. */
    bool hasOwnSettings() const;
    bool askConnect();
    void wentOnline();
    void wentOffline();
    void settingsReceived();
    void valuesUnconfirmed (const std::vector<std::string>& addresses);

    SessionQuestions& questions;
    Croot root;
    Ciospeaker speakerLoad;
    std::string name;
    // The file the settings are measured from, and its settings (the default's before any).
    std::string file;
    EditPath::Snapshot fileSettings;
    std::unique_ptr<LinkReports> reports;
    std::unique_ptr<OscCom> hub;
    std::unique_ptr<EditPath> path;
    std::unique_ptr<AmpModeOwner> modeOwner;
    std::unique_ptr<ResponseModel> responseModel;
    std::unique_ptr<AbCompare> ab;
    std::unique_ptr<EditHistory> historyA, historyB;
    bool showWaitingAfterUndo = false;

    AmpStatus state;
    juce::String lockedWith; // the code of the last "/lock" reply; empty: unlocked
    juce::String onlineWith, settingsFrom;
    /** The amplifier the unconfirmed values were on their way to; the warning still to name them. */
    juce::String unconfirmedBy;
    bool unconfirmedToWarn = false;
    std::array<juce::String, 21> slots; // 1..20

    /** How the settings go online, asked (at the question) and then under way (online): taking
        the amplifier's, or keeping the session's to send them once the amplifier's have all come. */
    enum class Going
    {
        no,
        takeAsked,
        taking,
        sendAsked,
        sending
    };
    Going going = Going::no;
    EditPath::Snapshot heldBefore, settingsToSend;
    /** A recall asked for, until the amplifier has sent the slot: the tree before it, the name. */
    std::optional<EditPath::Snapshot> beforeRecall;
    juce::String recalledName;

    juce::ListenerList<StatusListener> statusListeners;
    juce::ListenerList<SlotListener> slotListeners;
    juce::ListenerList<MeterListener> meterListeners;
    juce::ListenerList<StepListener> stepListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AmpSession)
    JUCE_DECLARE_NON_COPYABLE (AmpSession)
};
} // namespace kr
