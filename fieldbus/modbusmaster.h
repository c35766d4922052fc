#pragma once

// Modbus RTU master frame layer: builds read (03/04) and write (06) requests and checks and
// decodes the answers. No I/O of its own: the caller sends request.bytes, collects the answer
// into its own buffer, points response at it and parses. Plain C++ on purpose, so it can be
// compiled alone (fuzzer, benchmarks).

#include <cstdint>

// Result of every operation.
enum ModbusResult : int
{
    ModbusOk = 0,
    ModbusExceptionAnswer =
        1, // the slave answered with an exception; see ModbusMasterStatus::exception
    ModbusMissingArgument = 4, // a required pointer is missing
    ModbusBadResponse = 5,     // the answer failed a check; see responseError
    ModbusRequestNotBuilt = 6, // see requestError
};

// What was wrong with an answer or a request.
enum ModbusFrameFault : std::uint8_t
{
    ModbusFaultNone = 0,
    ModbusFaultCrc = 1,
    ModbusFaultLength = 2,
    ModbusFaultRegisterCount = 3,
    ModbusFaultUnsupportedFunction = 9,
    ModbusFaultNotReadFunction = 10,
    ModbusFaultFunctionMismatch = 12,
    ModbusFaultSlaveMismatch = 13,
    ModbusFaultBroadcast = 18,
};

// Kind of the decoded data; the bit-packed kinds are read with modbusMaskRead.
enum ModbusDataKind : std::uint8_t
{
    ModbusNoData = 0,
    ModbusHoldingRegisters = 1,
    ModbusInputRegisters = 2,
    ModbusCoils = 4,
    ModbusDiscreteInputs = 8,
};

// Exception code of an exception answer, as received (any byte may arrive).
enum ModbusExceptionCode : std::uint8_t
{
    ModbusNoException = 0,
    ModbusIllegalFunction = 1,
    ModbusIllegalDataAddress = 2,
    ModbusIllegalDataValue = 3,
    ModbusSlaveDeviceFailure = 4,
    ModbusAcknowledge = 5,
    ModbusSlaveDeviceBusy = 6,
    ModbusMemoryParityError = 8,
    ModbusGatewayPathUnavailable = 10,
    ModbusGatewayTargetFailed = 11,
};

enum : std::uint8_t
{
    ModbusReadHoldingRegisters = 3,
    ModbusReadInputRegisters = 4,
    ModbusWriteSingleRegister = 6,
};

struct ModbusMasterStatus
{
    std::uint8_t expectedResponseLength = 0; // 0: no answer expected
    struct
    {
        std::uint8_t bytes[1024] = {};
        std::uint8_t length = 0;
    } request;
    struct
    {
        const std::uint8_t* bytes = nullptr; // the caller's receive buffer, not owned
        std::uint8_t length = 0;             // bytes of it declared valid
    } response;
    struct
    {
        std::uint8_t slaveAddress = 0;
        std::uint16_t firstRegister = 0;
        std::uint16_t count = 0;
        std::uint8_t byteCount = 0;
        ModbusDataKind kind = ModbusNoData;
        std::uint8_t function = 0;
        std::uint16_t registers[512] = {}; // index 0 = firstRegister
    } data;
    struct
    {
        std::uint8_t slaveAddress = 0;
        std::uint8_t function = 0; // as received, high bit set
        ModbusExceptionCode code = ModbusNoException;
    } exception;
    ModbusFrameFault responseError = ModbusFaultNone;
    ModbusFrameFault requestError = ModbusFaultNone;
};

// Result of the last frame-layer call, kept by the caller (also declared in app/globals.h).
extern int mec;

int modbusMasterInit(ModbusMasterStatus* master);
int modbusMasterEnd(ModbusMasterStatus* master);

int modbusBuildRequest0304(ModbusMasterStatus* master, std::uint8_t function,
                           std::uint8_t slaveAddress, std::uint16_t firstRegister,
                           std::uint16_t count);
int modbusBuildRequest06(ModbusMasterStatus* master, std::uint8_t slaveAddress,
                         std::uint16_t registerNumber, std::uint16_t value);

// Checks response.bytes / response.length against the request still held in the record.
int modbusParseResponse(ModbusMasterStatus* master);
// Decoder of 03/04 answers; answer holds response.length bytes, request holds request.length.
int modbusParseResponse0304(ModbusMasterStatus* master, const std::uint8_t* answer,
                            const std::uint8_t* request);
// Takes bytes 0..2 of a 5-byte exception answer.
int modbusParseException(ModbusMasterStatus* master, const std::uint8_t* answer);

// CRC-16/MODBUS; 0 for a missing buffer, 0xFFFF for zero bytes.
std::uint16_t modbusCRC(const std::uint8_t* bytes, std::uint16_t length);

// Bit `bit` (bit 0 = LSB of byte 0) of a mask of maskBytes bytes: 0 or 1, -1 when out of range.
int modbusMaskRead(const std::uint8_t* mask, int maskBytes, int bit);
// Sets (value non-zero) or clears that bit: 0, or -1 when out of range.
int modbusMaskWrite(std::uint8_t* mask, int maskBytes, int bit, int value);
