/*
 * Implements the Modbus RTU master frame layer over one ModbusMasterStatus record. The build
 * functions write an 8-byte request into the record's fixed buffer, append its CRC low byte first,
 * and store the answer length to expect. The caller then sends the request, points response at the
 * bytes it received and calls modbusParseResponse. That function checks length and CRC on both the
 * answer and the request still held in the record. It passes exceptions to modbusParseException
 * and 03/04 answers to modbusParseResponse0304, which unpacks big-endian words into
 * data.registers.
 */
#include "modbusmaster.h"

#include <cstring>

// Starts at 777, which equals no ModbusResult value, until a caller stores the result of a call
// here.
int mec = 777;

namespace {

// Every 03/04/06 request has the same layout: address, function, two 16-bit big-endian fields and
// a 2-byte CRC.
constexpr int RequestLength = 8;
constexpr int MaxReadCount = 125;
// Twice MaxReadCount, so the longest read answer is 250 + 5 = 255 bytes and still fits the uint8_t
// lengths of the record.
constexpr int MaxByteCount = 250;

// The frame needs room for two more bytes after lengthBeforeCrc; the CRC is stored low byte first,
// as crcMatches reads it back.
void putCrc(std::uint8_t* frame, int lengthBeforeCrc)
{
    const std::uint16_t crc = modbusCRC(frame, static_cast<std::uint16_t>(lengthBeforeCrc));
    frame[lengthBeforeCrc] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[lengthBeforeCrc + 1] = static_cast<std::uint8_t>(crc >> 8);
}

// The CRC over all bytes but the last two matches the last two (low byte first).
bool crcMatches(const std::uint8_t* frame, int length)
{
    const std::uint16_t stored =
        static_cast<std::uint16_t>(frame[length - 2] | (frame[length - 1] << 8));
    return modbusCRC(frame, static_cast<std::uint16_t>(length - 2)) == stored;
}

// Sets only responseError; request faults go to requestError instead.
int fail(ModbusMasterStatus* master, ModbusFrameFault fault)
{
    master->responseError = fault;
    return ModbusBadResponse;
}

} // namespace

int modbusMasterInit(ModbusMasterStatus* master)
{
    if (!master)
        return ModbusMissingArgument;
    std::memset(master->request.bytes, 0, sizeof master->request.bytes);
    master->request.length = 0;
    master->response.bytes = nullptr;
    master->response.length = 0;
    master->data.slaveAddress = 0;
    master->data.firstRegister = 0;
    master->data.count = 0;
    master->data.byteCount = 0;
    master->data.kind = ModbusNoData;
    master->data.function = 0;
    std::memset(master->data.registers, 0, sizeof master->data.registers);
    master->exception.slaveAddress = 0;
    master->exception.function = 0;
    master->exception.code = ModbusNoException;
    return ModbusOk;
}

int modbusMasterEnd(ModbusMasterStatus* master)
{
    // Every buffer is either fixed in the record or the caller's.
    return master ? ModbusOk : ModbusMissingArgument;
}

// A bad function or a broadcast address leaves the previous request and expected length in place.
// A bad count clears them, so request.length stays 0.
int modbusBuildRequest0304(ModbusMasterStatus* master, std::uint8_t function,
                           std::uint8_t slaveAddress, std::uint16_t firstRegister,
                           std::uint16_t count)
{
    if (!master)
        return ModbusMissingArgument;
    if (function != ModbusReadHoldingRegisters && function != ModbusReadInputRegisters) {
        master->requestError = ModbusFaultNotReadFunction;
        return ModbusRequestNotBuilt;
    }
    if (slaveAddress == 0) {
        master->requestError = ModbusFaultBroadcast;
        return ModbusRequestNotBuilt;
    }
    master->request.length = 0;
    master->expectedResponseLength = 0;
    if (count < 1 || count > MaxReadCount) {
        master->requestError = ModbusFaultRegisterCount;
        return ModbusRequestNotBuilt;
    }
    std::uint8_t* frame = master->request.bytes;
    frame[0] = slaveAddress;
    frame[1] = function;
    frame[2] = static_cast<std::uint8_t>(firstRegister >> 8);
    frame[3] = static_cast<std::uint8_t>(firstRegister & 0xFF);
    frame[4] = static_cast<std::uint8_t>(count >> 8);
    frame[5] = static_cast<std::uint8_t>(count & 0xFF);
    putCrc(frame, 6);
    master->request.length = RequestLength;
    // Address, function, byte count, two bytes per register and a 2-byte CRC: for example, count
    // 125 gives 255, the largest value the uint8_t can hold.
    master->expectedResponseLength = static_cast<std::uint8_t>(count * 2 + 5);
    master->requestError = ModbusFaultNone;
    return ModbusOk;
}

