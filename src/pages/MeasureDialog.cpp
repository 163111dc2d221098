#include "pages/MeasureDialog.h"

#include "graph/ResponseModel.h"
#include "measure/AudioFiles.h"
#include "model/Nodes.h"
#include "ui/Dialogs.h"
#include "ui/PageDialog.h"
#include "ui/Palette.h"

#include <cmath>
#include <complex>

namespace kr
{
using namespace juce;

namespace
{
String channelLetter (int channel) { return channel == 0 ? "A" : "B"; }

String number (double v, int decimals) { return String (measure::decimalText (v, decimals)); }

/** The PEQ bands of a channel as a complex response. */
std::complex<double> bandsResponse (const ChannelResponse& channel, double hz)
{
    return sectionsComplexResponse (channel.peq.data(), (int) channel.peq.size(), hz);
}
} // namespace

String measuredWayText (AmpMode mode, int channel)
{
    const String name = "channel " + channelLetter (channel);
    switch (mode)
    {
        case AmpMode::biAmp1:
        case AmpMode::biAmp2:
        {
            const String way = channel == 0 ? "LOW" : "HIGH", other = channel == 0 ? "HIGH" : "LOW";
            return String (ampModeName (mode)) + ": measuring " + name + ", the " + way + " way. The sweep plays through both "
                + "ways: the microphone hears the " + other + " way too, unless it is close to the " + way + " way's driver.";
        }
        case AmpMode::stereo:
        case AmpMode::bridge:
            return String (ampModeName (mode)) + ": measuring channel A (channel B plays the same).";
        case AmpMode::dual:
            break;
    }
    return "Dual: measuring " + name + ".";
}

std::optional<String> measureRefusal (const Croot& tree)
{
    const auto mode = ampModeOf (tree);
    if (isBiAmp (mode) && tree.channel[1]->xover->hp->type->index == 0)
        return String (ampModeName (mode))
            + ": the HIGH way (channel B) has no high-pass, and the sweep plays through both ways from 20 Hz up. Set its "
              "high-pass on the Filter/Crossover page first.";
    return std::nullopt;
}

//==============================================================================
// One computation on a thread of its own: the check's analysis or the measurement's. Its
// result stays in the job; the dialog reads it once the job has posted that it is done, and
// deletes the job (cancelling and joining it) before it goes itself.
class MeasureDialog::Job : public Thread
{
public:
    Job (std::function<void (Job&)> w, SafePointer<MeasureDialog> o, int g)
        : Thread ("Measurement analysis"), work (std::move (w)), owner (o), generation (g)
    {
    }

    ~Job() override
    {
        cancel = true;
        stopThread (-1); // the analysis looks at the flag between its steps
    }

    void run() override
    {
        work (*this);
        MessageManager::callAsync ([o = owner, g = generation] {
            if (auto* dialog = o.getComponent())
                dialog->jobDone (g);
        });
    }

    std::atomic<bool> cancel { false };
    measure::LevelCheck check;
    measure::Analysis analysis;

private:
    std::function<void (Job&)> work;
    const SafePointer<MeasureDialog> owner;
    const int generation;
};

//==============================================================================
// Hides the device selector's "Test" button wherever the selector makes one (it builds a new
// panel for every device type), and gives its labels the dialog's text colour: it listens to
// every component under the selector for new children.
class MeasureDialog::TestToneHider : private ComponentListener
{
public:
    ~TestToneHider() override
    {
        for (auto& c : watched)
            if (c != nullptr)
                c->removeComponentListener (this);
    }

