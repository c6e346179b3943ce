#pragma once

// TProtocolData and the ap... routines: the transfer session core.
//
// The transfer session core: the per-transfer record, starting and stopping a transfer on a
// port, notifications, counters, block checks. The record also holds the state of the file
// source that feeds the blocks; its routines are in FileSource.h.
//
// Threads and ownership of the record's fields
//  - The component's thread (the GUI thread in the program) creates and destroys the record
//    (taking StepLock first: the step that ended a transfer may still be leaving it),
//    changes settings while no transfer runs, and runs apStartProtocol, the preparation and
//    the first step. FileMask and FileName are written only there, so that thread may read them
//    at any time.
//  - Every step of a running transfer (xpTransmit, on the port's dispatcher thread, or the
//    cancel request on the component's thread) holds StepLock for the whole event. The fields
//    that only steps change are read and written under that lock.
//  - The fields the component reads for its properties at any moment without the lock are
//    std::atomic: InProgress, ProtocolStatus, ProtocolError, FileLength, InitialPosition,
//    BlockErrors, TotalErrors, AckedBytes, ElapsedTicks, BlockLength, BlockNumber,
//    CharsPerSecond, BlockCheckMethod, ProtocolType.
//  - Settings are handed from the component's thread to the dispatcher thread by the
//    registration of the step handler with the port, which orders them before every later
//    event.
//
// Error rules
//  - The engine reports failures as negative result codes (codes/ResultCodes.h) through the
//    error notification and the finish, never by exceptions. The only exception that leaves
//    the engine is the port's own trigger error (ENoMoreTriggers) out of apStartProtocol.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "comms/PortInterface.h"
#include "platform/Clock.h"

namespace transfer {

class TProtocolWindow;
struct TProtocolData;

enum TProtocolType : std::uint8_t {
    ptNoProtocol,
    ptXmodem,
    ptXmodemCRC,
    ptXmodem1K,
    ptXmodem1KG,
    ptYmodem,
    ptYmodemG,
    ptZmodem,
    ptKermit,
    ptAscii,
};

enum TBlockCheckMethod : std::uint8_t { bcmNone, bcmChecksum, bcmChecksum2, bcmCrc16, bcmCrc32, bcmCrcK };

// States of the XModem transmitter, numbered 0 to 12.
enum TTxState : std::uint8_t {
    txInitial,
    txHandshake,
    txGetBlock,
    txWaitFreeSpace,
    txSendBlock,
    txDraining,
    txReplyPending,
    txEndDrain,
    txFirstEndOfTransmit,
    txRestEndOfTransmit,
    txEotReply,
    txFinished,
    txDone,
};

// Option bits. The bits of kFixedOptions belong to other protocols and are never changed by
// apOptionsOn/apOptionsOff.
inline constexpr std::uint32_t apAbortNoCarrier = 0x08;
inline constexpr std::uint32_t kFixedOptions = 0x10 | 0x20 | 0x40;

// Status notification options.
inline constexpr std::uint16_t apFirstStatus = 1;
inline constexpr std::uint16_t apLastStatus = 2;

// Log codes.
inline constexpr std::uint16_t lfTransmitStart = 4;
inline constexpr std::uint16_t lfTransmitOk = 5;
inline constexpr std::uint16_t lfTransmitFail = 6;

// The component's cancel request, delivered to the step handler like a port event.
inline constexpr std::uint32_t apwProtocolCancel = 0x7E14;

// The data slot of the port that holds the record while a transfer runs.
inline constexpr int kProtocolDataSlot = 1;

inline constexpr std::uint8_t BlockFillChar = 0x1A;
inline constexpr std::size_t kReadWindowSize = 8192;
inline constexpr std::size_t kMaxPathChars = 255;
inline constexpr std::uint32_t kMaxBlockLength = 1024;
// A whole block on the wire: header, number, complement, data, two check bytes.
inline constexpr std::size_t kBlockDataOffset = 3;
inline constexpr std::size_t kBlockFrameSize = kBlockDataOffset + kMaxBlockLength + 2;

using TProtocolHandler = comms::TProcTriggerHandler;
using TPrepareProc = void (*)(TProtocolData& P);
using TStatusHook = void (*)(TProtocolData& P, std::uint16_t options);
using TLogHook = void (*)(TProtocolData& P, std::uint16_t code);
using TNextFileHook = bool (*)(TProtocolData& P, std::string& name);
using TOpenSourceHook = void (*)(TProtocolData& P);
// Fills `buffer` with the next block; `size` comes in as the block length and goes out as the
// data bytes in it. Returns true when the file ends in this block.
using TReadBlockHook = bool (*)(TProtocolData& P, std::uint8_t* buffer, std::uint32_t& size);
using TCloseSourceHook = void (*)(TProtocolData& P);

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The state of a wildcard search: the matching names of one folder, in name order.
struct TSearchState {
    std::string Folder;              // folder part of the mask as it is to prefix each name
    std::vector<std::string> Names;  // matching entries
    std::size_t Next = 0;            // index of the next name to hand out
};

struct TProtocolData {
    TProtocolData() = default;
    TProtocolData(const TProtocolData&) = delete;
    TProtocolData& operator=(const TProtocolData&) = delete;

