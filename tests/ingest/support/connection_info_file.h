#pragma once
// The connection record a test's brain starts from, written into the storage folder below
// `rootFolder` before the brain starts: the ingest's own address and RTP port, servers A and B
// with their two addresses and control ports, and whether their links use TLS.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ingest_test {

struct ConnectionInfoFile {
  std::string serverA1 = "127.0.0.1";
  std::string serverA2{};
  uint16_t portA = 15352;
  std::string serverB1{};
  std::string serverB2{};
  uint16_t portB = 15352;
  bool secure = false;
};

void WriteConnectionInfoFile(const std::filesystem::path& rootFolder, const ConnectionInfoFile& info);

}  // namespace ingest_test
