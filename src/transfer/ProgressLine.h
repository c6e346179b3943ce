#pragma once

// ProgressLine, TProgressSteps: one running upload in one line, as the console and the session
// window's hint line say it.
//
// File, percentage, bytes, rate and time left. The time left comes from the throughput this
// upload has reached so far, not from the progress window's estimate: that one assumes a long
// turnaround per block and reads several times the real time on a slow line.

#include <cstdint>
#include <string>

#include "transfer/ProgressTexts.h"

namespace transfer {

// "dwl.dwl 50% 10240/20480 bytes 1024 CPS 0:10 left"; before anything has moved, "time left
// unknown" in place of the time.
std::string ProgressLine(const TStatusFigures& figures);
// The bytes of the file the receiver has acknowledged (the padded last block counts as the rest).
std::int64_t ProgressBytesDone(const TStatusFigures& figures);
// Bytes per second since the upload began; 0 until something has moved.
std::int64_t ProgressRate(const TStatusFigures& figures);

// For a console without a terminal, which statuses of one upload become lines: one for each tenth reached, and
// one more when every byte is acknowledged. The percentage reaches 100 a little before that, and
// the complete figures must not be lost.
class TProgressSteps {
public:
    // A new upload begins.
    void Restart() { last_ = -1; }
    bool Due(const TStatusFigures& figures);

private:
    int last_ = -1;  // the last step shown: a tenth, or kComplete
};

}  // namespace transfer
