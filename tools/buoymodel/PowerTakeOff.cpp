#include "PowerTakeOff.h"

#include <algorithm>
#include <cmath>

#include "controller.h"

double PowerTakeOff::LoadCurrent(uint32_t duty) {
    return std::max(0.0, (duty - Controller::PWM_Offset) / Controller::PWM_Gain);
}

PowerTakeOff::Response PowerTakeOff::Respond(double pistonSpeed, uint32_t duty, bool powered) const {
    const double emf = _parameters.GeneratorConstant * std::fabs(pistonSpeed);
    const double wanted = powered ? LoadCurrent(duty) : 0.0;
    // At low speed the EMF cannot push the wanted current through the
    // generator's resistance; the rectifier then passes what it can.
    const double current = std::min(wanted, emf / _parameters.GeneratorResistance);
    const double voltage = emf - current * _parameters.GeneratorResistance;
    const double force = pistonSpeed > 0 ? -_parameters.GeneratorConstant * current
                                         : _parameters.GeneratorConstant * current;
    return {emf, current, voltage, force};
}