    void watch (Component& c)
    {
        if (auto* button = dynamic_cast<TextButton*> (&c);
            button != nullptr && button->getButtonText() == TRANS ("Test") && button->getTooltip() == TRANS ("Plays a test tone"))
        {
            button->setEnabled (false);
            button->setVisible (false);
        }
        if (auto* label = dynamic_cast<Label*> (&c))
            label->setColour (Label::textColourId, Colour (palette::labelText));
        bool known = false;
        for (auto& w : watched)
            known = known || w == &c;
        if (! known)
        {
            c.addComponentListener (this);
            watched.emplace_back (&c);
        }
        for (auto* child : c.getChildren())
            watch (*child);
    }

private:
    void componentChildrenChanged (Component& c) override { watch (c); }
    void componentBeingDeleted (Component& c) override
    {
        c.removeComponentListener (this);
        watched.erase (std::remove_if (watched.begin(), watched.end(), [&] (auto& w) { return w == nullptr || w == &c; }),
                       watched.end());
    }

    std::vector<Component::SafePointer<Component>> watched;
};

//==============================================================================
MeasureDialog* MeasureDialog::open (Component& page, Setup setup)
{
    if (auto* shown = PageDialogWindow::showing<MeasureDialog> (page))
        return shown;
    const bool startAtOnce = setup.startAtOnce;
    const auto title = "Measure - Channel " + channelLetter (setup.channel);
    auto* dialog = PageDialogWindow::open (page, title, std::make_unique<MeasureDialog> (std::move (setup)));
    if (startAtOnce)
        MessageManager::callAsync ([d = SafePointer<MeasureDialog> (dialog)] {
            if (d != nullptr && ! d->isBusy())
                d->startMeasuring();
        });
    return dialog;
}

MeasureDialog::MeasureDialog (Setup s) : Component ("MeasureDialog"), setup (std::move (s))
{
    const auto& choices = setup.choices;
    // The device as the user chose it last, else JACK when a server answers (PipeWire's too):
    // the device manager looks at ALSA first.
    std::unique_ptr<XmlElement> state = parseXML (choices.deviceState);
    if (state == nullptr)
        if (auto jack = measure::createAudioSystem ("jack"))
        {
            jack->scanForDevices();
            const auto outs = jack->getDeviceNames (false), ins = jack->getDeviceNames (true);
            if (! outs.isEmpty() && ! ins.isEmpty())
            {
                state = std::make_unique<XmlElement> ("DEVICESETUP");
                state->setAttribute ("deviceType", "JACK");
                state->setAttribute ("audioOutputDeviceName", outs[std::max (0, jack->getDefaultDeviceIndex (false))]);
                state->setAttribute ("audioInputDeviceName", ins[std::max (0, jack->getDefaultDeviceIndex (true))]);
            }
        }
    devices.initialise (2, 2, state.get(), true);
    devices.addChangeListener (this);

    // The channels are chosen below, not in the selector (a minimum above any device's channel
    // count hides its channel lists).
    selector = std::make_unique<AudioDeviceSelectorComponent> (devices, 256, 256, 256, 256, false, false, false, false);
    hider = std::make_unique<TestToneHider>();
    hider->watch (*selector);
    addAndMakeVisible (*selector);

    auto addLabel = [this] (const String& text) {
        auto& l = *labels.emplace_back (std::make_unique<Label> (text, text));
        l.setFont (Font (14.0f));
        l.setColour (Label::textColourId, Colour (palette::labelText));
        l.setJustificationType (Justification::centredRight);
        addAndMakeVisible (l);
    };
    for (const char* text : { "Output to the amplifier:", "Microphone input:", "Reference input:", "Level:", "dBFS",
                              "Sweeps:", "Microphone calibration:" })
        addLabel (text);
    labels[4]->setJustificationType (Justification::centredLeft);

    outputBox.setTitle ("Output to the amplifier");
    outputBox.setTooltip ("The output that feeds the amplifier's input: the sweep plays here, every other output is silent");
    inputBox.setTitle ("Microphone input");
    inputBox.setTooltip ("The input of the measurement microphone");
    referenceBox.setTitle ("Reference input");
    referenceBox.setTooltip ("Optional: an input with the same output looped back to it, which times the delay (the "
                             "interface's own latency drops out)");
    for (auto* box : { &outputBox, &inputBox, &referenceBox })
    {
        box->addListener (this);
        addAndMakeVisible (box);
    }

    level.setTitle ("Level in dBFS");
    level.setName ("Level in dBFS");
    level.setTooltip ("The sweep's peak; above -6 dBFS the dialog asks first");
    level.setValue (choices.levelDbfs);
    sweeps.setTitle ("Sweeps");
    sweeps.setName ("Sweeps");
    sweeps.setTooltip ("1 - 16 sweeps, averaged");
    sweeps.setValue (choices.sweeps);
    for (auto* field : { &level, &sweeps })
    {
        field->onChange = [this] { rememberChoices(); };
        addAndMakeVisible (*field);
    }

    for (auto* label : { &wayLabel, &deviceLabel, &calibrationLabel, &statusLabel })
    {
        label->setColour (Label::textColourId, Colour (palette::labelText));
        label->setFont (Font (14.0f));
        label->setJustificationType (Justification::centredLeft);
        label->setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (label);
    }
    wayLabel.setTitle ("Measured way");
    deviceLabel.setTitle ("Audio device");
    calibrationLabel.setTitle ("Microphone calibration");
    statusLabel.setTitle ("Measurement status");
    wayLabel.setColour (Label::textColourId, Colours::white);
    wayLabel.setText (measuredWayText (ampModeOf (setup.edits.getTree()), setup.channel), dontSendNotification);
    calibrationLabel.setText (choices.calibration == File() ? String ("none") : choices.calibration.getFileName(), dontSendNotification);
    calibrationButton.setTooltip ("A calibration file of the microphone (REW's .cal or .txt)");
    noCalibrationButton.setTooltip ("No calibration");

    figuresView.setMultiLine (true);
    figuresView.setReadOnly (true);
    figuresView.setScrollbarsShown (true);
    figuresView.setCaretVisible (false);
    figuresView.setFont (Font (Font::getDefaultMonospacedFontName(), 12.5f, Font::plain));
    figuresView.setColour (TextEditor::textColourId, Colour (palette::labelText));
    figuresView.setColour (TextEditor::backgroundColourId, Colours::black);
    figuresView.setColour (TextEditor::outlineColourId, Colour (palette::editorOutline));
    figuresView.setTitle ("Measurement figures");
    addAndMakeVisible (figuresView);

    measureButton.setTooltip ("A short, quieter check, then the sweeps");
    saveButton.setTooltip ("The measurement in REW's text form");
    for (auto* b : { &calibrationButton, &noCalibrationButton, &measureButton, &cancelButton, &saveButton, &closeButton })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    progressBar.setColour (ProgressBar::foregroundColourId, Colour (palette::amber));
    progressBar.setColour (ProgressBar::backgroundColourId, Colour (palette::surface));
    addChildComponent (progressBar);

    setSize (620, 706);
    deviceChanged();
    if (const auto why = measureRefusal (setup.edits.getTree()))
        setStatus (*why, true);
    else
        setStatus ("\"Measure\" plays a short check 10 dB quieter than the level, then the sweeps.");
}

MeasureDialog::~MeasureDialog()
{
    stopTimer();
    devices.removeChangeListener (this);
    if (measurement != nullptr)
        devices.removeAudioCallback (measurement.get()); // going without the fade: the window's owner went
    measurement.reset();
    job.reset();
    selector.reset();
    devices.closeAudioDevice();
}

//==============================================================================
void MeasureDialog::deviceChanged()
{
    auto* device = devices.getCurrentAudioDevice();
    auto fill = [] (ComboBox& box, const StringArray& names, int chosen, bool withNone) {
        box.clear (dontSendNotification);
        if (withNone)
            box.addItem ("none", 1000);
        for (int i = 0; i < names.size(); ++i)
            box.addItem (String (i + 1) + ": " + names[i], i + 1);
        const int id = chosen >= 0 && chosen < names.size() ? chosen + 1 : (withNone || names.isEmpty() ? (withNone ? 1000 : 0) : 1);
        box.setSelectedId (id, dontSendNotification);
    };
    const StringArray outs = device != nullptr ? device->getOutputChannelNames() : StringArray(),
                      ins = device != nullptr ? device->getInputChannelNames() : StringArray();
    // Channels stay as chosen while the device has them.
    const auto& c = setup.choices;
    fill (outputBox, outs, c.output, false);
    fill (inputBox, ins, c.input, false);
    fill (referenceBox, ins, c.reference, true);
    if (device == nullptr)
        deviceText = {};
    else
        deviceText = device->getTypeName() + " \"" + device->getName() + "\"";
    deviceLabel.setText (device == nullptr ? String ("No audio device is open: choose one above.")
                                           : deviceText + ": " + String (outs.size()) + " outputs, " + String (ins.size())
                                 + " inputs at " + number (device->getCurrentSampleRate(), 0) + " Hz",
                         dontSendNotification);
    if (! isBusy())
        rememberChoices();
    updateEnabled();
}

void MeasureDialog::rememberChoices()
{
    auto& c = setup.choices;
    if (auto xml = devices.createStateXml())
        c.deviceState = xml->toString();
    if (outputBox.getSelectedId() > 0)
        c.output = outputBox.getSelectedId() - 1;
    if (inputBox.getSelectedId() > 0)
        c.input = inputBox.getSelectedId() - 1;
    c.reference = referenceBox.getSelectedId() > 0 && referenceBox.getSelectedId() < 1000 ? referenceBox.getSelectedId() - 1 : -1;
    c.levelDbfs = level.getValue();
    c.sweeps = (int) sweeps.getValue();
}

void MeasureDialog::changeListenerCallback (ChangeBroadcaster*)
{
    // The device changed: chosen in the selector, or stopped or restarted under the measurement
    // (which then fails by itself, with the reason).
    deviceChanged();
}

void MeasureDialog::comboBoxChanged (ComboBox*) { rememberChoices(); }

void MeasureDialog::setStatus (const String& text, bool problem)
{
    statusLabel.setText (text, dontSendNotification);
    statusLabel.setColour (Label::textColourId, problem ? Colour (0xFFFF6B5B) : Colour (palette::labelText));
}

void MeasureDialog::updateEnabled()
{
    const bool idle = ! isBusy();
    const bool haveDevice = devices.getCurrentAudioDevice() != nullptr && outputBox.getNumItems() > 0 && inputBox.getNumItems() > 0;
    for (Component* c : std::initializer_list<Component*> { selector.get(), &outputBox, &inputBox, &referenceBox, &level, &sweeps,
                                                            &calibrationButton, &noCalibrationButton })
        c->setEnabled (idle);
    measureButton.setEnabled (idle && haveDevice);
    cancelButton.setEnabled (! idle);
    saveButton.setEnabled (idle && last.has_value());
    progressBar.setVisible (! idle);
}

//==============================================================================
bool MeasureDialog::startMeasuring()
{
    if (isBusy())
        return false;
    level.commit();
    sweeps.commit();
    rememberChoices();
    const Croot& tree = setup.edits.getTree();
    if (const auto why = measureRefusal (tree))
    {
        setStatus (*why, true);
        return false;
    }
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || outputBox.getSelectedId() < 1 || inputBox.getSelectedId() < 1)
    {
        setStatus ("Choose an audio device with an output and an input first.", true);
        return false;
    }
    const auto& c = setup.choices;
    measure::LiveSettings s;
    s.outputChannel = c.output;
    s.inputChannel = c.input;
    s.referenceChannel = c.reference;
    s.sweeps = c.sweeps;
    s.sweep.levelDbfs = c.levelDbfs;
    if (s.referenceChannel == s.inputChannel)
    {
        setStatus ("The reference input must be another input than the microphone's.", true);
        return false;
    }
    calibration.reset();
    if (c.calibration != File())
    {
        const auto read = measure::readCalibrationFile (c.calibration);
        if (! read)
        {
            setStatus ("The calibration file " + c.calibration.getFileName() + " cannot be read: "
                           + (read.line > 0 ? "line " + String (read.line) + ": " : String()) + String::fromUTF8 (read.reason.c_str()) + ".",
                       true);
            return false;
        }
        calibration = read.calibration;
    }
    if (s.sweep.levelDbfs > measure::maxUnaskedLevelDbfs)
    {
        // The box runs a loop of its own: the dialog may be gone when it returns, and the tree
        // changed; nothing plays meanwhile.
        const SafePointer<MeasureDialog> self (this);
        const bool yes = dialogs().askQuestion (
            "Measure...", "The sweep is to peak at " + number (s.sweep.levelDbfs, 1) + " dBFS, above -6 dBFS: with the amplifier's gain up that is loud enough to harm a speaker or ears.\n\nPlay it at this level?",
            "Play", "Cancel");
        if (self == nullptr)
            return false;
        if (! yes)
        {
            setStatus ("Not measured: the level was not confirmed.");
            return false;
        }
        if (const auto why = measureRefusal (tree))
        {
            setStatus (*why, true);
            return false;
        }
        s.loudLevelConfirmed = true;
    }

