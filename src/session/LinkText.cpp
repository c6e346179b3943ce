/*
 * Builds the connection text from stored settings; each parity or flow word brings its own leading
 * comma, so an unknown code drops out without leaving a stray one.
 */
#include "session/LinkText.h"

#include <array>

namespace session {

std::string_view ParityWord(int parityCode) {
    static constexpr std::array<std::string_view, 5> kWords = {",None", ",Odd", ",Even", ",Mark", ",Space"};
    // The size is cast to int to keep the comparison signed; negative codes are turned away before
    // the index cast.
    if (parityCode < 0 || parityCode >= static_cast<int>(kWords.size())) return {};
    return kWords[static_cast<std::size_t>(parityCode)];
}

std::string_view FlowWord(int flowCode) {
    switch (flowCode) {
        case kFlowXonXoff:
            return ",XON/XOFF";
        case kFlowRtsCts:
            return ",RTS/CTS";
        case kFlowRs485:
            return ",RS485-RTS";
        // kFlowNone ends here too, so a link without flow control stops at parity:
        // "COM3,19200,8,1,None".
        default:
            return {};
    }
}

std::string LinkTextOf(int comNumber, int baud, int dataBits, std::string_view rawStopBits, int parityCode,
                       int flowCode) {
    std::string text =
        "COM" + std::to_string(comNumber) + ',' + std::to_string(baud) + ',' + std::to_string(dataBits) + ',';
    text += rawStopBits;
    text += ParityWord(parityCode);
    text += FlowWord(flowCode);
    return text;
}

}  // namespace session
