// sha256.h - the SHA-256 digest, for naming and checking the areas that the
// install ledger keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t n);
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, 32> finish();
  // finish() as 64 lower-case hex digits.
  std::string finishHex();

 private:
  void block(const std::uint8_t* p);
  void processBuffer();
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

std::string sha256Hex(const void* data, std::size_t n);
// Bytes as lower-case hex digits, two to a byte, as digests are written.
std::string hexOf(const std::uint8_t* bytes, std::size_t n);

// Whether the processor's SHA instructions are used where it has them (the
// default); for tests of both ways. Returns whether they now are.
bool useSha256Instructions(bool use);

}  // namespace varnel
