#pragma once

// apNextFileMask, aapPrepareReading, aapReadProtocolBlock, aapFinishReading, apHoldSourceBytes:
// the file source.
//
// The file source of a transfer: finds the files FileMask names, one after the other, and
// reads the one being sent block by block. The record's fields it keeps (SearchState,
// SourceFile, ReadWindow, HeldBytes) are declared with the record in TransferCore.h.
//
// Held bytes: a caller that has read and checked a file before the transfer hands its bytes
// over with the file's path. A mask that is exactly that path finds it, and the transfer sends
// those bytes through the same read window, whatever has become of the file on disk since: the
// bytes sent are the bytes checked, and reading them cannot fail part way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transfer/TransferCore.h"

namespace transfer {

// The full path of the next file matching FileMask; false and an empty name when there is
// none (the reason is reported through apProtocolError).
bool apNextFileMask(TProtocolData& P, std::string& name);
void aapPrepareReading(TProtocolData& P);
bool aapReadProtocolBlock(TProtocolData& P, std::uint8_t* buffer, std::uint32_t& size);
void aapFinishReading(TProtocolData& P);
// From the next transfer on, `path` stands for `bytes` (null: no bytes are held). Component's
// thread, while no transfer runs.
void apHoldSourceBytes(TProtocolData& P, std::string path, std::shared_ptr<const std::vector<std::uint8_t>> bytes);

}  // namespace transfer
