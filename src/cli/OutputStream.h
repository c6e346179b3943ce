#pragma once

// TOutputStream: a standard stream of the headless mode that may go away under it.
//
// The reader of a pipe may end (`... | tee log`, then Ctrl-C), a terminal may hang up. The
// upgrade never stops for that: the first write that fails ends this stream's output for the
// rest of the run, and every later one is dropped. The upgrade record keeps everything, and the
// exit status does not change. A full stream of a program that set it non-blocking only loses
// what did not fit.
//
// Thread rules: the thread of the event loop only.

#include <cstdio>
#include <string>

namespace cli {

class TOutputStream {
public:
    explicit TOutputStream(std::FILE* file) : file_(file) {}

    void Write(const std::string& text);

private:
    std::FILE* file_;
    bool failed_ = false;
};

}  // namespace cli
