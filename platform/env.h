// The one narrow interface between the program and the operating system.
// Everything that differs between Windows and other systems (the network's
// tables and ping, the browser and the file manager, folders, the message
// box, the probes' sockets) goes through an Env, which answers in records:
// how a system finds them (Windows console commands and the IP Helper API,
// Linux's /proc and iputils) stays inside its implementation.
// Env::Default() is chosen by the build; tests install an EnvWrapper that
// overrides the one call they want to fake.
//
// Thread safety: every call may come from many threads at once (during a
// survey TcpConnect runs on 300 threads, the name probes on 80, a live poll
// runs ping on 60), so an implementation keeps no unguarded state, and a
// test's Env that records calls guards its record with a mutex. A call
// blocks only its own thread, for at most its time limit where it has one.
// env() is one atomic read; installing another Env is not synchronised with
// calls under way, so a test installs before it starts threads that use the
// Env and restores after it has joined them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipv4_text.h"

namespace lanvela::platform {

// One address of a network interface, as the system lists it.
struct InterfaceAddress {
  std::string name;           // the interface (on Windows its friendly name)
  std::vector<uint8_t> addr;  // 4 bytes (IPv4) or 16 bytes (IPv6)
  std::vector<uint8_t> mask;  // same length as addr; empty when none given
};

// An entry of the system's IPv4 neighbour (ARP) table.
struct Neighbour {
  std::string ip;   // dotted IPv4 address
  std::string mac;  // six upper-case hex pairs joined by "-"
};

// One name of a node's NetBIOS name table.
struct NetbiosName {
  std::string name;    // UTF-8, without padding or white space around it
  uint8_t suffix = 0;  // the 16th byte of the name: the service type
  bool group = false;  // a group name; otherwise a unique one
};

// What a node answers to a NetBIOS node-status request.
struct NetbiosStatus {
  std::vector<NetbiosName> names;  // in the order the node lists them
  std::string mac;                 // as in Neighbour; "" when not given
};

// What came back from pinging an address.
struct PingResult {
  int replies = 0;           // echo replies received
  std::vector<int> timesMs;  // every round-trip time given, in order, in
                             // whole ms (a fraction dropped)
};

// The port SolicitNeighbours sends to: discard, where a datagram that
// arrives is dropped.
inline constexpr uint16_t kDiscardPort = 9;

// A datagram that came back, with its sender.
struct Datagram {
  std::string from;   // dotted IPv4 address
  std::string bytes;
};

// Whether a datagram that came back is the answer awaited.
using DatagramCheck = std::function<bool(const std::string& datagram)>;

// One step of a TCP conversation.
struct TcpStep {
  enum class Action { kRead, kSend, kDone };
  Action action = Action::kDone;
  std::string bytes;  // kSend: the next message
};
// Asked first with "" and then after every arrival with the bytes received
// since the last message was sent.
using TcpTurn = std::function<TcpStep(const std::string& received)>;

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env();

  // The implementation for the system the program was built for. Never
  // destroyed.
  static Env* Default();

  // Process-wide preparation, once at start (signals, DPI awareness).
  virtual void PrepareProcess() = 0;

  // Opens the browser on a page address in the manner of the system (an
  // application window where a suitable browser exists). Failures ignored.
  virtual void OpenBrowser(const std::string& url) = 0;

  // Shows the file manager with the item at path selected (where the
  // system's file manager cannot select one, its folder). Does not wait;
  // failures are ignored.
  virtual void RevealInFileManager(const std::string& path) = 0;

  // Shows the fatal message (caption and text) and returns when the user
  // has dismissed it.
  virtual void FatalMessage(const std::string& caption,
                            const std::string& text) = 0;

  // Whether a file system entry exists at path (its status can be read).
  virtual bool Exists(const std::string& path) = 0;

  virtual std::string HostName() = 0;

  // The local wall-clock time now.
  virtual std::tm LocalTime() = 0;

  // nullopt when the variable is not set; a set but empty variable is "".
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;

  // The user's home folder ("" when unknown), its Desktop folder as the
  // system names it, whether or not it exists (on Windows the known folder,
  // which a redirected profile or OneDrive's backup moves elsewhere; home
  // joined with "Desktop" when the system names none, relative when there
  // is no home either) and the per-user configuration (application data)
  // folder ("" when unknown).
  virtual std::string HomeDir() = 0;
  virtual std::string DesktopDir() = 0;
  virtual std::string ConfigDir() = 0;

  // The system's interfaces and their addresses in the order the system
  // gives them; empty when the listing fails.
  virtual std::vector<InterfaceAddress> Interfaces() = 0;

  // The local address the system would use for a UDP socket connected to
  // ip:port (connecting sends nothing): 4 or 16 bytes, empty on failure.
  virtual std::vector<uint8_t> UdpLocalAddress(const std::string& ip,
                                               int port) = 0;

