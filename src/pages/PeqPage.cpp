#include "pages/PeqPage.h"

#include "model/BlockActive.h"
#include "presets/EqImport.h"
#include "presets/MeasurementFile.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Images.h"
#include "ui/Palette.h"

namespace kr
{
using namespace juce;

namespace
{
// The defaults "Reset" puts the bands at: PEQ at these frequencies, 0 dB, Q step 9 (0.15).
const char* const resetFrequencies[CPeqTab::bandCount] = { "40", "100", "200", "400", "1000", "2000", "4000", "10000" };
constexpr int resetQStep = 9;
const char* const typeNames[] = { "PEQ", "LS6", "LS12", "HS6", "HS12" };

void styleLabel (Label& label, const String& text)
{
    label.setText (text, dontSendNotification);
    label.setFont (Font (15.0f));
    label.setJustificationType (Justification::centredLeft);
    label.setColour (Label::textColourId, Colour (palette::labelText));
    label.setColour (Label::backgroundColourId, Colours::transparentBlack);
}

void styleKnob (Slider& knob, bool textBox)
{
    knob.setSliderStyle (Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (textBox ? Slider::TextBoxBelow : Slider::NoTextBox, ! textBox, 80, 20);
    knob.setColour (Slider::thumbColourId, Colour (palette::knobThumb));
    knob.setColour (Slider::rotarySliderFillColourId, Colour (palette::amber));
    knob.setColour (Slider::rotarySliderOutlineColourId, Colour (palette::knobOutline));
    knob.setColour (Slider::textBoxTextColourId, Colour (palette::knobText));
    knob.setColour (Slider::textBoxBackgroundColourId, Colour (palette::black));
}

void styleEditor (TextEditor& editor, bool brightOutline, int leftIndent)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setScrollbarsShown (false);
    editor.setPopupMenuEnabled (false);
    editor.setSelectAllWhenFocused (true);
    editor.setIndents (leftIndent, 0);
    editor.setColour (TextEditor::textColourId, Colour (palette::labelText));
    editor.setColour (TextEditor::backgroundColourId, Colour (palette::black));
    editor.setColour (TextEditor::shadowColourId, Colours::transparentBlack);
    editor.setColour (TextEditor::outlineColourId, Colour (brightOutline ? palette::editorOutlineBright : palette::editorOutline));
}
} // namespace

//==============================================================================
CPeqTab::CPeqTab (int c, EditPath& e, CPeqPage& p) : Component ("PeqTab"), channel (c), edits (e), page (p)
{
    Croot& tree = edits.getTree();
    for (int b = 0; b < bandCount; ++b)
    {
        bandNodes[(size_t) b] = tree.channel[channel]->peq->band[b];
        bandNodes[(size_t) b]->addChangeListener (this);
    }

    auto addButton = [this] (TextButton& button, const String& text, const String& tooltip) {
        button.setButtonText (text);
        button.setTooltip (tooltip);
        button.addListener (this);
        addAndMakeVisible (button);
    };
    addButton (bypassButton, "Bypass", "enable/disable");
    bypassButton.setClickingTogglesState (true);
    bypassButton.setColour (TextButton::buttonOnColourId, Colour (palette::bypassOn));
    addButton (resetButton, "Reset", {});
    imageButton.setName ("new button");
    addAndMakeVisible (imageButton);

    styleLabel (gainRowLabel, "Gain");
    styleLabel (frequencyRowLabel, "Frequency");
    styleLabel (qRowLabel, "Quality");
    styleLabel (typeRowLabel, "Type");
    for (auto* l : { &gainRowLabel, &frequencyRowLabel, &qRowLabel, &typeRowLabel })
        addAndMakeVisible (l);

    activeGroup.setName ("active group");
    activeGroup.setColour (GroupComponent::outlineColourId, Colours::white);
    activeGroup.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (activeGroup);

    for (int b = 0; b < bandCount; ++b)
    {
        auto& col = columns[(size_t) b];
        Cpeq& node = band (b);
        const String name = "Band " + String (b + 1);

        addButton (col.enableButton, "Filter " + String (b + 1), "enable/disable");
        col.enableButton.setClickingTogglesState (true);
        col.enableButton.setTitle (name + " on");

        styleKnob (col.gainKnob, true);
        col.gainKnob.setRange (-15.0, 15.0, 0.5);
        col.gainKnob.setDoubleClickReturnValue (true, 0.0);
        col.gainKnob.setTitle (name + " gain in dB");
        styleKnob (col.freqKnob, false);
        col.freqKnob.setRange (0.0, 600.0, 1.0);
        col.freqKnob.setTitle (name + " frequency");
        styleKnob (col.qKnob, false);
        col.qKnob.setRange (0.0, 100.0, 1.0);
        col.qKnob.setDoubleClickReturnValue (true, 50.0);
        col.qKnob.setTitle (name + " Q");
        for (auto* k : { &col.gainKnob, &col.freqKnob, &col.qKnob })
            addAndMakeVisible (k);

        // Knobs (and markers) are copied to channel B when linked; typed values are not.
        col.gain = std::make_unique<KnobAttachment> (col.gainKnob, edits, node, *node.gain, KnobAttachment::Scale::value,
                                                     "PEQ " + channelName() + " band " + String (b + 1) + " gain");
        col.freq = std::make_unique<KnobAttachment> (col.freqKnob, edits, node, *node.freq, KnobAttachment::Scale::coarseStep,
                                                     "PEQ " + channelName() + " band " + String (b + 1) + " frequency", "Hz");
        col.q = std::make_unique<KnobAttachment> (col.qKnob, edits, node, *node.qual, KnobAttachment::Scale::coarseStep,
                                                  "PEQ " + channelName() + " band " + String (b + 1) + " Q");

        styleEditor (col.freqEditor, b <= 1, 8);
        styleEditor (col.qEditor, b == 0, 13);
        col.freqEditor.setTitle (name + " frequency in Hz");
        col.qEditor.setTitle (name + " Q");
        addAndMakeVisible (col.freqEditor);
        addAndMakeVisible (col.qEditor);
        col.freqText = std::make_unique<TextAttachment> (col.freqEditor, edits, node, *node.freq);
        col.qText = std::make_unique<TextAttachment> (col.qEditor, edits, node, *node.qual);
        col.freqText->stepName = "PEQ " + channelName() + " band " + String (b + 1) + " frequency";
        col.qText->stepName = "PEQ " + channelName() + " band " + String (b + 1) + " Q";

        styleLabel (col.dBLabel, "dB");
        styleLabel (col.hzLabel, "Hz");
        addAndMakeVisible (col.dBLabel);
        addAndMakeVisible (col.hzLabel);

        for (int t = 0; t < 5; ++t)
            col.typeBox.addItem (typeNames[t], t + 1);
        col.typeBox.setEditableText (false);
        col.typeBox.setSelectedId (1, dontSendNotification);
        col.typeBox.setTitle (name + " type");
        col.typeBox.addListener (this);
        addAndMakeVisible (col.typeBox);
    }

    // Named as they read out, so that they can be found by name as well.
    for (auto& col : columns)
        for (Component* child : std::initializer_list<Component*> { &col.gainKnob, &col.freqKnob, &col.qKnob, &col.freqEditor,
                                                                    &col.qEditor, &col.typeBox, &col.enableButton })
            child->setName (child->getTitle());

    edits.addListener (this);
    setSize (720, 260);
    for (int b = 0; b < bandCount; ++b)
        refreshBand (band (b));
}

CPeqTab::~CPeqTab()
{
    edits.removeListener (this);
    for (auto* node : bandNodes)
        node->removeChangeListener (this);
}

int CPeqTab::bandOf (const Cnode& node) const
{
    for (int b = 0; b < bandCount; ++b)
        if (bandNodes[(size_t) b] == &node)
            return b;
    return -1;
}

void CPeqTab::changeListenerCallback (ChangeBroadcaster* source)
{
    if (auto* node = dynamic_cast<Cpeq*> (source))
        refreshBand (*node);
}

void CPeqTab::refreshBand (Cpeq& node)
{
    const int b = bandOf (node);
    if (b < 0)
        return;
    auto& col = columns[(size_t) b];
    const int type = node.type->index;
    col.enableButton.setToggleState (type >= 1, dontSendNotification);
    if (type >= 1)
        col.typeBox.setSelectedId (type, dontSendNotification);
    updateQVisibility (b);
    updateBlockFlag();
    page.getGraph().repaint();
}

void CPeqTab::updateQVisibility (int b)
{
    // The shelving types have no Q.
    auto& col = columns[(size_t) b];
    const bool hasQ = col.typeBox.getSelectedId() < 2;
    col.qKnob.setVisible (hasQ);
    col.qEditor.setVisible (hasQ);
}

void CPeqTab::updateBlockFlag() { blockActive.peq[(size_t) channel] = peqActive (*edits.getTree().channel[channel]->peq); }

void CPeqTab::setBandType (int b, int type)
{
    Cpeq& node = band (b);
    const ScopedValueSetter<bool> guard (applying, true);
    if (type > 0)
        columns[(size_t) b].typeBox.setSelectedId (type, dontSendNotification);
    edits.setIndex (node, *node.type, type);
    refreshBand (node);
}

void CPeqTab::bandUsed (int b)
{
    if (b < 0 || b >= bandCount)
        return;
    page.getGraph().highlighted = b;
    activeGroup.setBounds (b * 80 + 75, -7, 85, 269);
    page.getGraph().repaint();
}

void CPeqTab::nodeEdited (CparamNode& node, const std::vector<int>&)
{
    // Every edit of a band of this tab, from a control or a marker: the band is the one in hand,
    // and its curve is drawn from the new values at once.
    const int b = bandOf (node);
    if (b < 0)
        return;
    bandUsed (b);
}

void CPeqTab::comboBoxChanged (ComboBox* box)
{
    for (int b = 0; b < bandCount; ++b)
        if (box == &columns[(size_t) b].typeBox)
        {
            if (columns[(size_t) b].enableButton.getToggleState() && ! bypassed && ! applying)
            {
                edits.beginGesture ("PEQ " + channelName() + " band " + String (b + 1) + " type");
                setBandType (b, box->getSelectedId());
                edits.endGesture();
            }
            updateQVisibility (b);
        }
}

void CPeqTab::buttonClicked (Button* button)
{
    if (button == &resetButton)
    {
        showResetDialog();
        return;
    }
    if (button == &bypassButton)
    {
        const bool on = bypassButton.getToggleState();
        edits.beginGesture (String ("PEQ ") + channelName() + (on ? " bypass" : " bypass off"));
        if (on)
        {
            bypassed = true;
            for (int b = 0; b < bandCount; ++b)
            {
                auto& enable = columns[(size_t) b].enableButton;
                savedEnable[(size_t) b] = enable.getToggleState();
                enable.setToggleState (false, dontSendNotification);
                enable.setClickingTogglesState (false);
            }
            for (int b = 0; b < bandCount; ++b)
                if (savedEnable[(size_t) b])
                    setBandType (b, 0);
        }
        else
        {
            bypassed = false;
            for (int b = 0; b < bandCount; ++b)
            {
                auto& col = columns[(size_t) b];
                col.enableButton.setClickingTogglesState (true);
                if (savedEnable[(size_t) b])
                {
                    col.enableButton.setToggleState (true, dontSendNotification);
                    setBandType (b, col.typeBox.getSelectedId());
                }
            }
        }
        edits.endGesture();
        return;
    }
    for (int b = 0; b < bandCount; ++b)
        if (button == &columns[(size_t) b].enableButton)
        {
            if (bypassed)
                return; // the buttons do not switch while bypassed
            edits.beginGesture ("PEQ " + channelName() + " band " + String (b + 1) + (button->getToggleState() ? " on" : " off"));
            setBandType (b, button->getToggleState() ? columns[(size_t) b].typeBox.getSelectedId() : 0);
            edits.endGesture();
        }
}

void CPeqTab::showResetDialog()
{
    // The box runs a loop of its own: the tab and its nodes live as long as the page, and
    // nothing is held across it.
    if (dialogs().askQuestion ("Reset Parametric EQ...", "Do you want to reset all filters?", "Yes", "Cancel"))
        resetBands();
}

void CPeqTab::resetBands()
{
    edits.beginGesture ("PEQ " + channelName() + " reset");
    for (int b = 0; b < bandCount; ++b)
    {
        Cpeq& node = band (b);
        // The defaults, read as the parameters read text, one message per band.
        const int freq = [&] {
            const int saved = node.freq->index;
            node.freq->parseValues (resetFrequencies[b]);
            const int i = node.freq->index;
            node.freq->index = saved;
            return i;
        }();
        columns[(size_t) b].typeBox.setSelectedId (1, dontSendNotification);
        edits.setNode (node, { 1, freq, node.gain->indexOfValue (0.0f), resetQStep * COARSE_FACTOR });
        refreshBand (node);
    }
    edits.endGesture();
    blockActive.peq[(size_t) channel] = false;
}

void CPeqTab::setLinkMode (int mode)
{
    const bool link = mode == 1 || mode == 4;
    edits.setMirrorB (link);
    if (channel == 0 && link)
        for (auto* node : bandNodes)
            if (auto* twin = edits.twinOf (*node))
            {
                // Channel B takes channel A's values; the amplifier hears of them with the mode.
                for (int i = 0; i < node->paramCount(); ++i)
                    twin->param (i)->index = node->param (i)->index;
                twin->sendChangeMessage();
            }
    if (bypassed)
    {
        bypassed = false;
        for (auto& col : columns)
            col.enableButton.setClickingTogglesState (true);
    }
    bypassButton.setToggleState (false, dontSendNotification);
}

void CPeqTab::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::surface).withAlpha (0.7f));
    for (int x : { 80, 240, 400, 560 })
        g.fillRoundedRectangle ((float) x, 2.0f, 76.0f, 257.0f, 3.0f);
}

