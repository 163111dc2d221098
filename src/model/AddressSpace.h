#pragma once
// The amplifier's parameter address space in one table: for every kind of node
// that holds parameters, its parameters in message order with kind, range,
// resolution, text format and choice words. The node classes read this table.
#include <cstddef>

namespace kr
{
enum NodeKind
{
    KIND_ROOT = 0,
    KIND_CHANNEL = 1,
    KIND_PEQ = 2,
    KIND_XOVER = 3,
    KIND_DEQ = 4,
    KIND_DELAY = 5,
    KIND_LIMITER = 6,
    KIND_AMPMODE = 9,
    KIND_SPEAKER = 10,
    PARAM_INT = 64,
    PARAM_CHOICE = 65,
    PARAM_LINEAR = 66,
    PARAM_LOG = 67
};

constexpr int PARAM_FLAG = 0x40;
constexpr int COARSE_FACTOR = 1000;

struct ChoiceWords
{
    const char* const* words;
    int count;
    const char* operator[] (int i) const { return words[i]; }
};

struct ParamSpec
{
    const char* name;
    int kind; // PARAM_INT, PARAM_CHOICE, PARAM_LINEAR or PARAM_LOG
    int maxIndex;
    float low;                  // value at index 0 (log: base value)
    float high;                 // linear: value at maxIndex; log: ceiling
    const char* format;         // integer and float parameters
    const ChoiceWords* choices; // choice parameters
};

struct NodeSpec
{
    const char* className;
    int kind; // kind code of the node, also the id of its parameters
    const ParamSpec* params;
    int paramCount;
};

extern const ChoiceWords ampModeWords, peqTypeWords, xoverTypeWords, deqTypeWords;

extern const NodeSpec ampModeSpec, peqSpec, xoverSpec, xoverGainSpec, deqCompSpec,
    deqTimeSpec, deqFiltSpec, delaySpec, limiterSpec, speakerSpec;
} // namespace kr