  // Opens a TCP connection to ip and port, bounded
  // by timeout_ms for the whole set-up, and closes it at once without
  // sending anything. True when it was established.
  virtual bool TcpConnect(const IPv4& ip, int port, int timeout_ms) = 0;

  // Sends payload as one datagram on a UDP socket connected to ip:port and
  // waits up to timeout_ms in all for a datagram back from that peer that
  // accept takes (any datagram when accept is empty); the others are
  // dropped and the wait goes on. No retry. nullopt when none was taken,
  // the peer's port proved closed or the socket failed.
  virtual std::optional<std::string> UdpRequest(const std::string& ip, int port,
                                                const std::string& payload,
                                                int timeout_ms,
                                                const DatagramCheck& accept) = 0;

  // Sends each payload once to group:port (an IPv4 multicast group) from one
  // UDP socket bound to an ephemeral port of the local IPv4 address local
  // (4 bytes) and sending through that interface only (IP_MULTICAST_IF
  // local, TTL 1, our own datagrams not looped back), then collects the
  // datagrams that come back to that socket for window_ms, at most
  // maxDatagrams in all and at most maxPerSender from any one sender (its
  // first ones; the rest are read and dropped, so that a sender that floods
  // the window crowds out no other). Empty when local is not 4 bytes, is a
  // loopback address, or the socket cannot be made, bound or set so.
  virtual std::vector<Datagram> MulticastRequest(
      const std::vector<uint8_t>& local, const std::string& group, int port,
      const std::vector<std::string>& payloads, int window_ms,
      std::size_t maxDatagrams, std::size_t maxPerSender) = 0;

  // Connects to the dotted IPv4 address ip:port and holds a conversation:
  // turn("") gives the first step; kSend sends bytes and resets the received
  // bytes, kRead waits for more, kDone ends it. The whole conversation,
  // connection set-up included, within timeout_ms; at most maxBytes received
  // in all. The connection is closed at the end (also on every failure).
  // True when turn said kDone; false on a refused or timed-out connection,
  // a peer that closed first, a failed send or the limits running out.
  // A turn that throws ends the conversation as a failure.
  virtual bool TcpConverse(const std::string& ip, int port, int timeout_ms,
                           std::size_t maxBytes, const TcpTurn& turn) = 0;

  // The gateway of the default IPv4 route, dotted; "" when there is none
  // with a gateway address or the routes cannot be read. Of several, the
  // first the system lists (Windows: as `route print -4` lists them, or
  // the lowest metric of the routing table where that prints none).
  virtual std::string DefaultGateway() = 0;

  // The IPv4 neighbour table, entries with an Ethernet address only, in the
  // system's order (interface by interface, as `arp -a` lists them on
  // Windows); an address known on two interfaces is listed twice. Read
  // from the system's table itself (Windows: GetIpNetTable2, `arp -a`
  // where that cannot be read; Linux: /proc/net/arp), so that it can be
  // read many times a second; nullopt, not an empty table, when it cannot
  // be read.
  virtual std::optional<std::vector<Neighbour>> Neighbours() = 0;

  // Asks the system to learn the Ethernet address of each address of ips,
  // all on the network of the local interface address local, and returns
  // without waiting for answers: one empty datagram to the discard port of
  // each, from a socket bound to local, which the system holds until the
  // neighbour has answered its ARP request (and sends on, to be discarded)
  // or drops when none answers. An address already being resolved is asked
  // again by the system's own retransmission, not sooner; what answers
  // shows in Neighbours. False when local is a loopback or the unspecified
  // address or the socket cannot be made or bound.
  virtual bool SolicitNeighbours(const IPv4& local, const std::vector<IPv4>& ips) = 0;

  // The name and version of the operating system, as `ver` gives them on
  // Windows; nullopt when they cannot be read.
  virtual std::optional<std::string> OSCaption() = 0;

  // The NetBIOS node status of the dotted IPv4 address ip, asked once and
  // waited for 3 seconds at most; nullopt when no name table came back.
  virtual std::optional<NetbiosStatus> NodeStatus(const std::string& ip) = 0;

  // Pings the IPv4 or IPv6 address ip count times, waiting a second for
  // each reply, and returns when that is done; no replies when ping could
  // not run.
  virtual PingResult Ping(const std::string& ip, int count) = 0;

  // The names of an address through the system's resolver (a PTR lookup,
  // with the resolver's own time limits); empty when there is none.
  virtual std::vector<std::string> ReverseLookup(const std::string& ip) = 0;

  // Reads one line from the terminal without echo (the line end removed).
  // Falls back to a plain read when standard input is not a terminal.
  // Returns false at end of input. The prompt is written as WriteError does.
  virtual bool ReadSecretLine(const std::string& prompt, std::string* out) = 0;

  // Writes UTF-8 text to standard error so that a console shows it
  // readably (on Windows, as UTF-16 to the console; redirected, the bytes
  // as they are).
  virtual void WriteError(const std::string& text) = 0;