void CPeqTab::resized()
{
    bypassButton.setBounds (12, 6, 60, 24);
    resetButton.setBounds (12, 40, 60, 24);
    imageButton.setBounds (16, 92, 36, 40);
    gainRowLabel.setBounds (6, 72, 60, 20);
    frequencyRowLabel.setBounds (6, 140, 77, 20);
    qRowLabel.setBounds (6, 204, 64, 20);
    typeRowLabel.setBounds (6, 232, 56, 20);
    if (activeGroup.getBounds().isEmpty())
        activeGroup.setBounds (75, -7, 85, 269);
    for (int b = 0; b < bandCount; ++b)
    {
        auto& col = columns[(size_t) b];
        const int x0 = 84 + 80 * b;
        col.enableButton.setBounds (x0, 6, 68, 24);
        col.gainKnob.setBounds (x0, 32, 48, 60);
        col.dBLabel.setBounds (x0 + 48, 73, 26, 18);
        col.freqKnob.setBounds (x0 + 4, 100, 40, 40);
        col.hzLabel.setBounds (x0 + 46, 142, 26, 18);
        col.freqEditor.setBounds (x0, 140, 48, 20);
        col.qKnob.setBounds (x0 + 4, 164, 40, 40);
        col.qEditor.setBounds (x0, 204, 48, 20);
        col.typeBox.setBounds (x0, 232, 60, 20);
    }
}

