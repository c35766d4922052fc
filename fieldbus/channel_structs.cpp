#include "channel_structs.h"

// Builds the three-byte request for one module and decodes a 30-byte answer into volts and °C,
// using the offsets and scale codes of devicedataframe.h.
void parseOutData(unsigned char msd, void* out)
{
    auto* frame = static_cast<unsigned char*>(out);
    frame[0] = DeviceDataFrame::addressByte(msd);
    frame[1] = DeviceDataFrame::RequestCommand;
    // The checksum covers bytes 0 and 1: for module 2, 11 + 0x81 = 140.
    frame[2] = DeviceDataFrame::sum8(frame, 2);
}

void parseInData(DeviceData* in, MSDGuiData* out)
{
    const unsigned char* b = in->bytes;
    const double divisor = DeviceDataFrame::voltageDivisor(b[DeviceDataFrame::ScaleByte]);
    const unsigned char signs = b[DeviceDataFrame::SignByte];
    for (int k = 0; k < DeviceDataFrame::CellsPerModule; ++k) {
        const unsigned char* cell = b + 1 + 3 * k;
        // Big-endian word over the scale divisor: bytes 0x05 0xDC are 1500, and scale code 0 gives
        // 7.5 V.
        out->values[k].voltage = (cell[0] * 256 + cell[1]) / divisor;
        const double magnitude = cell[2] * 0.5;
        // Bit k of the sign byte negates cell k; a magnitude byte of 7 is 3.5 °C.
        out->values[k].temperature = (signs >> k) & 1 ? -magnitude : magnitude;
    }
}
