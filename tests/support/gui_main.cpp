#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Windows are made as in the editor, which is a standalone application: JUCE then
    // installs its X error handlers, which pass over the errors of a display without a
    // window manager (Xvfb) instead of letting Xlib end the process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    // A message manager on this thread, so change messages and posted messages work.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
