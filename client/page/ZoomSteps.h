#pragma once

class QString;

// The zoom levels a browser steps through: ... 90, 100, 110, 125, 150, 175, 200 ... percent.
namespace ZoomSteps {

// The next level above (up) or below factor; factor itself at either end of the range.
double next(double factor, bool up);
// "110%"
QString percentText(double factor);

} // namespace ZoomSteps
