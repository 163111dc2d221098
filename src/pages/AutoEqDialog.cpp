#include "pages/AutoEqDialog.h"

#include "model/EditPath.h"
#include "model/Nodes.h"
#include "model/ValueText.h"
#include "presets/MeasurementFile.h"
#include "ui/Dialogs.h"
#include "ui/PageDialog.h"
#include "ui/Palette.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kr
{
using namespace juce;

namespace
{
const Colour measuredColour (0xFF8FA9B8), predictedColour (0xFF7FD98A), targetColour (0xFFE0E0E0), againColour (0xFFFF9E57);

String channelLetter (int channel) { return channel == 0 ? "A" : "B"; }

String numberText (double v, int decimals)
{
    // As few decimals as the value needs, up to `decimals`.
    String s (v, decimals);
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s == "-0" ? String ("0") : s;
}
} // namespace

std::optional<double> readTypedNumber (const String& text)
{
    // A decimal comma reads as a point and the minus sign as a hyphen ("0,5" is never 0).
    const auto trimmed = text.trim().replaceCharacter (',', '.').replaceCharacter ((juce_wchar) 0x2212, '-');
    float value = 0.0f;
    const int used = parseFloatText (trimmed.toRawUTF8(), value);
    if (used < 1 || ! trimmed.substring (0, used).containsAnyOf ("0123456789") || ! std::isfinite (value))
        return std::nullopt;
    return (double) value;
}

void setBandsAsOneStep (EditPath& edits, Cchannel& channel, const BandIndexes& bands, const String& name)
{
    edits.beginGesture (name);
    for (int b = 0; b < fit::bandCount; ++b)
    {
        Cpeq& live = *channel.peq->band[b];
        if (bands[(size_t) b] != EditPath::indexesOf (live))
            edits.setNode (live, bands[(size_t) b]);
    }
    edits.endGesture();
}

//==============================================================================
// The fit on a thread of its own. Progress and the result reach the dialog as posted messages
// that find it only while it exists; the dialog deletes the job (cancelling and joining it)
// before it goes away itself.
class AutoEqDialog::FitJob : public Thread
{
public:
    FitJob (fit::Request r, SafePointer<AutoEqDialog> o, int g)
        : Thread ("Auto EQ fit"), request (std::move (r)), owner (o), generation (g)
    {
    }

    ~FitJob() override
    {
        cancel = true;
        stopThread (-1); // the fit looks at the flag at every evaluation
    }

    void run() override
    {
        auto result = fit::fitBands (
            request, [this] (double f) { progressed (f); }, &cancel);
        MessageManager::callAsync ([o = owner, g = generation, r = std::move (result)] {
            if (auto* dialog = o.getComponent())
                dialog->fitFinished (g, r);
        });
    }

    double takeProgress()
    {
        posted = false;
        return latest.load();
    }

    const fit::Request request;
    std::atomic<bool> cancel { false };

private:
    void progressed (double fraction)
    {
        latest = fraction;
        // At most one progress message waits at a time, however often the fit reports.
        if (! posted.exchange (true))
            MessageManager::callAsync ([o = owner, g = generation] {
                if (auto* dialog = o.getComponent())
                    dialog->showProgress (g);
            });
    }

    const SafePointer<AutoEqDialog> owner;
    const int generation;
    std::atomic<double> latest { 0.0 };
    std::atomic<bool> posted { false };
};

//==============================================================================
// The fit's own curves over the match range: the measurement (with the locked bands), the
// predicted result and the target, in dB.
class AutoEqDialog::FitGraph : public Component
{
public:
    const fit::Result* result = nullptr;
    double referenceDb = 0.0;    ///< drawn on 0 dB, as the page draws the measurement
    std::vector<double> againDb; ///< measured again with the bands applied, on the result's grid

    void paint (Graphics& g) override
    {
        g.fillAll (Colours::black);
        const auto area = getLocalBounds().toFloat().withTrimmedLeft (34.0f).withTrimmedRight (6.0f).reduced (0.0f, 6.0f).withTrimmedBottom (12.0f);
        g.setColour (Colour (palette::gridGrey));
        g.drawRect (area);
        g.setFont (Font (12.0f));
        if (result == nullptr || ! result->ok || result->gridHz.size() < 2)
        {
            g.setColour (Colour (palette::labelText));
            g.drawFittedText ("The measurement, the predicted result and the target\nare drawn here after a fit.",
                              area.toNearestInt(), Justification::centred, 2);
            return;
        }
        // The fit's curves at the page's level: its measured and predicted curves are the page's.
        fit::Result r;
        r.gridHz = result->gridHz;
        std::vector<double> again;
        for (auto [from, to] : { std::pair { &result->targetDb, &r.targetDb }, { &result->measuredDb, &r.measuredDb }, { &result->predictedDb, &r.predictedDb }, { &againDb, &again } })
            for (double v : *from)
                to->push_back (v - referenceDb);
        if (again.size() != r.gridHz.size())
            again.clear();
        const double f0 = r.gridHz.front(), f1 = r.gridHz.back();
        double lo = 0.0, hi = 0.0;
        for (const auto* curve : { &r.targetDb, &r.measuredDb, &r.predictedDb, &again })
            for (double v : *curve)
                if (std::isfinite (v))
                {
                    lo = std::min (lo, v);
                    hi = std::max (hi, v);
                }
        // Whole 5 dB lines, at least -10 to +10.
        lo = std::min (-10.0, 5.0 * std::floor (lo / 5.0));
        hi = std::max (10.0, 5.0 * std::ceil (hi / 5.0));
        auto xOf = [&] (double hz) { return area.getX() + area.getWidth() * (float) (std::log (hz / f0) / std::log (f1 / f0)); };
        auto yOf = [&] (double db) { return area.getBottom() - area.getHeight() * (float) ((db - lo) / (hi - lo)); };

        const double dbStep = hi - lo > 40.0 ? 10.0 : 5.0;
        for (double db = lo; db <= hi + 1e-9; db += dbStep)
        {
            const float y = yOf (db);
            g.setColour (Colour (palette::gridGrey).withAlpha (db == 0.0 ? 1.0f : 0.5f));
            g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
            g.setColour (Colour (palette::labelText));
            g.drawText (numberText (db, 0), Rectangle<float> (0.0f, y - 7.0f, area.getX() - 4.0f, 14.0f), Justification::centredRight);
        }
        for (double decade = 10.0; decade <= 20000.0; decade *= 10.0)
            for (int m : { 1, 2, 5 })
            {
                const double hz = decade * m;
                if (hz < f0 * 0.999 || hz > f1 * 1.001)
                    continue;
                const float x = xOf (hz);
                g.setColour (Colour (palette::gridGrey).withAlpha (0.5f));
                g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
                g.setColour (Colour (palette::labelText));
                g.drawText (hz >= 1000.0 ? numberText (hz / 1000.0, 1) + "k" : numberText (hz, 0),
                            Rectangle<float> (x - 20.0f, area.getBottom() + 1.0f, 40.0f, 12.0f), Justification::centred);
            }

        auto draw = [&] (const std::vector<double>& db, Colour colour, float thickness, bool dashed) {
            Path p;
            bool started = false;
            for (size_t i = 0; i < r.gridHz.size() && i < db.size(); ++i)
            {
                if (! std::isfinite (db[i]))
                {
                    started = false;
                    continue;
                }
                const Point<float> at (xOf (r.gridHz[i]), yOf (db[i]));
                if (started)
                    p.lineTo (at);
                else
                    p.startNewSubPath (at);
                started = true;
            }
            g.setColour (colour);
            PathStrokeType stroke (thickness);
            if (dashed)
            {
                const float dashes[] = { 5.0f, 4.0f };
                Path d;
                stroke.createDashedStroke (d, p, dashes, 2);
                g.fillPath (d);
            }
            else
                g.strokePath (p, stroke);
        };
        g.saveState();
        g.reduceClipRegion (area.toNearestInt());
        draw (r.targetDb, targetColour, 1.5f, true);
        draw (r.measuredDb, measuredColour, 1.5f, false);
        draw (r.predictedDb, predictedColour, 2.0f, false);
        if (! again.empty())
            draw (again, againColour, 1.5f, false);
        g.restoreState();

        // The key, top left inside the frame.
        float x = area.getX() + 8.0f;
        std::vector<std::pair<String, Colour>> key { { "Measured", measuredColour }, { "Predicted", predictedColour }, { "Target", targetColour } };
        if (! again.empty())
            key.push_back ({ "Measured again", againColour });
        for (const auto& [name, colour] : key)
        {
            g.setColour (colour);
            g.fillRect (x, area.getY() + 9.0f, 14.0f, 3.0f);
            g.drawText (name, Rectangle<float> (x + 18.0f, area.getY() + 3.0f, 100.0f, 14.0f), Justification::centredLeft);
            x += 90.0f;
        }
    }
};

//==============================================================================
AutoEqDialog::NumberField::NumberField (double v, double l, double h, int d) : value (v), lo (l), hi (h), decimals (d)
{
    setMultiLine (false);
    setReturnKeyStartsNewLine (false);
    setSelectAllWhenFocused (true);
    setJustification (Justification::centredRight);
    setColour (TextEditor::textColourId, Colour (palette::labelText));
    setColour (TextEditor::backgroundColourId, Colours::black);
    setColour (TextEditor::outlineColourId, Colour (palette::editorOutline));
    addListener (this);
    setValue (v);
}

void AutoEqDialog::NumberField::setValue (double v)
{
    value = jlimit (lo, hi, v);
    setText (numberText (value, decimals), dontSendNotification);
}

void AutoEqDialog::NumberField::commit()
{
    const auto typed = readTypedNumber (getText());
    const double before = value;
    setValue (typed ? *typed : value); // no number: the value stays and shows again
    if (value != before && onChange)
        onChange();
}

//==============================================================================
AutoEqDialog* AutoEqDialog::open (Component& page, Setup setup)
{
    if (auto* shown = PageDialogWindow::showing<AutoEqDialog> (page))
        return shown;
    const auto title = "Auto EQ - Channel " + channelLetter (setup.channelIndex);
    return PageDialogWindow::open (page, title, std::make_unique<AutoEqDialog> (std::move (setup)));
}

AutoEqDialog::AutoEqDialog (Setup s) : Component ("AutoEqDialog"), setup (std::move (s))
{
    graph = std::make_unique<FitGraph>();
    graph->referenceDb = setup.referenceDb;
    addAndMakeVisible (*graph);

    auto addLabel = [this] (const String& text) {
        auto& l = *labels.emplace_back (std::make_unique<Label> (text, text));
        l.setFont (Font (14.0f));
        l.setColour (Label::textColourId, Colour (palette::labelText));
        l.setJustificationType (Justification::centredLeft);
        addAndMakeVisible (l);
    };
    for (const char* text : { "Target", "Bass rise", "dB below", "Hz", "Treble tilt", "dB/oct above 1 kHz", "Target file",
                              "Match range", "to", "Hz", "Bands to fit", "Band types", "Largest boost", "dB one band",
                              "dB summed EQ", "Flatness target", "dB RMS" })
        addLabel (text);

    targetBox.addItem ("Flat", flatTarget);
    targetBox.addItem ("House curve", houseCurve);
    targetBox.addItem ("Target file", targetFile);
    targetBox.setSelectedId (flatTarget, dontSendNotification);
    targetBox.setTitle ("Target");
    targetBox.addListener (this);
    typesBox.addItem ("PEQ only", 1);
    typesBox.addItem ("PEQ and shelves", 2);
    typesBox.setSelectedId (1, dontSendNotification);
    typesBox.setTitle ("Band types");
    typesBox.addListener (this);
    for (auto* box : { &targetBox, &typesBox })
        addAndMakeVisible (box);

    const std::pair<NumberField*, const char*> fields[] = {
        { &bassRise, "Bass rise in dB" },
        { &bassCorner, "Bass corner in Hz" },
        { &tilt, "Treble tilt in dB per octave" },
        { &lowHz, "Match range from (Hz)" },
        { &highHz, "Match range to (Hz)" },
        { &maxBoost, "Largest boost of one band in dB" },
        { &maxTotalBoost, "Largest boost of the summed EQ in dB" },
        { &flatness, "Flatness target in dB RMS" },
    };
    for (auto& [field, title] : fields)
    {
        field->setTitle (title);
        field->setName (title);
        field->onChange = [this] { settingsChanged(); };
        addAndMakeVisible (*field);
    }
    maxBoost.setTooltip ("0 dB: the bands only cut");
    maxTotalBoost.setTooltip ("The highest level the EQ of all bands may reach; 0 dB: it only cuts");
    flatness.setTooltip ("A fit this flat needs no further band");

    targetFileLabel.setText ("none", dontSendNotification);
    targetFileLabel.setColour (Label::textColourId, Colour (palette::labelText));
    targetFileLabel.setFont (Font (13.0f));
    addAndMakeVisible (targetFileLabel);
    chooseTargetButton.setTooltip ("A target response in any measurement format (REW text, CSV)");

    for (int b = 0; b < fit::bandCount; ++b)
    {
        auto& button = bandButtons[(size_t) b];
        button.setButtonText (String (b + 1));
        button.setTitle ("Fit band " + String (b + 1));
        button.setTooltip ("Band " + String (b + 1) + ": on, the fit may set it; off, it keeps its values");
        button.setClickingTogglesState (true);
        button.setToggleState (true, dontSendNotification);
        button.setColour (TextButton::buttonOnColourId, Colour (palette::amber));
        button.setColour (TextButton::textColourOnId, Colours::black);
    }
    includesCrossover.setToggleState (setup.includesCrossover, dontSendNotification);
    includesCrossover.setColour (ToggleButton::textColourId, Colour (palette::labelText));
    includesCrossover.setTooltip ("The measurement's answer, as the page's prediction uses it. Off: taken without the "
                                  "channel's crossover, which the fit then adds");
    fitButton.setTooltip ("Propose bands for these settings");
    applyButton.setTooltip ("Set the proposed bands (one step to undo)");
    measureAgainButton.setTooltip ("Measures the channel with the bands applied and compares it with the prediction");
    measureAgainButton.addListener (this);
    addChildComponent (measureAgainButton);
    for (Button* b : std::initializer_list<Button*> { &chooseTargetButton, &includesCrossover, &fitButton, &applyButton,
                                                      &cancelButton })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }
    for (auto& b : bandButtons)
    {
        b.addListener (this);
        addAndMakeVisible (b);
    }

    statusLabel.setColour (Label::textColourId, Colour (palette::labelText));
    statusLabel.setFont (Font (13.0f));
    summaryLabel.setColour (Label::textColourId, Colours::white);
    summaryLabel.setFont (Font (14.0f, Font::bold));
    statusLabel.setTitle ("Fit status");
    summaryLabel.setTitle ("Fit summary");
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (summaryLabel);

    reportView.setMultiLine (true);
    reportView.setReadOnly (true);
    reportView.setScrollbarsShown (true);
    reportView.setCaretVisible (false);
    reportView.setFont (Font (13.5f));
    reportView.setColour (TextEditor::textColourId, Colour (palette::labelText));
    reportView.setColour (TextEditor::backgroundColourId, Colours::black);
    reportView.setColour (TextEditor::outlineColourId, Colour (palette::editorOutline));
    reportView.setTitle ("Fit report");
    addAndMakeVisible (reportView);

    progressBar.setColour (ProgressBar::foregroundColourId, Colour (palette::amber));
    progressBar.setColour (ProgressBar::backgroundColourId, Colour (palette::surface));
    addChildComponent (progressBar);

    // In the bi-amp modes the channel is one way: its pass band, not the whole range.
    const auto [lo, hi] = fit::defaultMatchRange (fit::crossoverOf (setup.channel), setup.biAmp);
    lowHz.setValue (lo);
    highHz.setValue (hi);
    if (setup.biAmp)
        lowHz.setTooltip ("The way's pass band: where its crossover is within 1 dB");

    const auto& m = setup.measurement;
    statusLabel.setText (m.hz.empty() ? String ("No measurement.")
                                      : "Channel " + channelLetter (setup.channelIndex) + "'s measurement"
                                 + (setup.measurementName.empty() ? String() : " " + String (setup.measurementName)) + ": "
                                 + String ((int) m.hz.size()) + " points, " + numberText (m.hz.front(), 1) + " - "
                                 + numberText (m.hz.back(), 0) + " Hz, " + String (smoothingText (setup.smoothing)).toLowerCase() + ".",
                         dontSendNotification);
    setSize (880, 500);
    updateEnabled();
}