int modbusBuildRequest06(ModbusMasterStatus* master, std::uint8_t slaveAddress,
                         std::uint16_t registerNumber, std::uint16_t value)
{
    if (!master)
        return ModbusMissingArgument;
    std::uint8_t* frame = master->request.bytes;
    frame[0] = slaveAddress;
    frame[1] = ModbusWriteSingleRegister;
    frame[2] = static_cast<std::uint8_t>(registerNumber >> 8);
    frame[3] = static_cast<std::uint8_t>(registerNumber & 0xFF);
    frame[4] = static_cast<std::uint8_t>(value >> 8);
    frame[5] = static_cast<std::uint8_t>(value & 0xFF);
    putCrc(frame, 6);
    master->request.length = RequestLength;
    // A broadcast is never answered.
    master->expectedResponseLength = slaveAddress != 0 ? RequestLength : 0;
    master->requestError = ModbusFaultNone;
    return ModbusOk;
}

int modbusParseResponse(ModbusMasterStatus* master)
{
    if (!master)
        return ModbusMissingArgument;
    // Header fields of data and exception are reset before any check, so a failed parse never
    // shows the previous answer's slave, count or kind; data.registers is left as it was.
    master->exception.slaveAddress = 0;
    master->exception.function = 0;
    master->exception.code = ModbusNoException;
    master->data.firstRegister = 0;
    master->data.count = 0;
    master->data.byteCount = 0;
    master->data.kind = ModbusNoData;
    master->data.slaveAddress = 0;
    master->data.function = 0;

    const std::uint8_t* answer = master->response.bytes;
    const int answerLength = master->response.length;
    const int requestLength = master->request.length;
    // More than three bytes are needed before crcMatches reads the two trailing CRC bytes and the
    // function byte is inspected.
    if (answerLength <= 3 || !answer || requestLength <= 3)
        return fail(master, ModbusFaultLength);
    if (!crcMatches(answer, answerLength))
        return fail(master, ModbusFaultCrc);
    // The request is checked as well, because the decoder takes the slave, function, first
    // register and count from it.
    if (!crcMatches(master->request.bytes, requestLength))
        return fail(master, ModbusFaultCrc);

    master->responseError = ModbusFaultNone;
    const std::uint8_t function = answer[1];
    // An exception answer is address, function with bit 0x80 set, code and CRC: 5 bytes.
    if (function & 0x80) {
        if (answerLength != 5)
            return fail(master, ModbusFaultUnsupportedFunction);
        // An exception answers the request only if it names the request's slave and its
        // function with the exception bit set; any other is a wrong answer.
        if (answer[0] != master->request.bytes[0])
            return fail(master, ModbusFaultSlaveMismatch);
        if (function != (master->request.bytes[1] | 0x80))
            return fail(master, ModbusFaultFunctionMismatch);
        return modbusParseException(master, answer);
    }
    if (function == ModbusReadHoldingRegisters || function == ModbusReadInputRegisters)
        return modbusParseResponse0304(master, answer, master->request.bytes);
    return fail(master, ModbusFaultUnsupportedFunction);
}

