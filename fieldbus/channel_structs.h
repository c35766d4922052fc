#pragma once

// Values of the data-collection modules as handed from the device-data worker to the main
// window, and the frame functions of the modules' protocol (framing: devicedataframe.h).

#include "fieldbus/devicedataframe.h"

#include <QMetaType>

#include <cstdint>

struct MKPValues
{
    double voltage = 0.0;     // V
    double temperature = 0.0; // °C
};

// Decoded values of one MSD.
struct MSDGuiData
{
    bool hasData = false; // false: the module delivered nothing; its eight batteries go off
    uint32_t msd = 0;     // 0..15; a record with another number is ignored
    MKPValues values[DeviceDataFrame::CellsPerModule];
};

// One record per MSD; each carries its own number, so their order does not matter.
struct DevicesGuiData
{
    MSDGuiData msds[DeviceDataFrame::ModuleCount];
};
Q_DECLARE_METATYPE(DevicesGuiData)

// Writes the three-byte request for one MSD into `out`.
void parseOutData(unsigned char msd, void* out);
// Decodes the eight MKP values of an answer into out->values; hasData and msd stay untouched.
void parseInData(DeviceData* in, MSDGuiData* out);
