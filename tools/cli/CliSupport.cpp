#include "CliSupport.h"

#include "graph/ResponseMath.h"
#include "model/PresetText.h"

#include <iostream>

namespace kr::cli
{
DefaultTree::DefaultTree()
{
    buildAddresses (root);
    readPresetText (root, INIT_DATA);
}

DefaultTree::~DefaultTree() = default;

int channelOf (const std::string& word)
{
    if (word == "A" || word == "a")
        return 0;
    if (word == "B" || word == "b")
        return 1;
    return -1;
}

namespace
{
int typeOf (const Cparam* p) { return (int) p->getValue(); }
} // namespace

void computeChannel (const Cchannel& channel, int ch)
{
    for (int b = 0; b < 8; ++b)
    {
        const Cpeq& band = *channel.peq->band[b];
        computePeqSection (ch, b, typeOf (band.type), band.freq->getValue(), band.gain->getValue(),
                           band.qual->getValue());
    }
    const Cxoversection& xover = *channel.xover;
    computeCrossoverFilter (ch, false, typeOf (xover.hp->type), xover.hp->freq->getValue());
    computeCrossoverFilter (ch, true, typeOf (xover.lp->type), xover.lp->freq->getValue());
    crossoverGainDb[ch] = xover.gain->gain->getValue();
}

double channelResponseDb (int ch, float hz)
{
    const int shownChannel = peqDisplayChannel;
    const bool shownCrossover = showCrossoverInPeq;
    peqDisplayChannel = ch;
    showCrossoverInPeq = true;
    const double db = peqCurve (0, hz) / 2.0;
    peqDisplayChannel = shownChannel;
    showCrossoverInPeq = shownCrossover;
    return db;
}

void printFileError (const std::string& path, int line, const std::string& reason)
{
    std::cerr << path << ":";
    if (line > 0)
        std::cerr << line << ":";
    std::cerr << " " << reason << ".\n";
}
} // namespace kr::cli
