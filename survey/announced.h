// What devices say about themselves beyond the four name sources: the SMB
// challenge, mDNS, IPP, the web server's own headers and the survey's
// multicast window, and the rules that turn it into a row's name, model,
// maker and kind.
#pragma once

#include <string>
#include <vector>

#include "identify/discovery.h"
#include "identify/ipp.h"
#include "identify/mdns.h"
#include "identify/smb.h"
#include "identify/webtitle.h"

namespace lanvela {

struct Announcements {
  SmbIdentity smb;
  MdnsInfo mdns;
  IppInfo ipp;
  WebAnswer web;       // the start page's title, the server's name and its realm
  Announced multicast;  // SSDP and WS-Discovery of the survey's window
};

// The SMB computer name: the NetBIOS name of the challenge, else the first
// label of its DNS name; "" when neither.
std::string smbName(const SmbIdentity& smb);

// The name the device announced: the mDNS name, the WS-Discovery computer
// or friendly name, the SSDP friendly name, the ONVIF name; "" when none.
std::string announcedName(const Announcements& a);

// The maker and model the device announced: IPP make-and-model, mDNS, SSDP,
// WS-Discovery, ONVIF, and for a Windows PC (windowsPC) the Windows version
// of the SMB challenge; "" when none. A model that already starts with its
// maker's name does not repeat it.
std::string announcedModel(const Announcements& a, bool windowsPC);

// The manufacturer the device announced, tagged by where it came from
// (" (mDNS)", " (UPnP)", " (WSD)", " (ONVIF)"); "" when none.
std::string announcedMaker(const Announcements& a);

// The kind that the announced services name, among the existing labels:
// a printer's services or an IPP answer, an ONVIF video transmitter, a NAS
// maker's file services, an Apple phone's or tablet's services; "" when
// they name none. model is announcedModel's text.
std::string kindFromAnnouncements(const Announcements& a, const std::string& model);

// Whether a kind of the port and vendor rules leaves room for what the
// device announced: kKindOther or a guess.
bool kindOpenToAnnouncements(const std::string& kind);

// The maker hint of the web server's own headers, tagged " (웹)"; "" when
// they name none.
std::string webMakerHint(const WebAnswer& web);

}  // namespace lanvela
