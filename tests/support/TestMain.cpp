#include "UserSettings.h"
#include "XDisplay.h"

#include "threads/ThreadChecks.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
/** Any test in which a thread check failed fails, naming the first check. A test that
    breaks a rule on purpose reads and resets the count itself. */
class ThreadCheckListener : public testing::EmptyTestEventListener
{
    void OnTestStart (const testing::TestInfo&) override { varnel::threadChecks::resetViolations(); }

    void OnTestEnd (const testing::TestInfo&) override
    {
        if (varnel::threadChecks::violations() == 0)
            return;

        const auto first = varnel::threadChecks::firstViolation();
        ADD_FAILURE_AT (first.file != nullptr ? first.file : "?", first.line)
            << varnel::threadChecks::violations() << " thread check(s) failed; the first: "
            << (first.what != nullptr ? first.what : "?");
    }
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Before the printer, so that a failed check shows in the test's own result.
    auto& listeners = testing::UnitTest::GetInstance()->listeners();
    auto* printer = listeners.Release (listeners.default_result_printer());
    listeners.Append (new ThreadCheckListener());

    if (printer != nullptr)
        listeners.Append (printer);
    const varnel::test::ScopedSettingsFolder settings;
    varnel::test::prepareDisplay();

    // Everything a test creates is gone before the framework shuts down.
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
