#pragma once
// The main window's content: a fixed 912 x 516 panel with the five editor
// pages in a tabbed area on the left, and on the right the connected model's
// name, the version, the input and output meters of both channels with their
// clip and limit lights and a dB scale. It installs the look and feel and sets
// the window title to show which amplifier is connected.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

#include "app/EditHistory.h"
#include "link/LinkView.h"
#include "model/AbCompare.h"
#include "model/AmpMode.h"
#include "model/EditPath.h"
#include "graph/ResponseModel.h"
#include "ui/Meters.h"

namespace kr
{
class CSetupPage;
class CConfigPage;
class CPeqPage;
class CXoverPage;
class CDeqPage;
class OscCom;
class Rack;
class presetDocument;
} // namespace kr

namespace kr
{
class RemoteControl : public juce::Component,
                      public LinkView,
                      private juce::Button::Listener,
                      private juce::ChangeListener,
                      public juce::KeyListener
{
public:
    static constexpr int panelWidth = 912;
    static constexpr int panelHeight = 516;

    /** Meters and lights, in the order of setMeterLevels and setLimitLeds. */
    enum Channel
    {
        inputA,
        inputB,
        outputA,
        outputB
    };

    /** `window`: whose title shows the device; may be null (no title then). `tree`: the
        parameter tree the pages edit; it outlives the panel. */
    RemoteControl (juce::Component* window, Croot& tree);
    ~RemoteControl() override;

    /** Model index 0..2, or 3 for no amplifier (anything else counts as 3): the title
        shows the device label, the column the model's name. */
    void setModel (int index);
    int getModel() const { return modelIndex; }

    /** Four linear amplitudes: input A, input B, output A, output B. */
    void setMeterLevels (float inA, float inB, float outA, float outB) override;
    /** The input clip lights and the output limit lights, in that order. */
    void setLimitLeds (bool inA, bool inB, bool outA, bool outB) override;

    /** The amplifier mode (0 Dual .. 4 Bridge) held by the tree's "/ampmode" node. */
    int getAmpModeIndex() const;

    /** The meter level of a linear amplitude: int (20 log10 x + 1.2), at least -60. */
    static int levelOf (float amplitude);

    //==== the user's steps and the two settings
    /** Ctrl+Z: the last step of the setting in use, undone (false when there is none). */
    bool undo();
    /** Ctrl+Shift+Z or Ctrl+Y. */
    bool redo();
    /** Ctrl+B, or the "A/B" button: the other setting in use, sending what differs. */
    void switchSettings();
    /** The setting in use copied into the other one. */
    void copySettings();
    /** The preset document (its owner's) that loads and saves preset files and keeps the
        editor's settings; null: none. */
    void setPresetDocument (presetDocument* d);
    /** The zoom chosen on the Setup page: applied, and remembered in the settings; or, when the
        window cannot take it, said and not remembered. */
    void chooseZoom (int percent);
    /** Set by the window the panel is in: applies a zoom and gives the window the zoom's size,
        returning an empty text, or why the zoom was not applied. Unset, a zoom changes the
        drawing only. */
    std::function<juce::String (int percent)> zoomWindow;
    EditHistory& history() { return ab->active() == 'A' ? *historyA : *historyB; }
    AbCompare& settings() { return *ab; }
    /** The status line: the step an undo would take back, or an empty text. */
    juce::String stepText() const { return stepLabel.getText(); }
    juce::TextButton abButton, copyButton, undoButton, redoButton;
    /** Page `index` (0 Setup ... 4 Dynamic EQ) on display, as Ctrl+1 ... Ctrl+5 show it. */
    void showPage (int index);
    /** The keys of the whole window come here (the panel listens to its window): Ctrl+Z,
        Ctrl+Shift+Z, Ctrl+Y, Ctrl+B, Ctrl+O (Load), Ctrl+S (Save), Ctrl+Tab, Ctrl+Shift+Tab and
        Ctrl+1 ... Ctrl+5 (the pages). */
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

    juce::TabbedComponent& getTabs() { return *tabs; }
    CSetupPage& getSetupPage() { return *setupPage; }
    CPeqPage& getPeqPage() { return *peqPage; }
    CXoverPage& getXoverPage() { return *xoverPage; }
    CConfigPage& getConfigPage() { return *configPage; }
    CDeqPage& getDeqPage() { return *deqPage; }
    OscCom& getHub() { return *hub; }
    /** The amplifiers present and which one the link opens. */
    Rack& getRack() { return *rack; }
    /** The name of the amplifier the editor is online with, as the title and the panel show it
        (empty while offline). */
    juce::String getAmplifierName() const { return ampNameLabel.getText(); }
    EditPath& getEditPath() { return *edits; }
    AmpModeOwner& getModes() { return *modes; }
    ResponseModel& getResponses() { return *responses; }

    //==== what the link reports (LinkView): the setup page shows most of it, the panel the rest
    void showIdentity (const juce::String& name, int modelIndex, bool connectEnabled) override;
    void showOnline (int modelIndex) override;
    void showOffline (bool wasOnline) override;
    void showOfflineText (bool connectEnabled) override;
    void setSlotName (int slot, const juce::String& name) override;
    void showLockState (const juce::String& code) override;
    void showAmpName (const juce::String& name) override;
    void presetSaved (int slot, const juce::String& name) override;
    void presetLoaded (const juce::String& name) override;
    bool askConnect() override;
    void settingsReceived() override;
    void showWarning (const juce::String& title, const juce::String& text) override;
    led_meter& getMeter (Channel c) { return *meters[(size_t) c]; }
    led_clip& getLight (Channel c) { return *lights[(size_t) c]; }
    Cscale& getScale() { return *scale; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void parentHierarchyChanged() override;
    void updateTitle();
    void setAmplifierName (const juce::String& name);
    void updateStepText();

    class CopyStep;
    bool showWaitingAfterUndo = false;

    /** The editor's settings differ from the built-in default: there is something to send. */
    bool hasOwnSettings() const;
    /** The editor's settings kept for the amplifier connected with "Send these settings": asked
        (going online), waiting (online, for the amplifier's settings to arrive). */
    enum class SendPhase
    {
        none,
        asked,
        waiting
    };
    SendPhase sendPhase = SendPhase::none;
    EditPath::Snapshot settingsToSend, defaultSettings;

    int modelIndex = 3;
    std::unique_ptr<Cscale> scale;
    std::array<std::unique_ptr<led_meter>, 4> meters;
    std::array<std::unique_ptr<led_clip>, 4> lights;
    juce::Component::SafePointer<juce::Component> window;
    std::array<juce::Image, 4> images; // model names 0..2, then the maker's logo
    juce::OwnedArray<juce::LookAndFeel> looks;
    std::unique_ptr<juce::TabbedComponent> tabs;
    std::unique_ptr<juce::Label> clipLabel, limitLabel, abLabel1, abLabel2, inLabel, outLabel, versionLabel;
    juce::Path framePath;
    Croot& tree;
    std::unique_ptr<EditPath> edits;
    std::unique_ptr<AmpModeOwner> modes;
    std::unique_ptr<ResponseModel> responses;
    // The speaker load the amplifier reports, outside the tree: the hub writes it, the
    // Configuration page shows it.
    std::unique_ptr<Ciospeaker> speaker;
    // The message hub reports to the panel, which hands it on to the pages: deleted first,
    // after the list of amplifiers, which looks at it.
    std::unique_ptr<OscCom> hub;
    std::unique_ptr<Rack> rack;
    juce::String identifiedName; // of the amplifier the link identified last
    juce::Label ampNameLabel;
    CSetupPage* setupPage = nullptr; // owned by the tabs
    presetDocument* document = nullptr;
    CPeqPage* peqPage = nullptr;
    CXoverPage* xoverPage = nullptr;
    CConfigPage* configPage = nullptr;
    CDeqPage* deqPage = nullptr;
    // Each setting keeps its own history; both outlive the pages' edits (deleted after them).
    std::unique_ptr<AbCompare> ab;
    std::unique_ptr<EditHistory> historyA, historyB;
    juce::Label stepLabel;
    juce::Component::SafePointer<juce::Component> keyWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControl)
};
} // namespace kr
