#pragma once

// ProgressLine, TProgressSteps: what the headless console says about a running upload.
//
// File, percentage, bytes, rate and time left. The time left comes from the throughput this
// upload has reached so far, not from the progress window's estimate: that one assumes a long
// turnaround per block and reads several times the real time on a slow line.

#include <cstdint>
#include <string>

#include "transfer/ProgressTexts.h"

namespace cli {

// "dwl.dwl 50% 10240/20480 bytes 1024 CPS 0:10 left"; before anything has moved, "time left
// unknown" in place of the time.
std::string ProgressLine(const transfer::TStatusFigures& figures);
// The bytes of the file the receiver has acknowledged (the padded last block counts as the rest).
std::int64_t ProgressBytesDone(const transfer::TStatusFigures& figures);
// Bytes per second since the upload began; 0 until something has moved.
std::int64_t ProgressRate(const transfer::TStatusFigures& figures);

// Without a terminal, which statuses of one upload become lines: one for each tenth reached, and
// one more when every byte is acknowledged. The percentage reaches 100 a little before that, and
// the complete figures must not be lost.
class TProgressSteps {
public:
    // A new upload begins.
    void Restart() { last_ = -1; }
    bool Due(const transfer::TStatusFigures& figures);

private:
    int last_ = -1;  // the last step shown: a tenth, or kComplete
};

}  // namespace cli