    // The device with exactly the channels of the measurement open.
    auto deviceSetup = devices.getAudioDeviceSetup();
    deviceSetup.outputChannels.clear();
    deviceSetup.outputChannels.setBit (s.outputChannel);
    deviceSetup.inputChannels.clear();
    deviceSetup.inputChannels.setBit (s.inputChannel);
    if (s.referenceChannel >= 0)
        deviceSetup.inputChannels.setBit (s.referenceChannel);
    deviceSetup.useDefaultInputChannels = deviceSetup.useDefaultOutputChannels = false;
    if (const auto error = devices.setAudioDeviceSetup (deviceSetup, false); error.isNotEmpty())
    {
        setStatus ("The audio device does not open with these channels: " + error, true);
        return false;
    }
    device = devices.getCurrentAudioDevice();
    if (device == nullptr)
    {
        setStatus ("The audio device closed.", true);
        return false;
    }
    live = s;
    measure::Plan check;
    if (const auto e = measure::makePlan (measure::checkSettings (live), device->getCurrentSampleRate(), check))
    {
        setStatus ("No measurement: " + String (*e) + ".", true);
        return false;
    }
    last.reset();
    figuresView.clear();
    play (std::move (check), Stage::checking);
    setStatus ("Checking: a short sweep at " + number (check.settings.sweep.levelDbfs, 1) + " dBFS...");
    return true;
}