int modbusParseResponse0304(ModbusMasterStatus* master, const std::uint8_t* answer,
                            const std::uint8_t* request)
{
    if (!master || !answer || !request)
        return ModbusMissingArgument;
    const int answerLength = master->response.length;
    // Called on its own, the answer may be too short to hold even its header.
    if (answerLength < 3)
        return fail(master, ModbusFaultLength);
    const std::uint8_t function = answer[1];
    if (function != ModbusReadHoldingRegisters && function != ModbusReadInputRegisters)
        return fail(master, ModbusFaultNotReadFunction);
    const int byteCount = answer[2];
    // For example, 125 registers give byteCount 250 and a 255-byte answer. The request must be a
    // full 8-byte read so bytes 2..5 can be trusted.
    if (answerLength != byteCount + 5 || master->request.length != RequestLength)
        return fail(master, ModbusFaultLength);
    if (answer[0] == 0)
        return fail(master, ModbusFaultBroadcast);
    if (answer[0] != request[0])
        return fail(master, ModbusFaultSlaveMismatch);
    if (function != request[1])
        return fail(master, ModbusFaultFunctionMismatch);
    if (byteCount < 1 || byteCount > MaxByteCount)
        return fail(master, ModbusFaultLength);
    // The register count and, further down, the first register come from the request, not the
    // answer.
    const int count = (request[4] << 8) | request[5];
    if (byteCount != 2 * count)
        return fail(master, ModbusFaultLength);

    // byteCount == 2 * count and length == byteCount + 5: every word lies inside the answer.
    for (int i = 0; i < count; ++i)
        master->data.registers[i] =
            static_cast<std::uint16_t>((answer[3 + 2 * i] << 8) | answer[4 + 2 * i]);
    master->data.function = function;
    master->data.slaveAddress = answer[0];
    master->data.kind =
        function == ModbusReadHoldingRegisters ? ModbusHoldingRegisters : ModbusInputRegisters;
    master->data.count = static_cast<std::uint16_t>(count);
    master->data.byteCount = static_cast<std::uint8_t>(byteCount);
    master->data.firstRegister = static_cast<std::uint16_t>((request[2] << 8) | request[3]);
    master->responseError = ModbusFaultNone;
    return ModbusOk;
}

int modbusParseException(ModbusMasterStatus* master, const std::uint8_t* answer)
{
    if (!master || !answer)
        return ModbusMissingArgument;
    master->exception.slaveAddress = answer[0];
    master->exception.function = answer[1];
    master->exception.code = static_cast<ModbusExceptionCode>(answer[2]);
    return ModbusExceptionAnswer;
}

// Reflected polynomial 0xA001 with initial value 0xFFFF. With length 0 the loop does not run and
// 0xFFFF is returned.
std::uint16_t modbusCRC(const std::uint8_t* bytes, std::uint16_t length)
{
    if (!bytes)
        return 0;
    std::uint16_t crc = 0xFFFF;
    for (std::uint16_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// Bit 10, for example, is bit 2 (10 % 8) of byte 1 (10 / 8). A bit index whose byte lies past
// maskBytes gives -1.
int modbusMaskRead(const std::uint8_t* mask, int maskBytes, int bit)
{
    if (!mask || bit < 0 || bit / 8 >= maskBytes)
        return -1;
    return (mask[bit / 8] >> (bit % 8)) & 1;
}

int modbusMaskWrite(std::uint8_t* mask, int maskBytes, int bit, int value)
{
    if (!mask || bit < 0 || bit / 8 >= maskBytes)
        return -1;
    // Only the addressed bit of the byte is changed; the other seven are kept.
    const std::uint8_t m = static_cast<std::uint8_t>(1u << (bit % 8));
    if (value)
        mask[bit / 8] |= m;
    else
        mask[bit / 8] &= static_cast<std::uint8_t>(~m);
    return 0;
}