//==============================================================================
CPeqPage::CPeqPage (EditPath& e, ResponseModel& r) : PageBase ("Peq"), edits (e), responses (r)
{
    tabs = std::make_unique<Tabs> (*this);
    tabs->setTabBarDepth (26);
    tabs->setOutline (0);
    for (int c = 0; c < 2; ++c)
    {
        channelTabs[(size_t) c] = std::make_unique<CPeqTab> (c, edits, *this);
        tabs->addTab (c == 0 ? "Channel A" : "Channel B", Colour (palette::outline), channelTabs[(size_t) c].get(), false);
    }
    tabs->setCurrentTabIndex (0);
    addAndMakeVisible (*tabs);

    scaleImage = embeddedImage ("scales_peqgain.gif");
    frequencyImage = embeddedImage ("scales_peqFR.gif");

    graph.setBounds (50, 10, 660, 150);
    graph.setNumHandles (CPeqTab::bandCount);
    for (int k = 0; k < CPeqTab::bandCount; ++k)
        graph.addHandle (k, markerImage (k + 1));
    addAndMakeVisible (graph);

    displayXoverButton.setButtonText ("Display Xover");
    displayXoverButton.setTooltip ("display xover");
    displayXoverButton.setClickingTogglesState (true);
    displayXoverButton.addListener (this);
    addAndMakeVisible (displayXoverButton);

    auto addButton = [this] (TextButton& b, const String& text, const String& tip) {
        b.setButtonText (text);
        b.setTitle (text);
        b.setTooltip (tip);
        b.addListener (this);
        addAndMakeVisible (b);
    };
    addButton (importButton, "Import EQ...", "Filter settings of Equalizer APO, AutoEq or REW into this channel's bands");
    addButton (exportButton, "Export EQ...", "This channel's bands as an Equalizer APO or REW file");
    addButton (measurementButton, "Measurement", "A measured response under this channel's curve");

    graph.curve = [this] (int i, float hz) -> float {
        // With a measurement: the measurement and the predicted result behind the EQ curve.
        const auto eq = [&] { return responses.channel (graphChannel).peqCurve (hz, displayXoverButton.getToggleState()); };
        if (shownMeasurement == nullptr)
            return eq();
        switch (i)
        {
            case 0: return 2.0f * shownMeasurement->measuredDbAt (hz);
            case 1: return 2.0f * shownMeasurement->predictedDbAt (hz);
            default: return eq();
        }
    };

    responses.addListener (this);
}