void MeasureDialog::play (measure::Plan p, Stage next)
{
    plan = std::move (p);
    stage = next;
    progress = 0.0;
    const int g = ++generation;
    measurement = std::make_unique<measure::LiveMeasurement> (plan, [this, g] (measure::LiveResult r) {
        // Posted by the measurement, which the dialog owns: the dialog is here.
        if (g == generation)
            played (std::move (r));
    });
    devices.addAudioCallback (measurement.get());
    startTimerHz (20);
    updateEnabled();
}

void MeasureDialog::timerCallback()
{
    // What the bar shows, from where the audio thread got.
    if (measurement != nullptr)
        progress = measurement->progress();
}

void MeasureDialog::played (measure::LiveResult r)
{
    stopTimer();
    devices.removeAudioCallback (measurement.get());
    measurement.reset(); // inside its own callback, which allows it
    if (! r.ok)
    {
        finish (r.cancelled ? String ("Cancelled: nothing was measured.") : "The measurement failed: " + String (r.error) + ".", ! r.cancelled);
        return;
    }
    const double rate = r.sampleRate;
    if (stage == Stage::checking)
    {
        const double belowDb = live.sweep.levelDbfs - plan.settings.sweep.levelDbfs;
        auto sweep = plan.sweep;
        startJob (
            [mic = std::move (r.mic), ref = std::move (r.reference), sweep = std::move (sweep), rate, belowDb] (Job& j) {
                j.check = measure::checkLevels (mic, ref.empty() ? nullptr : &ref, sweep, rate, belowDb);
            },
            Stage::checkAnalysing);
        setStatus ("Checking the levels...");
        return;
    }
    // The settings the sweeps played through must still be the amplifier's.
    if (setup.edits.snapshot() != treeAtStart)
    {
        finish ("The amplifier's settings changed during the measurement: measure again.", true);
        return;
    }
    measure::AnalysisSettings settings;
    settings.sweepStarts = plan.sweepStarts;
    settings.latencySamples = r.latencySamples;
    auto sweep = plan.sweep;
    startJob (
        [mic = std::move (r.mic), ref = std::move (r.reference), sweep = std::move (sweep), rate, settings,
         cal = calibration] (Job& j) mutable {
            settings.calibration = cal ? &*cal : nullptr;
            j.analysis = measure::analyse (mic, ref.empty() ? nullptr : &ref, sweep, rate, settings, &j.cancel);
        },
        Stage::analysing);
    setStatus ("Analysing...");
}

