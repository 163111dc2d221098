/*
 * Defines the constant tables that describe the parameters, built in layers: word lists, then
 * parameter rows, then node entries pointing at those rows. The entries hold pointers, not copies,
 * which stay valid because the arrays live as long as the program. Array lengths are deduced, but
 * each row's highest index is written by hand and must be kept in step with its list.
 */
#include "model/AddressSpace.h"

namespace kr
{
namespace
{
// A word's position is its index, so reordering a list changes what existing indexes mean. A new
// word also needs a higher maxIndex in its row: five words here, hence 4 for "mode".
const char* const ampModeList[] = { "DUAL", "STEREO", "BIAMP1", "BIAMP2", "BRIDGE" };
const char* const peqTypeList[] = { "OFF", "PEQ", "LS6", "LS12", "HS6", "HS12" };
const char* const xoverTypeList[] = { "OFF", "BUT6", "BUT12", "BES12", "LR12", "BUT18",
                                      "BUT24", "BES24", "LR24", "BUT48", "LR48" };
const char* const deqTypeList[] = { "OFF", "BP", "LP6", "LP12", "HP6", "HP12" };

// Taking the array by reference lets the compiler deduce its length; a plain pointer does not
// compile here.
template <std::size_t N>
constexpr int count (const char* const (&)[N])
{
    return (int) N;
}
} // namespace

// The extern declarations in the header give these constants external linkage, which a const at
// namespace scope lacks by default.
const ChoiceWords ampModeWords { ampModeList, count (ampModeList) };
const ChoiceWords peqTypeWords { peqTypeList, count (peqTypeList) };
const ChoiceWords xoverTypeWords { xoverTypeList, count (xoverTypeList) };
const ChoiceWords deqTypeWords { deqTypeList, count (deqTypeList) };

namespace
{
// Frequencies: 600 coarse steps over three decades; Q: 100 coarse steps over two.
constexpr int freqSteps = 600 * COARSE_FACTOR;
// Counted in fine steps: 100 times 1000 gives a highest index of 100000, and 600000 for
// frequencies.
constexpr int qualSteps = 100 * COARSE_FACTOR;

const ParamSpec ampModeParams[] = {
    { "mode", PARAM_CHOICE, 4, 0, 0, nullptr, &ampModeWords },
};
// A linear step is the range divided by maxIndex: gain covers 30 in 60 steps, so 0.5 each, with 0
// at index 30.
const ParamSpec peqParams[] = {
    { "type", PARAM_CHOICE, 5, 0, 0, nullptr, &peqTypeWords },
    { "freq", PARAM_LOG, freqSteps, 20.0f, 20000.0f, "%k1f", nullptr },
    { "gain", PARAM_LINEAR, 60, -15.0f, 15.0f, "%+5.1f", nullptr },
    { "qual", PARAM_LOG, qualSteps, 0.1f, 10.0f, "%4.2f", nullptr },
};
const ParamSpec xoverParams[] = {
    { "type", PARAM_CHOICE, 10, 0, 0, nullptr, &xoverTypeWords },
    { "freq", PARAM_LOG, freqSteps, 20.0f, 20000.0f, "%k1f", nullptr },
};
// Finer than the gain above: 24 over 240 steps is 0.1 each, with 0 at index 120.
const ParamSpec xoverGainParams[] = {
    { "gain", PARAM_LINEAR, 240, -12.0f, 12.0f, "%+5.1f", nullptr },
};
// The steps are 0.5 for mgain, 1 for thres and 0.5 for ratio (98 over 196).
const ParamSpec deqCompParams[] = {
    { "mgain", PARAM_LINEAR, 60, -15.0f, 15.0f, "%+5.1f", nullptr },
    { "thres", PARAM_LINEAR, 60, -60.0f, 0.0f, "%5.1f", nullptr },
    { "ratio", PARAM_LINEAR, 196, 2.0f, 100.0f, "%3.1f", nullptr },
};
// The steps are 0.5 for att and 2.5 for rel (3980 over 1592).
const ParamSpec deqTimeParams[] = {
    { "att", PARAM_LINEAR, 400, 0.0f, 200.0f, "%4.1f", nullptr },
    { "rel", PARAM_LINEAR, 1592, 20.0f, 4000.0f, "%5.1f", nullptr },
};
const ParamSpec deqFiltParams[] = {
    { "type", PARAM_CHOICE, 5, 0, 0, nullptr, &deqTypeWords },
    { "freq", PARAM_LOG, freqSteps, 20.0f, 20000.0f, "%k1f", nullptr },
    { "qual", PARAM_LOG, qualSteps, 0.1f, 10.0f, "%4.2f", nullptr },
};
// del moves in steps of 0.01. Integer rows such as pol leave low and high at 0 and are bounded by
// maxIndex alone.
const ParamSpec delayParams[] = {
    { "del", PARAM_LINEAR, 30000, 0.0f, 300.0f, "%6.2f", nullptr },
    { "pol", PARAM_INT, 180, 0, 0, "%d", nullptr },
};
const ParamSpec limiterParams[] = {
    { "thres", PARAM_LINEAR, 15989, 0.1f, 160.0f, "%4.1f", nullptr },
    { "rel", PARAM_LINEAR, 1592, 20.0f, 4000.0f, "%5.1f", nullptr },
    { "hold", PARAM_LINEAR, 800, 0.0f, 2000.0f, "%5.1f", nullptr },
};
const ParamSpec speakerParams[] = {
    { "value", PARAM_INT, 100, 0, 0, "%d", nullptr },
};

template <std::size_t N>
constexpr int count (const ParamSpec (&)[N])
{
    return (int) N;
}
} // namespace

const NodeSpec ampModeSpec { "Cioampmode", KIND_AMPMODE, ampModeParams, count (ampModeParams) };
const NodeSpec peqSpec { "Cpeq", KIND_PEQ, peqParams, count (peqParams) };
const NodeSpec xoverSpec { "Cxover", KIND_XOVER, xoverParams, count (xoverParams) };
// Shares its kind with xoverSpec, as the three deq entries share theirs, so a kind alone does not
// identify an entry.
const NodeSpec xoverGainSpec { "Cxovergain", KIND_XOVER, xoverGainParams, count (xoverGainParams) };
const NodeSpec deqCompSpec { "Cdeqcomp", KIND_DEQ, deqCompParams, count (deqCompParams) };
const NodeSpec deqTimeSpec { "Cdeqtime", KIND_DEQ, deqTimeParams, count (deqTimeParams) };
const NodeSpec deqFiltSpec { "Cdeqfilt", KIND_DEQ, deqFiltParams, count (deqFiltParams) };
const NodeSpec delaySpec { "Cdelay", KIND_DELAY, delayParams, count (delayParams) };
const NodeSpec limiterSpec { "Climiter", KIND_LIMITER, limiterParams, count (limiterParams) };
const NodeSpec speakerSpec { "Ciospeaker", KIND_SPEAKER, speakerParams, count (speakerParams) };
} // namespace kr