AutoEqDialog::~AutoEqDialog() { stopFit(); }

void AutoEqDialog::stopFit()
{
    job.reset();  // cancels and joins
    ++generation; // what it posted and is still on its way finds nothing to do
    running = false;
    progressBar.setVisible (false);
}

std::optional<fit::Request> AutoEqDialog::makeRequest()
{
    for (auto* field : { &bassRise, &bassCorner, &tilt, &lowHz, &highHz, &maxBoost, &maxTotalBoost, &flatness })
        field->commit();

    fit::Request r;
    r.measurement = setup.measurement;
    const int kind = targetBox.getSelectedId();
    if (kind == targetFile)
    {
        if (fileTarget.file.hz.empty())
        {
            statusLabel.setText ("Choose a target file first.", dontSendNotification);
            return std::nullopt;
        }
        r.target = fileTarget;
    }
    else if (kind == houseCurve)
    {
        r.target.bassRiseDb = bassRise.getValue();
        r.target.bassCornerHz = bassCorner.getValue();
        r.target.tiltDbPerOctave = tilt.getValue();
    }
    r.lowHz = lowHz.getValue();
    r.highHz = highHz.getValue();
    if (! (r.highHz >= 2.0 * r.lowHz))
    {
        statusLabel.setText ("The match range must be at least an octave wide.", dontSendNotification);
        return std::nullopt;
    }
    r.bands = fit::bandsOf (setup.channel);
    for (int b = 0; b < fit::bandCount; ++b)
        r.free[(size_t) b] = bandButtons[(size_t) b].getToggleState();
    if (std::find (r.free.begin(), r.free.end(), true) == r.free.end())
    {
        statusLabel.setText ("Choose at least one band to fit.", dontSendNotification);
        return std::nullopt;
    }
    r.types = typesBox.getSelectedId() == 2 ? fit::BandTypes::peqAndShelves : fit::BandTypes::peqOnly;
    r.maxBoostDb = maxBoost.getValue();
    r.maxTotalBoostDb = maxTotalBoost.getValue();
    r.flatnessDb = flatness.getValue();
    if (! includesCrossover.getToggleState())
        r.addCrossover = fit::crossoverOf (setup.channel);
    r.smoothing = setup.smoothing;
    r.measurementName = setup.measurementName;
    return r;
}