void MeasureDialog::startJob (std::function<void (Job&)> work, Stage next)
{
    stage = next;
    progress = -1.0; // a bar that only says something is under way
    const int g = ++generation;
    job = std::make_unique<Job> (std::move (work), SafePointer<MeasureDialog> (this), g);
    job->startThread();
    updateEnabled();
}

void MeasureDialog::jobDone (int g)
{
    if (g != generation || job == nullptr)
        return;           // cancelled since
    job->stopThread (-1); // it has finished: this only joins it
    auto done = std::move (job);
    if (stage == Stage::checkAnalysing)
        checked (done->check);
    else if (stage == Stage::analysing)
        analysed (std::move (done->analysis));
}

void MeasureDialog::checked (const measure::LevelCheck& check)
{
    if (! check.ok())
    {
        finish (String (check.reason), true);
        return;
    }
    if (const auto why = measureRefusal (setup.edits.getTree()))
    {
        finish (*why, true);
        return;
    }
    auto* device = devices.getCurrentAudioDevice();
    measure::Plan measuring;
    if (device == nullptr)
    {
        finish ("The audio device closed.", true);
        return;
    }
    if (const auto e = measure::makePlan (live, device->getCurrentSampleRate(), measuring))
    {
        finish ("No measurement: " + String (*e) + ".", true);
        return;
    }
    // What the sweeps play through, to compare when they end and to take the bands off.
    treeAtStart = setup.edits.snapshot();
    channelAtStart = setup.responses.channel (setup.channel);
    play (std::move (measuring), Stage::measuring);
    setStatus ("Measuring: " + String (live.sweeps) + (live.sweeps == 1 ? " sweep" : " sweeps") + " at "
               + number (live.sweep.levelDbfs, 1) + " dBFS...");
}

