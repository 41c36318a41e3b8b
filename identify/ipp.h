// The printer probe over IPP: the make and model, the description and the
// name a printer (or a print server's default queue) gives of itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lanvela {

struct IppInfo {
  std::string makeAndModel, info, name;
  bool empty() const;
};

// The operations the probe sends.
inline constexpr uint16_t kIppGetPrinterAttributes = 0x000B;
inline constexpr uint16_t kIppCupsGetDefault = 0x4001;

// An IPP/1.1 request of operation with attributes-charset utf-8,
// attributes-natural-language en, printer-uri when not empty, and
// requested-attributes printer-make-and-model, printer-info, printer-name.
std::string ippRequest(uint16_t operation, int32_t requestId, std::string_view printerUri);

// The three texts of the printer groups of a successful IPP response: of
// each the first attribute that is not blank, valid UTF-8, control bytes
// blanked, trimmed, at most 255 bytes. Empty when the message is malformed
// anywhere before its end tag (a length past the buffer, a value before any
// group or a further value before any attribute, too many groups or
// values), is not IPP/1.x or 2.x, or carries an error status.
IppInfo ippDecode(std::string_view response);

// The printer at ip:631: Get-Printer-Attributes of /ipp/print (as driverless
// printers offer it), and when that gives nothing, CUPS-Get-Default of a
// print server at /. Each exchange within 2 s, over no proxy, without
// redirects, never to the program's own listener. Silent, never throws.
// Safe to call from many threads at once.
IppInfo ippQuery(const std::string& ip);

}  // namespace lanvela
