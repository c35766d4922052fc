#pragma once

// Framing of the device-data exchange with the data-collection modules (MSD 0..15) on the
// serial line. Plain C++ without Qt: the device simulator builds its answers from this header.
//
//   request (3 bytes):  [msd * 4 + 3] [0x81] [sum of the two bytes, modulo 256]
//   answer (31 bytes):  the 30 bytes of DeviceData, then one checksum byte: the sum, modulo 256,
//                       of those 30 bytes (checkCS over all 31 bytes holds)
//
// Byte 0 of the answer echoes the first request byte, so an answer from the wrong module is not
// taken for the one asked. Bytes 26..28 are reserved and sent as 0. An answer that does not come
// complete within its wire time plus AnswerMarginMs, or fails the checksum or the echo, counts
// as silence of that module.

#include <cstddef>
#include <cstdint>

// Raw answer of one MSD, byte offsets as on the wire.
struct DeviceData
{
    // 0: echo of the request's address byte.
    // 1 + 3k, 2 + 3k, 3 + 3k for MKP k = 0..7: voltage high byte, voltage low byte,
    //   temperature magnitude in units of 0.5 °C.
    // 25: temperature sign bits (bit k set: MKP k below zero).
    // 26..28: reserved.
    // 29: voltage scale code (DeviceDataFrame::voltageDivisor).
    unsigned char bytes[30];
};
static_assert(sizeof(DeviceData) == 30, "DeviceData is the 30 raw bytes of an answer");

namespace DeviceDataFrame {

constexpr int ModuleCount = 16;   // MSD 0..15
constexpr int CellsPerModule = 8; // MKP 0..7
constexpr int RequestLength = 3;
constexpr unsigned char RequestCommand = 0x81;
constexpr int AnswerLength = static_cast<int>(sizeof(DeviceData)) + 1;
constexpr int SignByte = 25;
constexpr int ScaleByte = 29;
// Turn-around allowance of a module on top of the bytes' time on the wire.
constexpr int AnswerMarginMs = 150;

constexpr unsigned char addressByte(unsigned msd)
{
    return static_cast<unsigned char>(msd * 4u + 3u);
}

// Module number from a request's first byte; -1 when its two low bits are not 11.
constexpr int moduleOf(unsigned char address)
{
    return (address & 3u) == 3u ? static_cast<int>(address >> 2) : -1;
}

// Sum modulo 256 of the first `count` bytes.
inline unsigned char sum8(const unsigned char* bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<unsigned char>(sum);
}

// Divisor that turns the 16-bit voltage word into volts, by scale code; 1 for unknown codes.
inline double voltageDivisor(unsigned char scaleCode)
{
    switch (scaleCode) {
    case 0:
        return 200.0;
    case 6:
        return 350.0;
    case 12:
        return 840.0;
    case 15:
        return static_cast<double>(48.2016487f);
    default:
        return 1.0;
    }
}

// Time the request and its answer spend on the line, rounded up to whole milliseconds.
inline int wireTimeMs(int baudRate, int bitsPerCharacter)
{
    if (baudRate <= 0)
        return 0;
    const long bits = static_cast<long>(RequestLength + AnswerLength) * bitsPerCharacter;
    return static_cast<int>((bits * 1000 + baudRate - 1) / baudRate);
}

} // namespace DeviceDataFrame