bool AutoEqDialog::startFit()
{
    auto request = makeRequest();
    if (! request)
        return false;
    stopFit();
    current.reset();
    graph->result = nullptr;
    graph->againDb.clear();
    graph->repaint();
    reportView.clear();
    summaryLabel.setText ({}, dontSendNotification);
    fittedRequest = request;
    progress = 0.0;
    progressBar.setVisible (true);
    statusLabel.setText ("Fitting...", dontSendNotification);
    running = true;
    job = std::make_unique<FitJob> (std::move (*request), SafePointer<AutoEqDialog> (this), generation);
    job->startThread();
    updateEnabled();
    return true;
}

void AutoEqDialog::showProgress (int g)
{
    if (g == generation && job != nullptr)
        progress = job->takeProgress();
}

void AutoEqDialog::fitFinished (int g, fit::Result r)
{
    if (g != generation)
        return; // a fit stopped since
    running = false;
    progress = 1.0;
    progressBar.setVisible (false);
    reportView.setText (String::fromUTF8 (fit::report (*fittedRequest, r).c_str()), false);
    if (r.ok)
    {
        summaryLabel.setText ("RMS error " + String (r.rmsBeforeDb, 2) + " dB before, " + String (r.rmsAfterDb, 2)
                                  + " dB after; " + (r.headroomDb > 0.005 ? "needs " + String (r.headroomDb, 1) + " dB headroom" : String ("cuts only")),
                              dontSendNotification);
        statusLabel.setText ("\"Apply\" sets these bands on channel " + channelLetter (setup.channelIndex) + ".", dontSendNotification);
        current = std::move (r);
        graph->result = &*current;
    }
    else
        statusLabel.setText ("No fit.", dontSendNotification);
    graph->repaint();
    updateEnabled();
}