void MeasureDialog::analysed (measure::Analysis a)
{
    if (a.cancelled)
    {
        finish ("Cancelled: nothing was measured.", false);
        return;
    }
    if (! a.ok)
    {
        finish ("No response: " + String (a.error) + ".", true);
        return;
    }
    ChannelMeasurement m;
    m.channel = setup.channel;
    m.heard = a.response;
    m.withoutBands = a.response;
    constexpr double radToDeg = 180.0 / 3.14159265358979323846;
    for (size_t k = 0; k < m.heard.hz.size(); ++k)
    {
        const auto h = bandsResponse (channelAtStart, m.heard.hz[k]);
        const double db = 20.0 * std::log10 (std::abs (h));
        if (std::abs (db) > 1e-4)
            m.bandsTakenOff = true;
        m.withoutBands.db[k] -= db;
        if (k < m.withoutBands.phaseDeg.size())
            m.withoutBands.phaseDeg[k] = std::remainder (m.withoutBands.phaseDeg[k] - std::arg (h) * radToDeg, 360.0);
    }
    if (! m.bandsTakenOff)
        m.withoutBands = m.heard;
    m.name = "channel " + channelLetter (setup.channel).toStdString() + " at " + Time::getCurrentTime().formatted ("%H:%M:%S").toStdString()
        + (m.bandsTakenOff ? ", less its PEQ" : "");

    const Croot& tree = setup.edits.getTree();
    lastNotes = "Measured through channel " + channelLetter (setup.channel) + " of the amplifier as it was set ("
        + ampModeName (ampModeOf (tree)) + "; its crossover and PEQ bands are in this response), on " + deviceText + ", output "
        + String (live.outputChannel + 1) + ", input " + String (live.inputChannel + 1)
        + (live.referenceChannel >= 0 ? ", reference input " + String (live.referenceChannel + 1) : String()) + ", "
        + number (live.sweep.levelDbfs, 1) + " dBFS";
    if (calibration)
        lastNotes << "\nCalibration " << setup.choices.calibration.getFullPathName()
                  << (calibration->sensitivityDb ? " (" + String (calibration->sensitivityText) + ")" : String()) << " applied";
    figuresView.setText (String (measure::figuresText (a))
                             + (a.delayFrom == measure::DelayFrom::sweepStart
                                    ? "(without a reference input the delay holds whatever latency the device does not report)\n"
                                    : ""),
                         false);
    last = std::move (a);
    setup.choices.measured = true;
    finish ("Measured: drawn on the page as channel " + channelLetter (setup.channel) + "'s measurement"
                + (m.bandsTakenOff ? " (with its PEQ bands taken off)" : String()) + ". \"Save...\" keeps it in a file.",
            false);
    const bool closing = setup.closeWhenMeasured;
    if (setup.measured)
        setup.measured (m);
    if (closing)
        close();
}

