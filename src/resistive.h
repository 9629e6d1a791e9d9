#ifndef LOGGER_RESISTIVE_H
#define LOGGER_RESISTIVE_H

#include "controller.h"

// Makes the PTO load act as a fixed, voltage-dependent resistance: every
// step follows the load profile. It has no state of its own, so its steps
// take no lock.
class ResistiveLoading : public Controller {
public:
    uint32_t Control(double rectifiedVoltage) override;
    std::string Method() const override;
    uint32_t WhichController() const override;
    double GetTargetStandardDeviation() const override;
    double GetIntegralInterval() const override;
    double GetIntegralGain() const override;
    double GetLatchedTime() const override;
    double GetLoiterTime() const override;
    double GetMaxScaleFactor() const override;
    double GetMinScaleFactor() const override;
    double GetMinimumPistonSpeed() const override;
    double GetComputedPistonSpeed() const override;
    double GetComputedStandardDeviation() const override;
    uint32_t InState() const override;
};

#endif