bool AutoEqDialog::applyResult()
{
    if (! current || ! current->ok || ! fittedRequest || running)
        return false;
    // The proposal written into a copy of the channel's bands as they are now (the locked ones
    // stay as they are), then handed over as step indexes.
    Cchannel scratch (setup.channelIndex);
    for (int b = 0; b < fit::bandCount; ++b)
    {
        const auto values = EditPath::indexesOf (*setup.channel.peq->band[b]);
        auto& node = *scratch.peq->band[b];
        for (int p = 0; p < node.paramCount(); ++p)
            node.param (p)->index = values[(size_t) p];
    }
    fit::applyFit (*fittedRequest, *current, scratch);
    BandIndexes bands;
    for (int b = 0; b < fit::bandCount; ++b)
        bands[(size_t) b] = EditPath::indexesOf (*scratch.peq->band[b]);
    if (setup.apply)
        setup.apply (bands);
    if (! setup.measureAgain)
    {
        close();
        return true;
    }
    // Stays for "Measure again": the prediction of what was applied is what it is compared with.
    applied = std::make_pair (*fittedRequest, *current);
    current.reset();
    graph->result = &applied->second;
    graph->repaint();
    statusLabel.setText ("Set on channel " + channelLetter (setup.channelIndex) + ". \"Measure again\" measures it with these bands.",
                         dontSendNotification);
    cancelButton.setButtonText ("Close");
    measureAgainButton.setVisible (true);
    updateEnabled();
    return true;
}

