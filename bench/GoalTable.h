/*
 * Collects one figure per row and block size and prints them as a table that ends in a verdict
 * against each row's limits. Rows are declared first with their limits, then filled by name; a
 * value for a name that has no row is dropped. Printing takes the block sizes as its columns and
 * judges just those, in the order the rows were declared.
 */
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace varnel::bench
{
/** Ratios at each block size, one row each, printed as one table with each row's goal
    and whether every block size the goal covers meets it. */
class GoalTable
{
public:
    // Zero can stand for all sizes because no block is 0 samples long.
    static constexpr int everySize = 0;

    /** A row and its limits by block size (everySize: at all of them); none: no goal. */
    void row (const std::string& name, std::map<int, double> limits = {}, const char* unit = "x")
    {
        // The unit is kept as a pointer, so it must outlive the table, as a string literal does.
        rows.push_back ({ name, std::move (limits), unit, {} });
    }

    void set (const std::string& name, int blockSize, double value)
    {
        for (auto& r : rows)
            if (r.name == name)
                r.values[blockSize] = value;
    }

    void print (const std::vector<int>& sizes) const
    {
        std::printf ("%-44s", "row");

        for (const auto n : sizes)
            std::printf (" %9d", n);

        std::printf ("  goal\n");

        for (const auto& r : rows)
        {
            std::printf ("%-44s", r.name.c_str());
            std::string missed;
            auto covered = false;

            for (const auto n : sizes)
            {
                const auto v = r.values.find (n);
                const auto limit = limitAt (r, n);

                // A size without a value does not count as covered, so a row with a goal and no
                // values reads "not measured" instead of "met".
                if (v == r.values.end())
                {
                    std::printf (" %9s", "-");
                    continue;
                }

                std::printf (" %8.2f%s", v->second, r.unit);

                if (limit > 0.0)
                {
                    covered = true;

                    if (v->second > limit)
                        missed += (missed.empty() ? " at " : ", ") + std::to_string (n);
                }
            }

            if (r.limits.empty())
                std::printf ("\n");
            else
                std::printf ("  %s: %s\n", goalText (r).c_str(), ! covered ? "not measured" : missed.empty() ? "met"
                                                                                                             : ("missed" + missed).c_str());
        }
    }

private:
    struct Row
    {
        std::string name;
        std::map<int, double> limits;
        const char* unit;
        std::map<int, double> values;
    };

    // A limit for the exact size wins over the general one, and 0 means no goal there. With 1.2
    // for everySize and 1.5 at 64, a value of 1.4 passes at 64 and is reported as "missed at 512".
    static double limitAt (const Row& r, int n)
    {
        const auto at = r.limits.find (n);

        if (at != r.limits.end())
            return at->second;

        const auto all = r.limits.find (everySize);
        return all != r.limits.end() ? all->second : 0.0;
    }

    static std::string goalText (const Row& r)
    {
        std::string text;
        char part[64];

        for (const auto& [n, limit] : r.limits)
        {
            if (n == everySize)
                std::snprintf (part, sizeof (part), "<= %g%s", limit, r.unit);
            else
                std::snprintf (part, sizeof (part), "<= %g%s at %d", limit, r.unit, n);

            text += (text.empty() ? "" : ", ") + std::string (part);
        }

        return text;
    }

    std::vector<Row> rows;
};
} // namespace varnel::bench
