#pragma once
// The automatic EQ's benchmark set (tests/data/autoeq/cases.csv, written with the reference
// losses by scripts/autoeq-reference.py) as fit requests. Shared by the tests and the benchmark.
#include "graph/EqFit.h"
#include "graph/ResponseMath.h"
#include "presets/MeasurementFile.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kr::test
{
struct FitCase
{
    std::string name;
    fit::Request request;
    double lossBeforeDb = 0;               ///< as the reference script computed it
    double referenceLossDb = 0;            ///< the continuous optimiser's best
    std::vector<fit::Band> referenceBands; ///< its bands (not on the steps), rounded as written
    std::optional<double> autoeqLossDb;    ///< AutoEq's optimiser on the case, by the same loss
    std::string autoeqLimits;              ///< "ok", or the limits AutoEq's result breaks
};

/** The fields of a CSV line; a field in double quotes may hold commas. */
inline std::vector<std::string> csvFields (const std::string& line)
{
    std::vector<std::string> out (1);
    bool quoted = false;
    for (char c : line)
    {
        if (c == '"')
            quoted = ! quoted;
        else if (c == ',' && ! quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

inline Measurement readCaseMeasurement (const std::string& dir, const std::string& name)
{
    const auto read = readMeasurementFile (juce::File (dir + "/" + name));
    if (! read)
        throw std::runtime_error (name + ": " + read.reason);
    return read.measurement;
}

/** The cases of `dir`/cases.csv; the fit's request of each with every band free up to its band
    count (the others kept OFF) and a flatness target of 0 (every band that helps is used). */
inline std::vector<FitCase> loadFitCases (const std::string& dir)
{
    std::ifstream in (dir + "/cases.csv");
    if (! in)
        throw std::runtime_error ("cannot read " + dir + "/cases.csv");
    std::string line;
    std::getline (in, line);
    const auto header = csvFields (line);
    auto column = [&header] (const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return i;
        throw std::runtime_error (std::string ("cases.csv has no column ") + name);
    };
    std::vector<FitCase> cases;
    while (std::getline (in, line))
    {
        if (line.empty())
            continue;
        const auto f = csvFields (line);
        auto num = [&] (const char* name) { return std::stod (f.at (column (name))); };
        FitCase c;
        c.name = f.at (column ("name"));
        auto& r = c.request;
        r.measurement = readCaseMeasurement (dir, f.at (column ("measurement")));
        if (const auto& target = f.at (column ("target_file")); ! target.empty())
        {
            r.target.file = readCaseMeasurement (dir, target);
            r.target.fileName = target;
        }
        r.target.bassRiseDb = num ("bass_rise_db");
        r.target.bassCornerHz = num ("bass_corner_hz");
        r.target.tiltDbPerOctave = num ("tilt_db_per_oct");
        r.lowHz = num ("low_hz");
        r.highHz = num ("high_hz");
        for (auto& b : r.bands)
            b = fit::snappedBand ({ PEQ_OFF, 1000.0f, 0.0f, 1.0f });
        r.freeFirst ((int) num ("bands"));
        r.types = f.at (column ("types")) == "peq" ? fit::BandTypes::peqOnly : fit::BandTypes::peqAndShelves;
        r.maxBoostDb = num ("max_boost_db");
        r.maxTotalBoostDb = num ("max_total_boost_db");
        r.flatnessDb = 0.0;
        if (num ("add_crossover") != 0)
            r.addCrossover = fit::Crossover { (int) num ("hp_type"), (float) num ("hp_hz"), (int) num ("lp_type"),
                                              (float) num ("lp_hz"), (float) num ("xover_gain_db") };
        c.lossBeforeDb = num ("loss_before_db");
        c.referenceLossDb = num ("reference_loss_db");
        std::stringstream bands (f.at (column ("reference_bands")));
        for (std::string word; bands >> word;)
        {
            fit::Band b;
            if (std::sscanf (word.c_str(), "%d/%f/%f/%f", &b.type, &b.freqHz, &b.gainDb, &b.q) == 4)
                c.referenceBands.push_back (b);
        }
        const auto& autoeq = f.at (column ("autoeq_loss_db"));
        if (! autoeq.empty())
            c.autoeqLossDb = std::stod (autoeq);
        c.autoeqLimits = f.at (column ("autoeq_limits"));
        cases.push_back (std::move (c));
    }
    return cases;
}

/** The summed EQ of the bands at its highest on a 1/48-octave grid over 20 Hz - 20 kHz, in dB. */
inline double summedEqMaxDb (const std::array<fit::Band, fit::bandCount>& bands)
{
    std::vector<BiquadSection> s;
    for (auto& b : bands)
        s.push_back (designPeqSection (b.type, b.freqHz, b.gainDb, b.q));
    double worst = -1e9;
    for (int i = 0; i <= 479; ++i)
        worst = std::max (worst, sectionsResponse (s.data(), (int) s.size(), (float) (20.0 * std::pow (2.0, i / 48.0))) / 2.0);
    return worst;
}
} // namespace kr::test
