#pragma once
// The amplifiers a bridge serves, as whoever runs it keeps them: kredit-cli serve one session per
// amplifier present, the editor the amplifiers of its rack (and the session of the one it holds).
#include "model/Tables.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kr
{
class AmpSession;
}

namespace kr::bridge
{
struct ServedAmp
{
    juce::String name;
    int modelIndex = noModel;
    /** On the bus now. */
    bool present = true;
    /** The session that holds it, which the bridge drives while it is online; null: none does. */
    AmpSession* session = nullptr;
    /** The session has no link of its own (a test's, the fuzzer's): it counts as online with its
        settings in. */
    bool linkless = false;
};

class ServedAmps
{
public:
    virtual ~ServedAmps() = default;
    /** In the order of `kredit-cli amp list`: position 1 first. Message thread. */
    virtual std::vector<ServedAmp> amplifiers() const = 0;

    /** Called (by whoever keeps the list) whenever what amplifiers() gives may have changed. The
        bridge sets it. */
    std::function<void()> changed;
};
} // namespace kr::bridge
