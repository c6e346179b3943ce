// Sends one file with this program's XModem-1K transmitter over a COM port, the way the
// transfer component runs it, and exits 0 when the receiver acknowledged all of it. The
// throughput benchmark runs it as a child so that its CPU time can be measured on its own.
// Usage: xmodem-send <ports folder> <COM number> <file> [status interval in ticks]
// (the interval, 10 by default, only for measuring what the status pacing costs)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "RealPortUpload.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: xmodem-send <ports folder> <COM number> <file> [status interval]\n");
        return 2;
    }
    try {
        bench::RealPortUpload upload(argv[1], std::atoi(argv[2]), argv[3]);
        if (!upload.port.Open()) {
            std::fprintf(stderr, "xmodem-send: COM%s did not open\n", argv[2]);
            return 1;
        }
        if (argc == 5) transfer::apSetStatusInterval(*upload.P, static_cast<std::uint32_t>(std::atoi(argv[4])));
        upload.Start();
        const auto code = upload.WaitForFinish(std::chrono::hours(1));
        if (!code || *code != 0) {
            std::fprintf(stderr, "xmodem-send: transfer failed (%d)\n", code ? *code : -1);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "xmodem-send: %s\n", error.what());
        return 1;
    }
    return 0;
}
