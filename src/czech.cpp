#include "czech.h"

#include "controller.h"

namespace {
const double OutputScale = 8192.0;
// The spacing the differentiator is built for. The latching controller
// hands it a position on every eleventh control cycle; its speed
// threshold is compared with speeds on this scale.
const double PistonSampleTicks = 10.0;
}  // namespace

Czech::Czech(double dt) : _dt(dt), _aFilter(_coefficients) {}

double Czech::Differentiate(double sample) {
    _aFilter.Push(sample);
    return _aFilter.Result() * (1.0 / (_dt * OutputScale));
}

Czech czechMethod(PistonSampleTicks / Controller::TicksPerSecond);