bool AutoEqDialog::measureAgain()
{
    if (! applied || running || ! setup.measureAgain)
        return false;
    statusLabel.setText ("Measuring channel " + channelLetter (setup.channelIndex) + " again...", dontSendNotification);
    // The page measures; what it heard comes back while (and only if) the dialog still exists.
    setup.measureAgain ([self = SafePointer<AutoEqDialog> (this)] (const Measurement& heard) {
        if (self != nullptr)
            self->showMeasuredAgain (heard);
    });
    return true;
}

void AutoEqDialog::showMeasuredAgain (const Measurement& heard)
{
    if (! applied || heard.hz.empty())
        return;
    const auto& [request, predicted] = *applied;
    againRmsDb = fit::measuredLoss (request, heard);
    graph->againDb.clear();
    for (double hz : predicted.gridHz)
        graph->againDb.push_back (smoothedLevel (heard, hz, request.smoothing));
    if (! current)
        graph->result = &predicted;
    graph->repaint();
    const String line = std::isfinite (*againRmsDb)
        ? "Measured again: RMS error " + String (*againRmsDb, 2) + " dB (" + String (predicted.rmsAfterDb, 2) + " dB predicted, "
            + String (predicted.rmsBeforeDb, 2) + " dB before)"
        : String ("Measured again: the measurement does not cover the match range");
    summaryLabel.setText (line, dontSendNotification);
    reportView.moveCaretToEnd();
    reportView.insertTextAtCaret (line + "\n");
    statusLabel.setText ("The new measurement beside the prediction; the page draws it as the channel's measurement.", dontSendNotification);
}

