#include "ZoomSteps.h"

#include <QString>

#include <cmath>
#include <iterator>

namespace {

// Chromium's levels, within Qt WebEngine's range of 25 % to 500 %.
const double kLevels[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
// A factor this close to a level is that level (the engine stores it as it likes).
constexpr double kSame = 0.005;

} // namespace

namespace ZoomSteps {

double next(double factor, bool up)
{
    if (up) {
        for (double level : kLevels)
            if (level > factor + kSame)
                return level;
        return std::max(factor, *std::prev(std::end(kLevels)));
    }
    for (auto it = std::rbegin(kLevels); it != std::rend(kLevels); ++it)
        if (*it < factor - kSame)
            return *it;
    return std::min(factor, kLevels[0]);
}

QString percentText(double factor) { return QString::number(std::lround(factor * 100)) + QLatin1Char('%'); }

} // namespace ZoomSteps
