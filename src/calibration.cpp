/*
 * Converts the UE9's calibration blocks to and from LabjackCalibrationInfo. One table lists, for
 * each constant, its block, its byte offset and an accessor into the struct. Decoding and encoding
 * both walk that table for the rows of one block and convert each 8-byte fixed-point field. Bytes
 * of a block that no row names are never read or written.
 */
#include "calibration.h"

#include <cmath>
#include <cstring>

namespace {

// Where each constant sits: block, byte offset within the block's data.
struct ConstantPlace {
    unsigned block;
    uint32_t offset;
    // The accessor returns a reference, so the same row serves both reading a constant and storing
    // one.
    double& (*field)(LabjackCalibrationInfo&);
};

// Offsets count bytes within a block's data; block 2 skips some 8-byte fields, which are neither
// decoded nor encoded.
const ConstantPlace places[] = {
    {0, 0, [](LabjackCalibrationInfo& c) -> double& { return c.unipolarSlope[0]; }},
    {0, 8, [](LabjackCalibrationInfo& c) -> double& { return c.unipolarOffset[0]; }},
    {0, 16, [](LabjackCalibrationInfo& c) -> double& { return c.unipolarSlope[1]; }},
    {0, 24, [](LabjackCalibrationInfo& c) -> double& { return c.unipolarOffset[1]; }},
    {0, 32, [](LabjackCalibrationInfo& c) -> double& { return c.unipolarSlope[2]; }},
    {0, 40, [](LabjackCalibrationInfo& c) -> double& { return c.unipolarOffset[2]; }},
    {0, 48, [](LabjackCalibrationInfo& c) -> double& { return c.unipolarSlope[3]; }},
    {0, 56, [](LabjackCalibrationInfo& c) -> double& { return c.unipolarOffset[3]; }},
    {1, 0, [](LabjackCalibrationInfo& c) -> double& { return c.bipolarSlope; }},
    {1, 8, [](LabjackCalibrationInfo& c) -> double& { return c.bipolarOffset; }},
    {2, 0, [](LabjackCalibrationInfo& c) -> double& { return c.DACSlope[0]; }},
    {2, 8, [](LabjackCalibrationInfo& c) -> double& { return c.DACOffset[0]; }},
    {2, 16, [](LabjackCalibrationInfo& c) -> double& { return c.DACSlope[1]; }},
    {2, 24, [](LabjackCalibrationInfo& c) -> double& { return c.DACOffset[1]; }},
    {2, 32, [](LabjackCalibrationInfo& c) -> double& { return c.tempSlope; }},
    {2, 48, [](LabjackCalibrationInfo& c) -> double& { return c.tempSlopeLow; }},
    {2, 64, [](LabjackCalibrationInfo& c) -> double& { return c.calTemp; }},
    {2, 72, [](LabjackCalibrationInfo& c) -> double& { return c.Vref; }},
    {2, 88, [](LabjackCalibrationInfo& c) -> double& { return c.VrefDiv2; }},
    {2, 96, [](LabjackCalibrationInfo& c) -> double& { return c.VsSlope; }},
    {3, 0, [](LabjackCalibrationInfo& c) -> double& { return c.hiResUnipolarSlope; }},
    {3, 8, [](LabjackCalibrationInfo& c) -> double& { return c.hiResUnipolarOffset; }},
    {4, 0, [](LabjackCalibrationInfo& c) -> double& { return c.hiResBipolarSlope; }},
    {4, 8, [](LabjackCalibrationInfo& c) -> double& { return c.hiResBipolarOffset; }},
};

// The scale for 32 fractional bits.
const double TwoToThe32 = 4294967296.0;

// The value is built byte by byte, so it does not depend on the host's byte order or alignment.
uint32_t littleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLittleEndian32(uint32_t value, uint8_t* p) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
}

}  // namespace

double FPuint8ArrayToFPDouble(const uint8_t* buffer, uint32_t startIndex) {
    const uint32_t fraction = littleEndian32(buffer + startIndex);
    const int32_t integer = static_cast<int32_t>(littleEndian32(buffer + startIndex + 4));
    // Example: bytes 00 00 00 80 FF FF FF FF give fraction 0x80000000 and integer -1, so -1 + 0.5
    // = -0.5; the integer part is the floor and the fraction is always added.
    return integer + fraction / TwoToThe32;
}

void FPDoubleToFPuint8Array(double value, uint8_t* buffer, uint32_t startIndex) {
    // Example: -0.5 scales to -2147483648, so the low word is 0x80000000 and the high word
    // 0xFFFFFFFF, the bytes decoded above.
    const int64_t scaled = std::llround(value * TwoToThe32);
    putLittleEndian32(static_cast<uint32_t>(scaled & 0xFFFFFFFF), buffer + startIndex);
    // The shift is done on the unsigned value, so the high word's bits are defined for negative
    // values too.
    putLittleEndian32(static_cast<uint32_t>(static_cast<uint64_t>(scaled) >> 32), buffer + startIndex + 4);
}

void decodeCalibrationBlock(LabjackCalibrationInfo& info, unsigned block, const uint8_t* data) {
    // The whole table is scanned for each block, so the order of its rows does not matter; prodID
    // is left as it is.
    for (const ConstantPlace& place : places)
        if (place.block == block) place.field(info) = FPuint8ArrayToFPDouble(data, place.offset);
}

void encodeCalibrationBlock(const LabjackCalibrationInfo& info, unsigned block, uint8_t* data) {
    // A copy is taken because the accessors need a non-const struct.
    LabjackCalibrationInfo copy = info;
    for (const ConstantPlace& place : places)
        if (place.block == block) FPDoubleToFPuint8Array(place.field(copy), data, place.offset);
}
