#!/usr/bin/env python3
"""A small ONVIF camera as WS-Discovery shows it, for tests.

Listens on 239.255.255.250:3702 on the interface with --address and answers
each multicast Probe whose Types name NetworkVideoTransmitter (in any
namespace prefix) by unicast to its sender with a ProbeMatches: the ONVIF
scopes name, hardware and mfr and one XAddr on its own address. Other
Probes and every other message are ignored. Runs until killed; prints
"ready" on standard output once it listens.
"""
import argparse
import re
import socket
import struct
import sys
import urllib.parse
import uuid

GROUP = "239.255.255.250"
PORT = 3702

MATCHES = """<?xml version="1.0" encoding="UTF-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" \
xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" \
xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" \
xmlns:dn="http://www.onvif.org/ver10/network/wsdl" \
xmlns:tds="http://www.onvif.org/ver10/device/wsdl">\
<SOAP-ENV:Header>\
<wsa:MessageID>urn:uuid:{message}</wsa:MessageID>\
<wsa:RelatesTo>{relates}</wsa:RelatesTo>\
<wsa:To SOAP-ENV:mustUnderstand="true">\
http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>\
<wsa:Action SOAP-ENV:mustUnderstand="true">\
http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>\
<d:AppSequence SOAP-ENV:mustUnderstand="true" MessageNumber="{number}" InstanceId="1"/>\
</SOAP-ENV:Header>\
<SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch>\
<wsa:EndpointReference><wsa:Address>urn:uuid:{endpoint}</wsa:Address></wsa:EndpointReference>\
<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>\
<d:Scopes>onvif://www.onvif.org/type/video_encoder \
onvif://www.onvif.org/Profile/Streaming \
onvif://www.onvif.org/name/{name} \
onvif://www.onvif.org/hardware/{hardware} \
onvif://www.onvif.org/mfr/{mfr} \
onvif://www.onvif.org/location/country/korea</d:Scopes>\
<d:XAddrs>http://{address}:{http_port}/onvif/device_service</d:XAddrs>\
<d:MetadataVersion>1</d:MetadataVersion>\
</d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>"""

PROBE = re.compile(rb"<(?:[\w.-]+:)?Probe[\s>/]")
TYPES = re.compile(rb"<(?:[\w.-]+:)?Types[^>]*>([^<]*)<", re.S)
MESSAGE_ID = re.compile(rb"<(?:[\w.-]+:)?MessageID[^>]*>([^<]*)<", re.S)


def scope_part(text):
    """A scope path segment: reserved characters and blanks percent-encoded."""
    return urllib.parse.quote(text, safe="")


def wants_camera(datagram):
    if not PROBE.search(datagram):
        return False
    m = TYPES.search(datagram)
    if not m:
        return False
    return any(t.split(b":")[-1] == b"NetworkVideoTransmitter" for t in m.group(1).split())


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--address", required=True, help="the interface's own IPv4 address")
    p.add_argument("--name", default="IPCamera")
    p.add_argument("--hardware", default="CAM-100")
    p.add_argument("--mfr", default="Camco")
    p.add_argument("--http-port", type=int, default=80, help="the port of the XAddr")
    a = p.parse_args()

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((GROUP, PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(a.address)))
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    out.bind((a.address, 0))
    print("ready", flush=True)
    endpoint = uuid.uuid5(uuid.NAMESPACE_DNS, a.address)
    number = 0
    while True:
        datagram, sender = s.recvfrom(65536)
        if not wants_camera(datagram):
            continue
        m = MESSAGE_ID.search(datagram)
        relates = m.group(1).strip().decode("utf-8", "replace") if m else ""
        number += 1
        reply = MATCHES.format(message=uuid.uuid4(), relates=relates, number=number,
                               endpoint=endpoint, name=scope_part(a.name),
                               hardware=scope_part(a.hardware), mfr=scope_part(a.mfr),
                               address=a.address, http_port=a.http_port)
        out.sendto(reply.encode("utf-8"), sender)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
