#pragma once
// "Auto EQ...": proposes a channel's PEQ bands for a measured response, and sets them on "Apply".
//
// The dialog sets what the fit (graph/EqFit.h) is asked: the target (flat, a house curve of a
// bass rise below a corner and a treble tilt from 1 kHz, or a target file in any measurement
// format), the match range, the bands it may set (the others are locked: they keep their
// values and count in the fit), the band types, the largest boost of one band and of the summed
// EQ, the flatness target and whether the measurement already contains the crossover (the
// page's answer for the measurement, which a change here changes there too). The measurement
// is fitted as the page smooths it, and drawn at the page's level. In the bi-amp modes the
// match range starts as the way's pass band.
//
// "Fit" runs the fit on a thread of the dialog's own, with a progress bar; the result shows the
// proposed bands, the measurement, the prediction and the target on a small graph, the RMS error
// before and after, the headroom and the bands left unused with the reason. "Apply" hands the
// bands to the page, which sets them through its edit path as one step; "Cancel" and closing
// change nothing. The thread is cancelled and joined whenever the dialog goes away (Cancel,
// closing, the page deleted at shutdown); what it posts to the message thread reaches the dialog
// only while it exists.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "graph/EqFit.h"

namespace kr
{
class Cchannel;
class EditPath;

/** The step indexes of a channel's eight band nodes, each in message order. */
using BandIndexes = std::array<std::vector<int>, fit::bandCount>;

/** Sets the channel's band nodes to `bands` through the edit path as one undoable step named
    `name`; bands that already hold those steps are neither changed nor sent. */
void setBandsAsOneStep (EditPath& edits, Cchannel& channel, const BandIndexes& bands, const juce::String& name);

/** A typed number as the dialog's fields read it: the value text's reader, with a decimal comma
    or point, a hyphen or minus sign, "k" for thousands and a unit after it; nothing for text
    without a number. */
std::optional<double> readTypedNumber (const juce::String& text);

class AutoEqDialog : public juce::Component, private juce::Button::Listener, private juce::ComboBox::Listener
{
public:
    struct Setup
    {
        Cchannel& channel; ///< the channel's nodes: its bands and crossover, read at Fit and Apply
        int channelIndex = 0;
        Measurement measurement;
        /** Sets the bands through the page's edit path (one step). */
        std::function<void (const BandIndexes&)> apply;

        // What belongs to the measurement, as the page holds it: the dialog fits and draws
        // what the page draws.
        bool includesCrossover = true; ///< taken with the channel's crossover in place
        /** The answer changed in the dialog: the page's measurement takes it too. */
        std::function<void (bool includes)> crossoverAnswered;
        Smoothing smoothing = Smoothing::octave12;
        double referenceDb = 0.0;    ///< the level the page draws on 0 dB
        std::string measurementName; ///< the file, or "average of 3: ..."
        bool biAmp = false;          ///< the channel is one way of a speaker: the match range is its pass band
        /** Measures the channel again and hands over what the microphone heard (the applied
            bands in it); none: the measurement was not taken here, and "Apply" closes. */
        std::function<void (std::function<void (const Measurement&)> heard)> measureAgain;
    };

    /** Opens the dialog for `page` as a modal window of its own, or brings the one already open
        for that page to the front. The window closes (and its fit stops) when `page` is deleted. */
    static AutoEqDialog* open (juce::Component& page, Setup setup);

    explicit AutoEqDialog (Setup setup);
    ~AutoEqDialog() override;

    /** A number field: typed text read by readTypedNumber on Return or when the field is left,
        clamped to its range; text without a number shows the value again. */
    class NumberField : public juce::TextEditor, private juce::TextEditor::Listener
    {
    public:
        NumberField (double value, double lo, double hi, int decimals);
        double getValue() const { return value; }
        void setValue (double v);
        /** Reads what is typed (as Return does). */
        void commit();
        std::function<void()> onChange;

    private:
        void textEditorReturnKeyPressed (juce::TextEditor&) override { commit(); }
        void textEditorFocusLost (juce::TextEditor&) override { commit(); }
        void textEditorEscapeKeyPressed (juce::TextEditor&) override { setValue (value); }
        double value;
        const double lo, hi;
        const int decimals;
    };

    enum TargetKind
    {
        flatTarget = 1,
        houseCurve,
        targetFile
    };

    /** The fit's request from the fields and the channel as it is now; nothing (and the reason
        in the status line) when the fields do not make one. */
    std::optional<fit::Request> makeRequest();
    /** "Fit": starts the fit (stopping one that runs). False when the fields make no request. */
    bool startFit();
    bool isFitting() const { return job != nullptr && running; }
    /** The last fit's result, if one finished for the current settings. */
    const fit::Result* result() const { return current ? &*current : nullptr; }
    /** "Apply": hands the proposal to the page and closes; where the page can measure the channel
        again, the dialog stays with "Measure again". False when there is none. */
    bool applyResult();
    /** "Measure again" after "Apply": asks the page for a measurement with the bands in place. */
    bool measureAgain();
    /** A measurement taken with the applied bands: drawn beside the fit's prediction, its
        residual (the fit's loss of it) printed beside the one predicted. */
    void showMeasuredAgain (const Measurement& heard);
    /** The residual of the last measurement taken again (RMS dB), if any. */
    std::optional<double> measuredAgainRmsDb() const { return againRmsDb; }
    /** "Cancel", the close button and Escape: stops a running fit and closes; nothing changes. */
    void close();
    /** Reads a target file (a warning box when it cannot); true when it was read. */
    bool loadTargetFile (const juce::File& file);

    juce::ComboBox targetBox, typesBox;
    NumberField bassRise { 0.0, -20.0, 20.0, 1 }, bassCorner { 100.0, 20.0, 20000.0, 1 }, tilt { 0.0, -6.0, 6.0, 2 },
        lowHz { 40.0, 20.0, 20000.0, 1 }, highHz { 8000.0, 20.0, 20000.0, 1 }, maxBoost { 0.0, 0.0, 15.0, 1 },
        maxTotalBoost { 0.0, 0.0, 30.0, 1 }, flatness { 0.5, 0.0, 20.0, 2 };
    juce::TextButton chooseTargetButton { "Choose..." };
    juce::Label targetFileLabel;
    std::array<juce::TextButton, fit::bandCount> bandButtons; ///< on: the fit may set the band
    juce::ToggleButton includesCrossover { "The measurement includes the channel's crossover" };
    juce::TextButton fitButton { "Fit" }, applyButton { "Apply" }, cancelButton { "Cancel" }, measureAgainButton { "Measure again" };
    juce::Label statusLabel, summaryLabel;
    juce::TextEditor reportView;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class FitJob;
    class FitGraph;

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void settingsChanged();
    void showProgress (int generation);
    void fitFinished (int generation, fit::Result result);
    void stopFit();
    void updateEnabled();

    Setup setup;
    fit::Target fileTarget; ///< the target file read, if any
    std::unique_ptr<FitJob> job;
    int generation = 0;
    bool running = false;
    double progress = 0.0; ///< what the bar shows, written on the message thread only
    juce::ProgressBar progressBar { progress };
    std::optional<fit::Request> fittedRequest;
    std::optional<fit::Result> current;
    /** What "Apply" set last, for "Measure again". */
    std::optional<std::pair<fit::Request, fit::Result>> applied;
    std::optional<double> againRmsDb;
    std::unique_ptr<FitGraph> graph;
    std::vector<std::unique_ptr<juce::Label>> labels;
};
} // namespace kr
