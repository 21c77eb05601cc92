#pragma once
// Reads a pcap capture with tshark and gives the RTP fields it finds, one line a packet:
// "<version>,<payload type>,<sequence>,<timestamp>,<ssrc>,<extension bit>", the given UDP port
// decoded as RTP. The pcap tests use it to check that a real analyser reads our packets as we
// meant them.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace test_support {

// True when tshark ran and succeeded; `output` holds what it printed either way.
inline bool ReadRtpFieldsWithTshark(const std::filesystem::path& pcap, uint16_t port, std::string& output) {
  const std::string rtpPort = std::to_string(port);
  const std::string command = "tshark -r " + pcap.string() + " -d udp.port==" + rtpPort +
                              ",rtp -T fields -E separator=, -e rtp.version -e rtp.p_type -e rtp.seq"
                              " -e rtp.timestamp -e rtp.ssrc -e rtp.ext";
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  return pclose(pipe) == 0;
}

}  // namespace test_support
