#pragma once
// The response math's biquad sections run as real filters in the time domain (direct form II
// transposed, double precision), sample by sample: what a recording through them holds is
// what the sections' complex response says.
#include "graph/ResponseMath.h"

#include <vector>

namespace kr::test
{
class SectionFilter
{
public:
    SectionFilter() = default;
    explicit SectionFilter (std::vector<BiquadSection> s) : sections (std::move (s)), state (sections.size()) {}

    double process (double x)
    {
        for (std::size_t k = 0; k < sections.size(); ++k)
        {
            const auto& s = sections[k];
            auto& z = state[k];
            const double y = s.b0() * x + z[0];
            z[0] = s.b1() * x - s.a1() * y + z[1];
            z[1] = s.b2() * x - s.a2() * y;
            x = y;
        }
        return x;
    }

    std::complex<double> response (double hz) const
    {
        return sectionsComplexResponse (sections.data(), (int) sections.size(), hz);
    }

private:
    std::vector<BiquadSection> sections;
    std::vector<std::array<double, 2>> state;
};
} // namespace kr::test