CPeqPage::~CPeqPage()
{
    responses.removeListener (this);
    tabs.reset();
}

int CPeqPage::displayedChannel() const { return tabs->getCurrentTabIndex() & 1; }

Cpeq* CPeqPage::peqBandOf (int number)
{
    if (number < 0 || number >= CPeqTab::bandCount)
        return nullptr;
    return &tab (displayedChannel()).band (number);
}

void CPeqPage::markerUsed (int number) { tab (displayedChannel()).bandUsed (number); }

void CPeqPage::setAmpMode (int mode)
{
    if (showChannelTabs (*tabs, *channelTabs[1], mode))
        for (int b = 0; b < CPeqTab::bandCount; ++b)
            tab (1).refreshBand (tab (1).band (b));
    tab (0).setLinkMode (mode);
    repaint();
}

void CPeqPage::buttonClicked (Button* button)
{
    if (button == &displayXoverButton)
    {
        repaint();
    }
    else if (button == &importButton)
        importEq();
    else if (button == &exportButton)
        exportEq();
    else if (button == &measurementButton)
        showMeasurementMenu();
}

//==============================================================================
File CPeqPage::lastFolder() const
{
    return folder.isDirectory() ? folder : File::getSpecialLocation (File::userHomeDirectory);
}

void CPeqPage::importEq()
{
    const auto chosen = dialogs().chooseFile ({ "Import EQ settings...", lastFolder(), "*.txt;*.cfg" });
    if (chosen && *chosen != File())
        importEqFile (*chosen);
}

