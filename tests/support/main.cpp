#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // A message manager on this thread, so change messages and posted messages work.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
