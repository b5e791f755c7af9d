#include "UserSettings.h"
#include "XDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const varnel::test::ScopedSettingsFolder settings;
    varnel::test::prepareDisplay();

    // Everything a test creates is gone before the framework shuts down.
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