bool CPeqPage::importEqFile (const File& file)
{
    folder = file.getParentDirectory();
    const int channel = displayedChannel();
    const auto read = eq::readFilterFile (file);
    if (! read)
    {
        dialogs().showWarning ("Failed to open file...", "There was an error while trying to read the file:\n" + file.getFullPathName() + "\n\n" + (read.line > 0 ? "line " + String (read.line) + ": " : String()) + String::fromUTF8 (read.reason.c_str()));
        return false;
    }
    const auto plan = eq::planImport (read.file);
    const String channelName = channel == 0 ? "A" : "B";
    // Long report lines broken at a blank, so that the box shows them whole.
    String report;
    for (auto line : StringArray::fromLines (String::fromUTF8 (plan.report().c_str())))
    {
        while (line.length() > 110)
        {
            const int cut = line.substring (0, 110).lastIndexOfChar (' ');
            const int at = cut > 40 ? cut : 110;
            report << line.substring (0, at) << "\n    ";
            line = line.substring (at).trimStart();
        }
        report << line << "\n";
    }
    // The box runs a loop of its own; what it decides is applied to the channel chosen now.
    if (! dialogs().askQuestion ("Import EQ settings...",
                                 report.trimEnd() + "\n\nSet the Parametric EQ bands of channel "
                                     + channelName + " so?",
                                 "Import", "Cancel"))
        return false;

    // The plan written into a copy of the channel, then each band through the edit path: one step.
    Croot scratch;
    buildAddresses (scratch);
    for (int b = 0; b < CPeqTab::bandCount; ++b)
    {
        const auto values = EditPath::indexesOf (tab (channel).band (b));
        for (int p = 0; p < scratch.channel[channel]->peq->band[b]->paramCount(); ++p)
            scratch.channel[channel]->peq->band[b]->param (p)->index = values[(size_t) p];
    }
    eq::applyImport (plan, scratch, channel);
    edits.beginGesture ("Import EQ into PEQ " + channelName);
    for (int b = 0; b < CPeqTab::bandCount; ++b)
    {
        auto& live = tab (channel).band (b);
        const auto values = EditPath::indexesOf (*scratch.channel[channel]->peq->band[b]);
        if (values != EditPath::indexesOf (live))
            edits.setNode (live, values);
    }
    edits.endGesture();
    return true;
}

