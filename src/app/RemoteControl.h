#pragma once
// The main window's content: a fixed 912 x 516 panel with the five editor
// pages in a tabbed area on the left, and on the right the connected model's
// name, the version, the input and output meters of both channels with their
// clip and limit lights and a dB scale. It installs the look and feel and sets
// the window title to show which amplifier is connected.
//
// The panel shows the session its rack shows (one per amplifier the editor has been online
// with): its editing pages are that session's (made the first time it is shown, kept while
// another is), the Setup page shows its link, the column its meters, the status line its
// steps. It keeps no rule of its own beyond the screen: undo, the settings A/B and the
// connection are the session's.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "session/AmpSession.h"
#include "session/Rack.h"
#include "ui/Meters.h"

namespace kr
{
class CSetupPage;
class CConfigPage;
class CPeqPage;
class CXoverPage;
class CDeqPage;
class presetDocument;
} // namespace kr

namespace kr
{
class RemoteControl : public juce::Component,
                      private juce::Button::Listener,
                      private Rack::Listener,
                      private StatusListener,
                      private MeterListener,
                      private StepListener,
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

    /** `window`: whose title shows the device; may be null (no title then). `rack`: the
        amplifiers and their sessions; it outlives the panel. */
    RemoteControl (juce::Component* window, Rack& rack);
    ~RemoteControl() override;

    /** Model index 0..2, or 3 for no amplifier (anything else counts as 3): the title
        shows the device label, the column the model's name. */
    void setModel (int index);
    int getModel() const { return modelIndex; }

    /** Four linear amplitudes: input A, input B, output A, output B. */
    void setMeterLevels (float inA, float inB, float outA, float outB);
    /** The input clip lights and the output limit lights, in that order. */
    void setLimitLeds (bool inA, bool inB, bool outA, bool outB);

    /** The amplifier mode (0 Dual .. 4 Bridge) held by the shown session's "/ampmode" node. */
    int getAmpModeIndex() const;

    /** The meter level of a linear amplitude: int (20 log10 x + 1.2), at least -60. */
    static int levelOf (float amplitude);

    //==== the session shown: its steps and its two settings
    AmpSession& session() { return *shown; }
    /** Ctrl+Z: the last step of the setting in use, undone (false when there is none). */
    bool undo() { return shown->undo(); }
    /** Ctrl+Shift+Z or Ctrl+Y. */
    bool redo() { return shown->redo(); }
    /** Ctrl+B, or the "A/B" button: the other setting in use, sending what differs. */
    void switchSettings() { shown->switchSettings(); }
    /** The setting in use copied into the other one. */
    void copySettings() { shown->copySettings(); }
    /** The preset document (its owner's) that loads and saves preset files and keeps the
        editor's settings; null: none. It is pointed at the session shown. */
    void setPresetDocument (presetDocument* d);
    /** The zoom chosen on the Setup page: applied, and remembered in the settings; or, when the
        window cannot take it, said and not remembered. */
    void chooseZoom (int percent);
    /** Set by the window the panel is in: applies a zoom and gives the window the zoom's size,
        returning an empty text, or why the zoom was not applied. Unset, a zoom changes the
        drawing only. */
    std::function<juce::String (int percent)> zoomWindow;
    EditHistory& history() { return shown->history(); }
    const AbCompare& settings() const { return shown->settings(); }
    /** The status line: the step an undo would take back (with its amplifier's name when more
        than one is present), or an empty text. */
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
    CPeqPage& getPeqPage() { return *pages->peq; }
    CXoverPage& getXoverPage() { return *pages->xover; }
    CConfigPage& getConfigPage() { return *pages->config; }
    CDeqPage& getDeqPage() { return *pages->deq; }
    /** The amplifiers present, their sessions and which one is shown. */
    Rack& getRack() { return rack; }
    /** The name of the amplifier the editor is online with, as the title and the panel show it
        (empty while offline). */
    juce::String getAmplifierName() const { return ampNameLabel.getText(); }
    EditPath& getEditPath() { return shown->edits(); }
    AmpModeOwner& getModes() { return shown->modes(); }
    ResponseModel& getResponses() { return shown->responses(); }
    led_meter& getMeter (Channel c) { return *meters[(size_t) c]; }
    led_clip& getLight (Channel c) { return *lights[(size_t) c]; }
    Cscale& getScale() { return *scale; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The editing pages of one session. */
    struct Pages
    {
        std::unique_ptr<CConfigPage> config;
        std::unique_ptr<CXoverPage> xover;
        std::unique_ptr<CPeqPage> peq;
        std::unique_ptr<CDeqPage> deq;
        ~Pages();
    };

    /** Shows `session`: its pages in the tabs, its link on the Setup page, its meters and steps. */
    void show (AmpSession& session);
    void buttonClicked (juce::Button*) override;
    void rackChanged() override { updateStepText(); }
    void sessionShown (AmpSession& session) override { show (session); }
    void statusChanged (const AmpStatus& now, const AmpStatus& before) override;
    void metersChanged (float inA, float inB, float outA, float outB) override { setMeterLevels (inA, inB, outA, outB); }
    void lightsChanged (bool inA, bool inB, bool outA, bool outB) override { setLimitLeds (inA, inB, outA, outB); }
    void stepsChanged() override;
    void parentHierarchyChanged() override;
    /** The text fields in `c` let the panel hear the keys they would type. */
    void hearFieldsOf (juce::Component& c);
    void updateTitle();
    void setAmplifierName (const juce::String& name);
    void updateStepText();

    Rack& rack;
    AmpSession* shown = nullptr;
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
    juce::Label ampNameLabel;
    CSetupPage* setupPage = nullptr; // owned by the tabs
    presetDocument* document = nullptr;
    // Each session's pages, made the first time it is shown; deleted before the tabs.
    std::map<AmpSession*, Pages> sessionPages;
    Pages* pages = nullptr;
    juce::Label stepLabel;
    juce::Component::SafePointer<juce::Component> keyWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControl)
};
} // namespace kr