    // --- link to the port and the component ----------------------------------------------
    comms::TApdCustomComPort* ComPort = nullptr;
    TProtocolWindow* ProtocolWindow = nullptr;  // null: notifications are dropped
    std::uint16_t WaitTimer = 0;
    std::uint16_t StatusTimer = 0;
    std::uint16_t RoomTrigger = 0;
    std::uint16_t DrainTrigger = 0;
    std::uint16_t CarrierTrigger = 0;
    TProtocolHandler StepHandler = nullptr;
    std::mutex StepLock;
    const platform::Clock* Clock = &platform::SteadyClock::Instance();

    // --- settings --------------------------------------------------------------------------
    std::atomic<std::uint32_t> ProtocolType{ptNoProtocol};
    std::atomic<std::uint32_t> BlockCheckMethod{bcmNone};
    std::uint32_t HandshakeRetry = 10;
    std::uint32_t HandshakeWait = 182;
    std::atomic<std::uint32_t> BlockLength{128};
    std::uint32_t Options = 0;
    std::uint32_t TransmitTimeout = 1092;
    std::uint32_t FinishWait = 0;
    std::uint32_t Overhead = 0;
    std::uint32_t TurnDelay = 0;  // ms
    std::uint32_t StatusInterval = 10;
    std::atomic<std::uint32_t> CharsPerSecond{0};
    // Set by a caller that has itself read the port's input up to the moment the receiver was
    // told to start (apHandOverInput); the next start then keeps what waits in the port instead
    // of discarding it as stale. Component's thread; cleared by that start.
    bool InputHandedOver = false;
    // Kept for the component's property. Names are not changed before opening: on a file
    // system that tells case apart, the file opened must be the one the search found.
    bool UpcaseFileNames = true;

    // --- progress and outcome --------------------------------------------------------------
    std::atomic<std::uint32_t> ProtocolStatus{0};
    std::atomic<std::int32_t> ProtocolError{0};
    std::atomic<std::uint32_t> BlockNumber{0};
    std::atomic<std::uint32_t> BlockErrors{0};
    std::atomic<std::uint32_t> TotalErrors{0};
    std::atomic<std::uint32_t> FileLength{0};
    std::uint32_t FileDate = 0;  // packed DOS date and time, UTC
    std::atomic<std::uint32_t> InitialPosition{0};
    std::atomic<std::uint32_t> AckedBytes{0};
    std::uint64_t TransferClock = 0;  // Clock's ms when the handshake was accepted
    bool ClockRunning = false;
    std::atomic<std::uint32_t> ElapsedTicks{0};
    std::atomic<std::uint32_t> InProgress{0};
    bool StatusDue = false;

    // --- hooks -----------------------------------------------------------------------------
    TStatusHook StatusHook = nullptr;
    TLogHook LogHook = nullptr;
    TNextFileHook NextFileHook = nullptr;
    TOpenSourceHook OpenSourceHook = nullptr;
    TReadBlockHook ReadBlockHook = nullptr;
    TCloseSourceHook CloseSourceHook = nullptr;

    // --- XModem transmitter ----------------------------------------------------------------
    bool CRCMode = false;
    bool OneKMode = false;
    bool GMode = false;
    std::uint32_t BlockErrorLimit = 0;
    std::uint32_t XYmodemBlockWait = 0;
    std::uint8_t HeaderByte = 0;
    std::uint32_t EotNaks = 0;
    std::uint32_t HandshakeCount = 0;
    TTxState TxState = txInitial;
    std::uint32_t ReadSize = 0;
    bool LastBlockRead = false;
    // Copies of the current block handed to the port, and the receiver's replies taken for
    // them; once a block that went more than once is acknowledged, the transmitter settles:
    // it drops what the receiver still says about it (the replies still due to its copies
    // first) until the line is quiet. They keep a late acknowledgement of a duplicate from
    // moving the transmitter on (the reply rule in XmodemTransmitter.cpp).
    std::uint32_t CopiesSent = 0;
    std::uint32_t RepliesTaken = 0;
    std::uint32_t StaleRepliesDue = 0;
    bool Settling = false;
    // The block as it goes on the wire (kBlockFrameSize bytes); its data part, at
    // kBlockDataOffset, is what the file source fills. Created in txInitial, released in
    // txFinished.
    std::unique_ptr<std::uint8_t[]> BlockBuffer;

