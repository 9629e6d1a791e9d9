/*
 * Answers every control step from the load profile and reports each gain-scheduling and latching
 * quantity as not applicable, so callers can query any controller alike.
 */
#include "resistive.h"

// Hands each step to the base class's FollowProfile; there is no phase, counter or speed estimate
// here to update first.
uint32_t ResistiveLoading::Control(double rectifiedVoltage) { return FollowProfile(rectifiedVoltage); }

std::string ResistiveLoading::Method() const { return "Resistive"; }

uint32_t ResistiveLoading::WhichController() const { return Resistive; }

// None of the gain-scheduling or latching quantities applies here.
double ResistiveLoading::GetTargetStandardDeviation() const { return NotApplicable; }
double ResistiveLoading::GetIntegralInterval() const { return NotApplicable; }
double ResistiveLoading::GetIntegralGain() const { return NotApplicable; }
double ResistiveLoading::GetLatchedTime() const { return NotApplicable; }
double ResistiveLoading::GetLoiterTime() const { return NotApplicable; }
double ResistiveLoading::GetMaxScaleFactor() const { return NotApplicable; }
double ResistiveLoading::GetMinScaleFactor() const { return NotApplicable; }
double ResistiveLoading::GetMinimumPistonSpeed() const { return NotApplicable; }
double ResistiveLoading::GetComputedPistonSpeed() const { return NotApplicable; }
double ResistiveLoading::GetComputedStandardDeviation() const { return NotApplicable; }

// Always 0, since this controller has no state machine of its own, unlike Latching, whose InState
// reports its current State.
uint32_t ResistiveLoading::InState() const { return 0; }