void AutoEqDialog::close()
{
    stopFit();
    // The window is deleted by the modal manager once it is hidden.
    if (auto* window = findParentComponentOfClass<DialogWindow>())
        window->setVisible (false);
}

bool AutoEqDialog::loadTargetFile (const File& file)
{
    const auto read = readMeasurementFile (file);
    if (! read.ok)
    {
        dialogs().showWarning ("Failed to open file...", "There was an error while trying to read the file:\n" + file.getFullPathName() + "\n\n" + (read.line > 0 ? "line " + String (read.line) + ": " : String()) + String::fromUTF8 (read.reason.c_str()));
        return false;
    }
    fileTarget = {};
    fileTarget.file = read.measurement;
    fileTarget.fileName = file.getFileName().toStdString();
    targetFileLabel.setText (file.getFileName(), dontSendNotification);
    targetFileLabel.setTooltip (file.getFullPathName());
    targetBox.setSelectedId (targetFile, dontSendNotification);
    settingsChanged();
    return true;
}

void AutoEqDialog::buttonClicked (Button* button)
{
    if (button == &fitButton)
        startFit();
    else if (button == &applyButton)
        applyResult();
    else if (button == &cancelButton)
        close();
    else if (button == &measureAgainButton)
        measureAgain();
    else if (button == &chooseTargetButton)
    {
        // The chooser runs a loop of its own: the dialog may be gone when it returns.
        SafePointer<AutoEqDialog> self (this);
        const auto chosen = dialogs().chooseFile ({ "Choose a target response...", File::getSpecialLocation (File::userHomeDirectory),
                                                    "*.txt;*.csv;*.frd" });
        if (self != nullptr && chosen && *chosen != File())
            self->loadTargetFile (*chosen);
    }
    else
    {
        // The crossover answer is the measurement's: the page's prediction follows it.
        if (button == &includesCrossover && setup.crossoverAnswered)
            setup.crossoverAnswered (includesCrossover.getToggleState());
        settingsChanged();
    }
}

void AutoEqDialog::comboBoxChanged (ComboBox*) { settingsChanged(); }

