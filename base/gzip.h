// gzip decoding (RFC 1952, one or more members), for HTTP bodies that
// arrive piece by piece and for data held whole.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lanvela {

class Gunzip {
 public:
  // Receives each decoded piece; false stops the decoding.
  using Sink = std::function<bool(const char* data, size_t n)>;

  Gunzip();
  ~Gunzip();
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  // Forgets the stream under way; the next feed starts a new one.
  void reset();

  // Decodes data, handing every decoded piece to out (a false from out
  // ends the call with true). False when the stream is broken.
  bool feed(const char* data, size_t n, const Sink& out);

  // Whether at least one member was decoded and none is left half done.
  bool complete() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The whole decoded text of gz into out; false when gz is empty, broken
// or ends inside a member.
bool gunzip(std::string_view gz, std::string& out);

}  // namespace lanvela
