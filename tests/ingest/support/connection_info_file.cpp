/*
 * Builds the connection record as one line of JSON by joining strings and writes it into the
 * storage folder, which it creates when needed.
 */
#include "support/connection_info_file.h"

#include <fstream>

namespace ingest_test {

void WriteConnectionInfoFile(const std::filesystem::path& rootFolder, const ConnectionInfoFile& info) {
  // Adds quotes and escapes nothing, so an address must hold no quote or backslash itself.
  const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
  // One flag serves both servers; their TLS settings cannot differ.
  const std::string secure = info.secure ? "true" : "false";
  const std::string text =
      R"({"key":"IngestConnectionInfo","type":"IngestConnectionInfo","value":{)"
      R"("SelfIpAddr1":"127.0.0.1","SelfIpAddr2":"","SelfRtpPort":16777,)"
      R"("ServerIpAddrA1":)" + quoted(info.serverA1) + R"(,"ServerIpAddrA2":)" + quoted(info.serverA2) +
      R"(,"ServerTcpPortA":)" + std::to_string(info.portA) +
      R"(,"ServerIpAddrB1":)" + quoted(info.serverB1) + R"(,"ServerIpAddrB2":)" + quoted(info.serverB2) +
      R"(,"ServerTcpPortB":)" + std::to_string(info.portB) +
      R"(,"ServerSecureTcpA":)" + secure + R"(,"ServerSecureTcpB":)" + secure + "}}";
  const std::filesystem::path storage = rootFolder / "storage";
  std::filesystem::create_directories(storage);
  // The temporary stream closes at the end of this statement, so the whole record is on disk
  // before a brain starts.
  std::ofstream(storage / "IngestConnectionInfo-IngestConnectionInfo.json") << text;
}

}  // namespace ingest_test
