#pragma once

namespace varnel
{
/** A linear smoother that steps exactly as the framework's linear SmoothedValue does
    (the same float additions in the same order), and fills a whole chunk of its
    values at once in wide registers.
*/
class LinearRamp
{
public:
    /** The ramp length in steps; stops any ramp at the current target. */
    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        target = current = value;
        countdown = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (value == target)
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }

        target = value;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    /** How many values are left before it rests at its target. */
    int stepsLeft() const noexcept { return countdown; }
    float getTargetValue() const noexcept { return target; }
    float getCurrentValue() const noexcept { return current; }

    float getNextValue() noexcept
    {
        if (! isSmoothing())
            return target;

        --countdown;
        current = isSmoothing() ? current + step : target;
        return current;
    }

    /** The next n values, as n calls of getNextValue would give them. */
    void fill (float* dest, int n) noexcept
    {
        // Most chunks ask a resting smoother for its one value.
        if (n == 1 && countdown <= 0)
            dest[0] = target;
        else
            fillChunk (dest, n);
    }

private:
    void fillChunk (float* dest, int n) noexcept;

    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
} // namespace varnel
