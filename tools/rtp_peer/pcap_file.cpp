/*
 * Builds the whole capture in memory and writes it in one go at the end. After the global header,
 * each datagram gets a record header and is wrapped in an IPv4 and a UDP header. File and record
 * fields go through the little-endian helpers into the string, packet fields through the
 * big-endian one into the packet's bytes.
 */
#include "pcap_file.h"

#include <fstream>
#include <stdexcept>

namespace rtp_peer {

namespace {

void Le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
void Le16(std::string& out, uint16_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}
void Be16(Bytes& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

void WritePcap(const std::filesystem::path& path, const std::vector<Bytes>& datagrams, uint16_t sourcePort,
               uint16_t destinationPort) {
  std::string file;
  Le32(file, 0xA1B2C3D4);  // microsecond time stamps
  Le16(file, 2);
  Le16(file, 4);
  Le32(file, 0);
  Le32(file, 0);
  Le32(file, 65535);
  Le32(file, 101);  // raw IPv4
  uint32_t micros = 0;
  for (const Bytes& datagram : datagrams) {
    // 20 bytes of IPv4 header and 8 of UDP. The buffer starts zeroed, so the header checksum field
    // is 0 while the sum below is taken, as the algorithm requires.
    Bytes packet(28 + datagram.size());
    packet[0] = 0x45;
    Be16(packet, 2, static_cast<uint16_t>(packet.size()));
    packet[8] = 64;
    packet[9] = 17;  // UDP
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::copy(loopback, loopback + 4, packet.begin() + 12);
    std::copy(loopback, loopback + 4, packet.begin() + 16);
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(packet[i] << 8 | packet[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    Be16(packet, 10, static_cast<uint16_t>(~sum));
    Be16(packet, 20, sourcePort);
    Be16(packet, 22, destinationPort);
    Be16(packet, 24, static_cast<uint16_t>(8 + datagram.size()));  // UDP checksum 0: none
    std::copy(datagram.begin(), datagram.end(), packet.begin() + 28);
    // Counting from 0, datagram 150 has micros 1500000: 1 second and 500000 microseconds.
    Le32(file, micros / 1000000);
    Le32(file, micros % 1000000);
    Le32(file, static_cast<uint32_t>(packet.size()));
    Le32(file, static_cast<uint32_t>(packet.size()));
    file.append(packet.begin(), packet.end());
    micros += 10000;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  // A failed open or write leaves the stream in a failed state, so this one test catches both.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace rtp_peer