void MeasureDialog::finish (const String& status, bool problem)
{
    stopTimer();
    stage = Stage::idle;
    setStatus (status, problem);
    deviceChanged(); // the device's channels as they are now
    updateEnabled();
    if (closeWhenStopped)
        close();
}

void MeasureDialog::cancelMeasuring()
{
    if (measurement != nullptr)
    {
        measurement->cancel(); // fades out; its completion comes as for the end
        setStatus ("Cancelling...");
    }
    else if (job != nullptr)
    {
        job.reset(); // cancels and joins
        ++generation;
        finish ("Cancelled: nothing was measured.", false);
    }
}

void MeasureDialog::close()
{
    if (measurement != nullptr)
    {
        // Closes once the fade-out is done.
        closeWhenStopped = true;
        cancelMeasuring();
        return;
    }
    job.reset();
    ++generation;
    stage = Stage::idle;
    stopTimer();
    // The window is deleted by the modal manager once it is hidden.
    if (auto* window = findParentComponentOfClass<DialogWindow>())
        window->setVisible (false);
}

//==============================================================================
bool MeasureDialog::saveTo (const File& file)
{
    if (! last)
        return false;
    setup.choices.folder = file.getParentDirectory();
    std::vector<std::string> notes;
    for (auto& line : StringArray::fromLines (lastNotes))
        notes.push_back (line.toStdString());
    const auto saved = measure::writeTextFile (file, measure::responseText (*last, notes));
    if (saved.failed())
    {
        dialogs().showWarning ("Failed to save file...", "Couldn't write to the file:\n" + file.getFullPathName());
        return false;
    }
    setStatus ("Saved as " + file.getFullPathName() + ".");
    return true;
}