void AutoEqDialog::settingsChanged()
{
    // A proposal is for the settings it was fitted with.
    if (current)
    {
        current.reset();
        graph->result = nullptr;
        graph->repaint();
        summaryLabel.setText ({}, dontSendNotification);
        statusLabel.setText ("The settings changed: \"Fit\" again for a proposal.", dontSendNotification);
    }
    updateEnabled();
}

void AutoEqDialog::updateEnabled()
{
    const bool idle = ! running;
    const bool house = targetBox.getSelectedId() == houseCurve;
    for (auto* c : std::initializer_list<Component*> { &targetBox, &typesBox, &lowHz, &highHz, &maxBoost, &maxTotalBoost,
                                                       &flatness, &chooseTargetButton, &includesCrossover, &fitButton })
        c->setEnabled (idle);
    // The house curve's fields only count for a house curve: shown dimmed otherwise.
    for (auto* c : std::initializer_list<Component*> { &bassRise, &bassCorner, &tilt, labels[1].get(), labels[2].get(),
                                                       labels[3].get(), labels[4].get(), labels[5].get() })
    {
        c->setEnabled (idle && house);
        c->setAlpha (house ? 1.0f : 0.45f);
    }
    for (auto& b : bandButtons)
        b.setEnabled (idle);
    applyButton.setEnabled (idle && current.has_value() && current->ok);
    measureAgainButton.setEnabled (idle && applied.has_value());
}

void AutoEqDialog::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::surface));
    g.fillRoundedRectangle (8.0f, 8.0f, 330.0f, 424.0f, 4.0f);
}

void AutoEqDialog::resized()
{
    // Labels in the order they were made; each row: label, field, unit.
    auto label = [this] (int i) -> Label& { return *labels[(size_t) i]; };
    const int lx = 18, fx = 120;
    label (0).setBounds (lx, 18, 100, 24);
    targetBox.setBounds (fx, 18, 150, 24);
    label (1).setBounds (lx, 50, 100, 24);
    bassRise.setBounds (fx, 50, 50, 24);
    label (2).setBounds (fx + 54, 50, 62, 24);
    bassCorner.setBounds (fx + 118, 50, 60, 24);
    label (3).setBounds (fx + 182, 50, 30, 24);
    label (4).setBounds (lx, 82, 100, 24);
    tilt.setBounds (fx, 82, 50, 24);
    label (5).setBounds (fx + 54, 82, 150, 24);
    label (6).setBounds (lx, 114, 100, 24);
    chooseTargetButton.setBounds (fx, 114, 80, 24);
    targetFileLabel.setBounds (fx + 84, 114, 126, 24);
    label (7).setBounds (lx, 156, 100, 24);
    lowHz.setBounds (fx, 156, 60, 24);
    label (8).setBounds (fx + 64, 156, 24, 24);
    highHz.setBounds (fx + 90, 156, 60, 24);
    label (9).setBounds (fx + 154, 156, 30, 24);
    label (10).setBounds (lx, 196, 100, 24);
    for (int b = 0; b < fit::bandCount; ++b)
        bandButtons[(size_t) b].setBounds (fx + 26 * b, 196, 24, 24);
    label (11).setBounds (lx, 228, 100, 24);
    typesBox.setBounds (fx, 228, 150, 24);
    label (12).setBounds (lx, 270, 100, 24);
    maxBoost.setBounds (fx, 270, 50, 24);
    label (13).setBounds (fx + 54, 270, 120, 24);
    maxTotalBoost.setBounds (fx, 300, 50, 24);
    label (14).setBounds (fx + 54, 300, 120, 24);
    label (15).setBounds (lx, 340, 100, 24);
    flatness.setBounds (fx, 340, 50, 24);
    label (16).setBounds (fx + 54, 340, 80, 24);
    includesCrossover.setBounds (lx, 386, 310, 24);

    graph->setBounds (346, 8, 526, 214);
    summaryLabel.setBounds (346, 224, 526, 22);
    reportView.setBounds (346, 248, 526, 184);

    progressBar.setBounds (8, 442, 330, 20);
    statusLabel.setBounds (8, 466, 466, 24);
    measureAgainButton.setBounds (478, 458, 114, 28);
    fitButton.setBounds (600, 458, 84, 28);
    applyButton.setBounds (692, 458, 84, 28);
    cancelButton.setBounds (784, 458, 84, 28);
}
} // namespace kr