void CPeqPage::exportEq()
{
    const int format = dialogs().askChoice ("Export EQ settings...", "The file's form:",
                                            { "Equalizer APO", "REW filter settings" });
    if (format < 0)
        return;
    const String channelName = displayedChannel() == 0 ? "A" : "B";
    const auto chosen = dialogs().chooseFile ({ "Export EQ settings...",
                                                lastFolder().getChildFile ("PEQ " + channelName + ".txt"), "*.txt",
                                                true, true });
    if (chosen && *chosen != File())
        exportEqFile (*chosen, format == 1);
}

bool CPeqPage::exportEqFile (const File& file, bool rewFormat)
{
    folder = file.getParentDirectory();
    const int channel = displayedChannel();
    const auto text = eq::exportFilters (*edits.getTree().channel[channel], rewFormat ? eq::FilterFormat::rew : eq::FilterFormat::apo,
                                         { "KR Edit Parametric EQ, channel " + std::string (channel == 0 ? "A" : "B"), {} });
    // Written beside the target and put in its place whole.
    TemporaryFile temp (file, TemporaryFile::useHiddenFile);
    if (! temp.getFile().replaceWithData (text.data(), text.size()) || ! temp.overwriteTargetFileWithTemporary())
    {
        dialogs().showWarning ("Failed to save file...", "Couldn't write to the file:\n" + file.getFullPathName());
        return false;
    }
    return true;
}

void CPeqPage::showMeasurementMenu()
{
    const int channel = displayedChannel();
    const auto* m = measurementOf (channel);
    PopupMenu menu;
    menu.addItem (1, "Load a measurement for channel " + String (channel == 0 ? "A" : "B") + "...");
    menu.addItem (2, "Level at 1 kHz on 0 dB", m != nullptr, m != nullptr && ! m->referenceIsUserLevel());
    menu.addItem (3, "Level on 0 dB...", m != nullptr, m != nullptr && m->referenceIsUserLevel());
    menu.addItem (4, "Remove the measurement", m != nullptr);
    SafePointer<CPeqPage> page (this);
    menu.showMenuAsync (PopupMenu::Options().withTargetComponent (measurementButton), [page] (int item) {
        if (page == nullptr)
            return;
        if (item == 1)
        {
            const auto chosen = dialogs().chooseFile ({ "Load a measurement...", page->lastFolder(), "*.txt;*.csv;*.frd" });
            if (page != nullptr && chosen && *chosen != File())
                page->loadMeasurement (*chosen);
        }
        else if (item == 2)
            page->setMeasurementLevel (std::nullopt);
        else if (item == 3)
        {
            const auto* shown = page->measurementOf (page->displayedChannel());
            const auto typed = dialogs().askText ("Measurement level", "The measured level (dB) drawn on the 0 dB line:",
                                                  shown != nullptr ? String (shown->referenceLevelDb(), 1) : String(), "Set");
            if (page != nullptr && typed && typed->trim().containsAnyOf ("0123456789"))
                page->setMeasurementLevel (typed->trim().getDoubleValue());
        }
        else if (item == 4)
            page->removeMeasurement();
    });
}

