#ifndef LOGGER_CALIBRATION_H
#define LOGGER_CALIBRATION_H

#include <cstddef>
#include <cstdint>

// Factory calibration of the LabJack UE9, read from five memory blocks of
// sixteen 8-byte constants each.
struct LabjackCalibrationInfo {
    uint8_t prodID;  // 9 once every block has been read
    double unipolarSlope[4];
    double unipolarOffset[4];
    double bipolarSlope;
    double bipolarOffset;
    double DACSlope[2];
    double DACOffset[2];
    double tempSlope;
    double tempSlopeLow;
    double calTemp;
    double Vref;
    double VrefDiv2;
    double VsSlope;
    double hiResUnipolarSlope;
    double hiResUnipolarOffset;
    double hiResBipolarSlope;
    double hiResBipolarOffset;
};

enum gains {
    unipolar_gain_of_1 = 0,
    unipolar_gain_of_2 = 1,
    unipolar_gain_of_4 = 2,
    unipolar_gain_of_8 = 3,
    bipolar_gain_of_1 = 8
};

const uint8_t CalibratedProductID = 9;
const unsigned CalibrationBlocks = 5;

// A constant is signed fixed point with 32 fractional bits, little-endian:
// bytes 0-3 the unsigned fraction, bytes 4-7 the signed integer part.
double FPuint8ArrayToFPDouble(const uint8_t* buffer, uint32_t startIndex);
// The inverse, for the simulator; the value is rounded to the nearest 2^-32.
void FPDoubleToFPuint8Array(double value, uint8_t* buffer, uint32_t startIndex);

// Stores the constants that the given block (0-4) holds. prodID is left alone.
void decodeCalibrationBlock(LabjackCalibrationInfo& info, unsigned block, const uint8_t* data);
// Writes the constants of the given block into its 128 data bytes, for the
// simulator; bytes that hold no constant are left as they are.
void encodeCalibrationBlock(const LabjackCalibrationInfo& info, unsigned block, uint8_t* data);

#endif
