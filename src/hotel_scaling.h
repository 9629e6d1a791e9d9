#ifndef LOGGER_HOTEL_SCALING_H
#define LOGGER_HOTEL_SCALING_H

// How the control thread turns the LabJack's hotel inputs (volts at AIN1 to
// AIN5) into battery and rectifier volts and amperes. The buoy simulator
// runs the same conversion backwards, so both sides share these constants.

constexpr double BatteryVoltageGain = 8.0;
constexpr double BatteryCurrentOffset = -60.009601536245796;
constexpr double BatteryCurrentGain = 24.00384061449832;
constexpr double RectifiedVoltageOffset = -0.00521818;
constexpr double RectifiedVoltageGain = 140.2847218715104;
constexpr double RectifiedCurrentOffset = -0.506853;
constexpr double RectifiedCurrentGain = 5.718370264474625;
constexpr double ConvertedCurrentOffset = -0.506588;
constexpr double ConvertedCurrentGain = 5.5401968985977765;

inline double ScaleBatteryVoltage(double raw) { return raw * BatteryVoltageGain; }
inline double ScaleBatteryCurrent(double raw) { return raw * BatteryCurrentGain + BatteryCurrentOffset; }
inline double ScaleRectifiedVoltage(double raw) { return (raw + RectifiedVoltageOffset) * RectifiedVoltageGain; }
inline double ScaleRectifiedCurrent(double raw) { return (raw + RectifiedCurrentOffset) * RectifiedCurrentGain; }
inline double ScaleConvertedCurrent(double raw) { return (raw + ConvertedCurrentOffset) * ConvertedCurrentGain; }

#endif
