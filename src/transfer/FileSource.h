#pragma once

// apNextFileMask, aapPrepareReading, aapReadProtocolBlock, aapFinishReading: the file source.
//
// The file source of a transfer: finds the files FileMask names, one after the other, and
// reads the one being sent block by block. The record's fields it keeps (SearchState,
// SourceFile, ReadWindow) are declared with the record in TransferCore.h.

#include <cstdint>
#include <string>

#include "transfer/TransferCore.h"

namespace transfer {

// The full path of the next file matching FileMask; false and an empty name when there is
// none (the reason is reported through apProtocolError).
bool apNextFileMask(TProtocolData& P, std::string& name);
void aapPrepareReading(TProtocolData& P);
bool aapReadProtocolBlock(TProtocolData& P, std::uint8_t* buffer, std::uint32_t& size);
void aapFinishReading(TProtocolData& P);

}  // namespace transfer
