#pragma once
// Writes datagrams as a pcap capture of IPv4/UDP packets (raw IP link type), so tshark and other
// analysers can read what a sender made.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "rtp_header.h"

namespace rtp_peer {

// Each datagram from 127.0.0.1:`sourcePort` to 127.0.0.1:`destinationPort`, 10 ms apart.
// Throws std::runtime_error when the file cannot be written.
void WritePcap(const std::filesystem::path& path, const std::vector<Bytes>& datagrams, uint16_t sourcePort,
               uint16_t destinationPort);

}  // namespace rtp_peer
