// libFuzzer target for the answer parser: whatever bytes and lengths arrive, the parser must
// stay inside the answer it is handed and inside the record.
//
// Input layout: byte 0 selects how the stored request is made, bytes 1..6 are its parameters,
// the rest is the answer. The answer is copied into a heap block of exactly its declared length
// so that AddressSanitizer sees any read past it.

#include "fieldbus/modbusmaster.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7)
        return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t* p = data + 1;
    const std::uint8_t* answerBytes = data + 7;
    std::size_t answerSize = size - 7;

    auto master = std::make_unique<ModbusMasterStatus>();
    modbusMasterInit(master.get());
    const std::uint16_t first = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
    const std::uint16_t count = static_cast<std::uint16_t>((p[4] << 8) | p[5]);
    switch (mode & 3) {
    case 0: // a read as the polling cycle builds it; keep most counts valid
        modbusBuildRequest0304(master.get(), (p[0] & 1) ? 3 : 4, p[1], first,
                               static_cast<std::uint16_t>(count % 130));
        break;
    case 1:
        modbusBuildRequest0304(master.get(), p[0], p[1], first, count);
        break;
    case 2:
        modbusBuildRequest06(master.get(), p[1], first, count);
        break;
    default: // any stored request of any declared length, its CRC made valid or not
        std::memcpy(master->request.bytes, p, 6);
        master->request.length = p[0];
        if ((mode & 4) && master->request.length >= 2) {
            const int n = master->request.length - 2;
            const std::uint16_t crc = modbusCRC(master->request.bytes, std::uint16_t(n));
            master->request.bytes[n] = std::uint8_t(crc & 0xFF);
            master->request.bytes[n + 1] = std::uint8_t(crc >> 8);
        }
        break;
    }

    // Declared length: the real one, or a smaller one chosen by the input.
    if (answerSize > 255)
        answerSize = 255;
    std::size_t declared = answerSize;
    if ((mode & 8) && answerSize > 0)
        declared = p[5] % (answerSize + 1);

    // Half of the inputs get a valid CRC so the checks behind it are reached.
    std::vector<std::uint8_t> answer(answerBytes, answerBytes + answerSize);
    if ((mode & 16) && declared >= 2) {
        const std::uint16_t crc = modbusCRC(answer.data(), std::uint16_t(declared - 2));
        answer[declared - 2] = std::uint8_t(crc & 0xFF);
        answer[declared - 1] = std::uint8_t(crc >> 8);
    }
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[declared ? declared : 1]);
    if (declared)
        std::memcpy(exact.get(), answer.data(), declared);

    master->response.bytes = declared ? exact.get() : nullptr;
    master->response.length = std::uint8_t(declared);
    const int result = modbusParseResponse(master.get());
    if (result != ModbusOk && result != ModbusExceptionAnswer && result != ModbusBadResponse)
        __builtin_trap();
    if (result == ModbusOk && master->data.count * 2 + 5 != declared)
        __builtin_trap();

    // The 03/04 decoder on its own, handed the same answer.
    if (declared)
        modbusParseResponse0304(master.get(), exact.get(), master->request.bytes);

    const int bit = (p[2] << 8 | p[3]) - 1024;
    std::uint8_t mask[4] = {};
    modbusMaskWrite(mask, p[4] % 5, bit, 1);
    modbusMaskRead(mask, p[4] % 5, bit);
    return 0;
}
