// The IP Helper API's tables, its functions resolved at run time, so that
// the executable imports only the DLLs every Windows loads anyway.
#include "platform/winsock_windows.h"

#include <iphlpapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/nettables_windows.h"

namespace lanvela::platform {

namespace {

using GetAdaptersAddressesFn = ULONG(WINAPI*)(ULONG, ULONG, PVOID,
                                              PIP_ADAPTER_ADDRESSES, PULONG);
using GetIpNetTable2Fn = DWORD(WINAPI*)(ADDRESS_FAMILY, PMIB_IPNET_TABLE2*);
using GetIpForwardTable2Fn = DWORD(WINAPI*)(ADDRESS_FAMILY, PMIB_IPFORWARD_TABLE2*);
using FreeMibTableFn = VOID(WINAPI*)(PVOID);

std::string dotted(const IN_ADDR& address) {
  const auto* a = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
         "." + std::to_string(a[3]);
}

// The mask of a prefix length over size bytes; empty when it does not fit.
std::vector<uint8_t> maskOfPrefix(unsigned prefix, size_t size) {
  if (prefix > size * 8) return {};
  std::vector<uint8_t> mask(size, 0);
  for (unsigned bit = 0; bit < prefix; ++bit) {
    mask[bit / 8] = static_cast<uint8_t>(mask[bit / 8] | (0x80u >> (bit % 8)));
  }
  return mask;
}

}  // namespace

std::vector<InterfaceAddress> adapterAddresses() {
  static const GetAdaptersAddressesFn get_adapters =
      systemFunction<GetAdaptersAddressesFn>(L"iphlpapi.dll",
                                             "GetAdaptersAddresses");
  std::vector<InterfaceAddress> list;
  if (get_adapters == nullptr) return list;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                      GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the call that sizes it and the next one.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW;
       ++attempt) {
    buf.resize(size);
    rc = get_adapters(AF_UNSPEC, flags, nullptr,
                      reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()),
                      &size);
  }
  if (rc != NO_ERROR) return list;
  for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data());
       adapter != nullptr; adapter = adapter->Next) {
    std::string name;
    if (adapter->FriendlyName != nullptr) {
      name = narrow(adapter->FriendlyName, std::wcslen(adapter->FriendlyName));
    }
    for (auto* u = adapter->FirstUnicastAddress; u != nullptr; u = u->Next) {
      std::vector<uint8_t> addr = addressBytes(u->Address.lpSockaddr);
      if (addr.empty()) continue;
      std::vector<uint8_t> mask =
          maskOfPrefix(u->OnLinkPrefixLength, addr.size());
      list.push_back({name, std::move(addr), std::move(mask)});
    }
  }
  return list;
}

std::optional<std::vector<Neighbour>> neighbourTable() {
  static const auto get_table =
      systemFunction<GetIpNetTable2Fn>(L"iphlpapi.dll", "GetIpNetTable2");
  static const auto free_table =
      systemFunction<FreeMibTableFn>(L"iphlpapi.dll", "FreeMibTable");
  if (get_table == nullptr || free_table == nullptr) return std::nullopt;
  PMIB_IPNET_TABLE2 table = nullptr;
  if (get_table(AF_INET, &table) != NO_ERROR || table == nullptr) return std::nullopt;
  std::vector<Neighbour> list;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    if (row.Address.si_family != AF_INET || row.PhysicalAddressLength != 6) continue;
    if (row.State == NlnsUnreachable || row.State == NlnsIncomplete) continue;
    const unsigned char* m = row.PhysicalAddress;
    if ((m[0] | m[1] | m[2] | m[3] | m[4] | m[5]) == 0) continue;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3],
                  m[4], m[5]);
    list.push_back({dotted(row.Address.Ipv4.sin_addr), mac});
  }
  free_table(table);
  return list;
}

std::string forwardTableGateway() {
  static const auto get_table =
      systemFunction<GetIpForwardTable2Fn>(L"iphlpapi.dll", "GetIpForwardTable2");
  static const auto free_table =
      systemFunction<FreeMibTableFn>(L"iphlpapi.dll", "FreeMibTable");
  if (get_table == nullptr || free_table == nullptr) return "";
  PMIB_IPFORWARD_TABLE2 table = nullptr;
  if (get_table(AF_INET, &table) != NO_ERROR || table == nullptr) return "";
  std::string gateway;
  ULONG best = 0;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    const SOCKADDR_INET& dest = row.DestinationPrefix.Prefix;
    if (dest.si_family != AF_INET || row.DestinationPrefix.PrefixLength != 0) continue;
    if (row.NextHop.si_family != AF_INET || row.NextHop.Ipv4.sin_addr.s_addr == 0) continue;
    if (!gateway.empty() && row.Metric >= best) continue;
    gateway = dotted(row.NextHop.Ipv4.sin_addr);
    best = row.Metric;
  }
  free_table(table);
  return gateway;
}

}  // namespace lanvela::platform