bool CPeqPage::loadMeasurement (const File& file)
{
    folder = file.getParentDirectory();
    const int channel = displayedChannel();
    const auto read = readMeasurementFile (file);
    if (! read.ok)
    {
        dialogs().showWarning ("Failed to open file...", "There was an error while trying to read the file:\n" + file.getFullPathName() + "\n\n" + (read.line > 0 ? "line " + String (read.line) + ": " : String()) + String::fromUTF8 (read.reason.c_str()));
        return false;
    }
    // Brought to the graph's columns once, here; a repaint reads one value per column.
    measurements[(size_t) channel] = std::make_unique<MeasuredCurve> (read.measurement, graph.getWidth());
    updatePrediction (channel);
    repaint();
    return true;
}

void CPeqPage::setMeasurementLevel (std::optional<double> levelDb)
{
    if (auto& m = measurements[(size_t) displayedChannel()])
    {
        m->setReferenceLevel (levelDb);
        graph.repaint();
    }
}

void CPeqPage::removeMeasurement()
{
    measurements[(size_t) displayedChannel()].reset();
    repaint();
}

void CPeqPage::updatePrediction (int channel)
{
    if (auto& m = measurements[(size_t) channel])
        m->setChannelResponse ([this, channel] (double hz) { return responses.channel (channel).channelCurve ((float) hz) / 2.0; });
}

void CPeqPage::setGraphCurves (int t)
{
    const auto colour = palette::channelColour (t);
    shownMeasurement = measurements[(size_t) t].get();
    const int eqCurve = shownMeasurement != nullptr ? 2 : 0;
    graph.curveCount = eqCurve + 1;
    graph.curveColour[(size_t) eqCurve] = colour;
    graph.fillColour[(size_t) eqCurve] = colour.withAlpha (0.3f);
    graph.curveName[(size_t) eqCurve] = {};
    graph.key.clear();
    graph.readoutCurves = { eqCurve };
    if (shownMeasurement != nullptr)
    {
        const Colour measured (0xFF8FA9B8), predicted (0xFF7FD98A);
        graph.curveColour[0] = measured;
        graph.curveColour[1] = predicted;
        graph.fillColour[0] = graph.fillColour[1] = Colours::transparentBlack;
        graph.curveName[0] = "Measured";
        graph.curveName[1] = "Predicted";
        graph.curveName[2] = "EQ";
        graph.readoutCurves = { 0, 1, 2 };
        graph.key = { { "Measured", measured }, { "Predicted", predicted }, { "EQ " + String (t == 0 ? "A" : "B"), colour } };
    }
}

void CPeqPage::responseChanged (int channel, ResponseModel::Part part)
{
    if (part != ResponseModel::Part::deq)
        updatePrediction (channel);
    if (channel == displayedChannel() && (part == ResponseModel::Part::peq || displayXoverButton.getToggleState()))
    {
        placeMarkers (channel);
        graph.repaint();
    }
}

void CPeqPage::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.drawImageWithin (scaleImage, 19, 22, 24, 127, RectanglePlacement::stretchToFit);
    g.drawImageAt (frequencyImage, 43, 160);
    g.setColour (Colour (palette::surface));
    g.fillRect (0, 176, 720, 32);

    // The graph draws the channel on display, in its colour (and its measurement, if any).
    const int t = displayedChannel();
    setGraphCurves (t);
    graphChannel = t;
    placeMarkers (t);
}

void CPeqPage::placeMarkers (int channel)
{
    for (int k = 0; k < CPeqTab::bandCount; ++k)
        graph.setHandleFrequency (k, responses.channel (channel).peqFrequency[(size_t) k]);
}

void CPeqPage::resized()
{
    tabs->setBounds (0, 180, 720, 296);
    displayXoverButton.setBounds (310, 179, 100, 24);
    importButton.setBounds (418, 179, 92, 24);
    exportButton.setBounds (514, 179, 92, 24);
    measurementButton.setBounds (610, 179, 100, 24);
}
} // namespace kr