  // One instance per user: the page address of an instance of this user
  // already serving, or nullopt when there is none. When nullopt, the
  // caller is the instance from now on and calls AnnounceInstance once it
  // serves (other starts wait for that, within a few seconds).
  virtual std::optional<std::string> RunningInstance() = 0;
  virtual void AnnounceInstance(const std::string& url) = 0;

  // Whether another program holds the file at path so that it cannot be
  // written now, as a spreadsheet program holds the file it shows: on
  // Windows an open for writing that shares everything is refused for
  // sharing or a lock, or a range of it is locked; on POSIX another process
  // holds an fcntl or flock lock on it. False when it is missing or cannot
  // be asked.
  virtual bool HeldByAnotherProgram(const std::string& path) = 0;
};

// Forwards every call to another Env; tests derive from it and override
// the calls they fake.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  void PrepareProcess() override { target_->PrepareProcess(); }
  void OpenBrowser(const std::string& url) override {
    target_->OpenBrowser(url);
  }
  void RevealInFileManager(const std::string& path) override {
    target_->RevealInFileManager(path);
  }
  void FatalMessage(const std::string& caption,
                    const std::string& text) override {
    target_->FatalMessage(caption, text);
  }
  bool Exists(const std::string& path) override {
    return target_->Exists(path);
  }
  std::string HostName() override { return target_->HostName(); }
  std::tm LocalTime() override { return target_->LocalTime(); }
  std::optional<std::string> GetEnv(const std::string& name) override {
    return target_->GetEnv(name);
  }
  std::string HomeDir() override { return target_->HomeDir(); }
  std::string DesktopDir() override { return target_->DesktopDir(); }
  std::string ConfigDir() override { return target_->ConfigDir(); }
  std::vector<InterfaceAddress> Interfaces() override {
    return target_->Interfaces();
  }
  std::vector<uint8_t> UdpLocalAddress(const std::string& ip,
                                       int port) override {
    return target_->UdpLocalAddress(ip, port);
  }
  bool TcpConnect(const IPv4& ip, int port, int timeout_ms) override {
    return target_->TcpConnect(ip, port, timeout_ms);
  }
  std::optional<std::string> UdpRequest(const std::string& ip, int port,
                                        const std::string& payload,
                                        int timeout_ms,
                                        const DatagramCheck& accept) override {
    return target_->UdpRequest(ip, port, payload, timeout_ms, accept);
  }
  std::vector<Datagram> MulticastRequest(const std::vector<uint8_t>& local,
                                         const std::string& group, int port,
                                         const std::vector<std::string>& payloads,
                                         int window_ms, std::size_t maxDatagrams,
                                         std::size_t maxPerSender) override {
    return target_->MulticastRequest(local, group, port, payloads, window_ms,
                                     maxDatagrams, maxPerSender);
  }
  bool TcpConverse(const std::string& ip, int port, int timeout_ms,
                   std::size_t maxBytes, const TcpTurn& turn) override {
    return target_->TcpConverse(ip, port, timeout_ms, maxBytes, turn);
  }
  std::string DefaultGateway() override { return target_->DefaultGateway(); }
  std::optional<std::vector<Neighbour>> Neighbours() override { return target_->Neighbours(); }
  bool SolicitNeighbours(const IPv4& local, const std::vector<IPv4>& ips) override {
    return target_->SolicitNeighbours(local, ips);
  }
  std::optional<std::string> OSCaption() override { return target_->OSCaption(); }
  std::optional<NetbiosStatus> NodeStatus(const std::string& ip) override {
    return target_->NodeStatus(ip);
  }
  PingResult Ping(const std::string& ip, int count) override {
    return target_->Ping(ip, count);
  }
  std::vector<std::string> ReverseLookup(const std::string& ip) override {
    return target_->ReverseLookup(ip);
  }
  bool ReadSecretLine(const std::string& prompt, std::string* out) override {
    return target_->ReadSecretLine(prompt, out);
  }
  void WriteError(const std::string& text) override {
    target_->WriteError(text);
  }
  std::optional<std::string> RunningInstance() override {
    return target_->RunningInstance();
  }
  void AnnounceInstance(const std::string& url) override {
    target_->AnnounceInstance(url);
  }
  bool HeldByAnotherProgram(const std::string& path) override {
    return target_->HeldByAnotherProgram(path);
  }

 private:
  Env* target_;
};

// The Env the program uses: Default() unless a test installed another.
Env& env();

// Installs a test's Env (not owned) for the life of the object, then
// restores the Env installed before it. Scopes nest.
class ScopedEnvForTesting {
 public:
  explicit ScopedEnvForTesting(Env* e);
  ~ScopedEnvForTesting();
  ScopedEnvForTesting(const ScopedEnvForTesting&) = delete;
  ScopedEnvForTesting& operator=(const ScopedEnvForTesting&) = delete;

 private:
  Env* previous_;
};

}  // namespace lanvela::platform
