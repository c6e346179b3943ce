#pragma once

// LinkTextOf, ParityWord, FlowWord: the link text, the connection text of the status line.
//
// The link text describes a session's connection in its status line and record, e.g.
// "COM3,19200,8,1,None,RTS/CTS".

#include <string>
#include <string_view>

namespace session {

// Settings codes as stored in the settings list.
inline constexpr int kFlowNone = 0;
inline constexpr int kFlowXonXoff = 1;
inline constexpr int kFlowRtsCts = 2;
inline constexpr int kFlowRs485 = 3;

// ",None", ",Odd", ",Even", ",Mark", ",Space" for the codes 0 to 4; nothing for other codes.
std::string_view ParityWord(int parityCode);
// ",XON/XOFF", ",RTS/CTS", ",RS485-RTS" for the codes 1 to 3; nothing for other codes.
std::string_view FlowWord(int flowCode);

// "COM<n>,<baud>,<data bits>,<stop bits as stored>" followed by the parity and flow words.
std::string LinkTextOf(int comNumber, int baud, int dataBits, std::string_view rawStopBits, int parityCode,
                       int flowCode);

}  // namespace session