    // --- file source -----------------------------------------------------------------------
    std::string FileMask = "*.*";  // at most kMaxPathChars
    std::string FileName;          // at most kMaxPathChars
    TSearchState SearchState;
    bool SearchOpen = false;
    bool SearchFresh = false;
    // Bytes the caller read (and checked) before the transfer, sent in place of the file at
    // HeldPath (apHoldSourceBytes). Component's thread, while no transfer runs; unchanged during
    // one, as SourceFile may read them.
    std::string HeldPath;
    std::shared_ptr<const std::vector<std::uint8_t>> HeldBytes;
    std::unique_ptr<std::FILE, TFileCloser> SourceFile;
    bool SourceOpen = false;
    std::unique_ptr<std::uint8_t[]> ReadWindow;  // kReadWindowSize bytes while the file is open
    std::uint32_t WindowStart = 0;
    std::uint32_t WindowEnd = 0;
    std::uint32_t ReadPosition = 0;
    std::uint32_t LastReadPosition = 0;
    bool EndInWindow = false;
    std::uint32_t DataEnd = 0;
};

// --- record and settings (component's thread) -----------------------------------------------
int apInitProtocolData(std::unique_ptr<TProtocolData>& P, comms::TApdCustomComPort* port, std::uint32_t options);
void apDoneProtocol(std::unique_ptr<TProtocolData>& P);
void apResetReadWriteHooks(TProtocolData& P);
void apSetProtocolWindow(TProtocolData& P, TProtocolWindow* window);
void apSetProtocolPort(TProtocolData& P, comms::TApdCustomComPort* port);
// The caller has read the port's input itself up to the hand-over (up to and including the
// reply that announced the receiver), so whatever still waits in the port came after it: the
// next start keeps those bytes, such as the receiver's first start character, instead of
// discarding them as stale. Without it a start discards the waiting input. Next start only.
void apHandOverInput(TProtocolData& P);
// Longer masks are cut to kMaxPathChars characters.
void apSetFileMask(TProtocolData& P, std::string_view mask);
// 0 leaves the value as it is.
void apSetHandshakeWait(TProtocolData& P, std::uint32_t wait, std::uint32_t retry);
void apSetEfficiencyParms(TProtocolData& P, std::uint32_t overhead, std::uint32_t turnDelay);
void apSetStatusInterval(TProtocolData& P, std::uint32_t ticks);
void apSetActualBPS(TProtocolData& P, std::int32_t bitsPerSecond);
void apOptionsOn(TProtocolData& P, std::uint32_t bits);
void apOptionsOff(TProtocolData& P, std::uint32_t bits);
bool apOptionsAreOn(const TProtocolData& P, std::uint32_t bits);

// --- transfer control -------------------------------------------------------------------------
// Component's thread. Runs the preparation and the first step on the calling thread, then
// hands the transfer to the port's events. Every outcome arrives as the finish notification,
// except a trigger the port cannot supply: its exception propagates and nothing is posted.
void apStartProtocol(TProtocolData& P, TProtocolType type, TPrepareProc prepare, TProtocolHandler handler);
// Releases triggers, handler, search and source file. Port errors (a port closed meanwhile) are
// ignored.
void apStopProtocol(TProtocolData& P);
void apSignalFinish(TProtocolData& P);
void apProtocolError(TProtocolData& P, std::int32_t code);
void apResetStatus(TProtocolData& P);
void apShowFirstStatus(TProtocolData& P);
void apShowLastStatus(TProtocolData& P);

// --- notifications (dropped without a receiver) ---------------------------------------------
void apMsgStatus(TProtocolData& P, std::uint16_t options);
void apMsgLog(TProtocolData& P, std::uint16_t code);
// Without a receiver the name comes from apNextFileMask.
bool apMsgNextFile(TProtocolData& P, std::string& name);

// --- counters and checks ----------------------------------------------------------------------
std::uint32_t apGetBytesTransferred(const TProtocolData& P);
std::uint32_t apGetBytesRemaining(const TProtocolData& P);
std::int32_t apEstimateTransferSecs(const TProtocolData& P, std::int32_t size);
std::uint16_t apUpdateChecksum(std::uint8_t byte, std::uint16_t sum);
// One step of the table-driven CRC-16 (polynomial 0x1021, most significant bit first). Feeding
// a message and then two zero bytes gives its CRC-16/XMODEM.
std::uint16_t apUpdateCrc(std::uint8_t byte, std::uint16_t crc);
// The status text for the codes 4700 to 4723 and 4730, empty text for every other code.
std::string apStatusMsg(std::uint32_t status);

}  // namespace transfer
