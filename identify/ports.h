// The ports of the survey: those tried on every address, their service
// names, and those flagged as risky.
#pragma once

#include <array>
#include <string_view>

namespace lanvela {

// Tried on every address, in this order.
inline constexpr std::array<int, 17> kSurveyPorts = {
    21, 22, 23, 80, 139, 443, 445, 515, 554,
    631, 3389, 5000, 5001, 5900, 8000, 8080, 9100};

// Flagged as a security warning when open, in this order.
inline constexpr std::array<int, 4> kRiskyPorts = {21, 23, 3389, 5900};

// The service name of a survey port; "" for any other port.
constexpr std::string_view portName(int port) {
  switch (port) {
    case 21: return "FTP";
    case 22: return "SSH";
    case 23: return "Telnet";
    case 80: return "HTTP";
    case 139: return "NetBIOS";
    case 443: return "HTTPS";
    case 445: return "SMB";
    case 515: return "LPR";
    case 554: return "RTSP";
    case 631: return "IPP";
    case 3389: return "RDP";
    case 5000: return "DSM";
    case 5001: return "DSM-S";
    case 5900: return "VNC";
    case 8000: return "CCTV";
    case 8080: return "HTTP-ALT";
    case 9100: return "RAW-Print";
    default: return "";
  }
}

}  // namespace lanvela