void MeasureDialog::save()
{
    if (! last || isBusy())
        return;
    const auto folder = setup.choices.folder.isDirectory() ? setup.choices.folder : File::getSpecialLocation (File::userHomeDirectory);
    const auto name = "Channel " + channelLetter (setup.channel) + " " + Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + ".txt";
    // The chooser runs a loop of its own: the dialog may be gone when it returns.
    const SafePointer<MeasureDialog> self (this);
    const auto chosen = dialogs().chooseFile ({ "Save the measurement...", folder.getChildFile (name), "*.txt", true, true });
    if (self != nullptr && chosen && *chosen != File())
        self->saveTo (*chosen);
}

void MeasureDialog::buttonClicked (Button* button)
{
    if (button == &measureButton)
        startMeasuring();
    else if (button == &cancelButton)
        cancelMeasuring();
    else if (button == &saveButton)
        save();
    else if (button == &closeButton)
        close();
    else if (button == &noCalibrationButton)
    {
        setup.choices.calibration = File();
        calibrationLabel.setText ("none", dontSendNotification);
    }
    else if (button == &calibrationButton)
    {
        const SafePointer<MeasureDialog> self (this);
        const auto start = setup.choices.calibration != File() ? setup.choices.calibration : File::getSpecialLocation (File::userHomeDirectory);
        const auto chosen = dialogs().chooseFile ({ "Choose a microphone calibration...", start, "*.cal;*.txt" });
        if (self == nullptr || ! chosen || *chosen == File())
            return;
        const auto read = measure::readCalibrationFile (*chosen);
        if (! read)
        {
            dialogs().showWarning ("Failed to open file...", "There was an error while trying to read the file:\n" + chosen->getFullPathName() + "\n\n" + (read.line > 0 ? "line " + String (read.line) + ": " : String()) + String::fromUTF8 (read.reason.c_str()));
            return;
        }
        if (self == nullptr)
            return;
        setup.choices.calibration = *chosen;
        calibrationLabel.setText (chosen->getFileName(), dontSendNotification);
    }
}

//==============================================================================
void MeasureDialog::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::surface));
    g.fillRoundedRectangle (8.0f, 288.0f, 604.0f, 166.0f, 4.0f);
}

void MeasureDialog::resized()
{
    wayLabel.setBounds (12, 6, 596, 40);
    selector->setBounds (0, 46, 620, 206);
    deviceLabel.setBounds (12, 256, 596, 24);

    auto label = [this] (int i) -> Label& { return *labels[(size_t) i]; };
    const int lx = 16, lw = 170, fx = lx + lw + 8, y = 296;
    label (0).setBounds (lx, y, lw, 24);
    outputBox.setBounds (fx, y, 250, 24);
    label (1).setBounds (lx, y + 30, lw, 24);
    inputBox.setBounds (fx, y + 30, 250, 24);
    label (2).setBounds (lx, y + 60, lw, 24);
    referenceBox.setBounds (fx, y + 60, 250, 24);
    label (3).setBounds (lx, y + 94, lw, 24);
    level.setBounds (fx, y + 94, 60, 24);
    label (4).setBounds (fx + 64, y + 94, 44, 24);
    label (5).setBounds (fx + 110, y + 94, 60, 24);
    sweeps.setBounds (fx + 174, y + 94, 40, 24);
    label (6).setBounds (lx, y + 126, lw, 24);
    calibrationLabel.setBounds (fx, y + 126, 200, 24);
    calibrationButton.setBounds (fx + 204, y + 126, 80, 24);
    noCalibrationButton.setBounds (fx + 288, y + 126, 60, 24);

    progressBar.setBounds (8, 464, 604, 18);
    statusLabel.setBounds (8, 484, 604, 44);
    figuresView.setBounds (8, 530, 604, 128);
    measureButton.setBounds (8, 668, 100, 28);
    cancelButton.setBounds (116, 668, 90, 28);
    saveButton.setBounds (414, 668, 96, 28);
    closeButton.setBounds (518, 668, 94, 28);
}
} // namespace kr
