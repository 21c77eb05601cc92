#pragma once
// A stretch receiver on a loopback socket loop or a packet pipe, and the RTP test peer's
// datagrams to feed it: the receiver tests, the seeded mutation test and the benchmark share it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/metrics/registry.h"
#include "links/packet_pipe_manager.h"
#include "net/loop/net_manager_interface.h"
#include "rtpgraph/receive/rtp_stretch_receiver.h"
#include "stream_format.h"

namespace rtp_graph_test {

using Bytes = std::vector<uint8_t>;

// The receiver's record for a peer stream: format, protocol version and packet length, a bypass
// buffer of `targetMs` / `sizeMs`, name "Rx".
Network::RtpReceiverSetup ReceiverSetupFor(const rtp_peer::StreamFormat& format, uint32_t targetMs = 20,
                                           uint32_t sizeMs = 1000);

// The peer's datagrams for `frames` frames from `source` ("index", "sine:1000").
std::vector<Bytes> PeerDatagrams(const rtp_peer::StreamFormat& format, uint64_t frames, uint16_t firstSequence = 0,
                                 const std::string& source = "index");

// A loop, a pipe manager and a registry for receivers, and a pipe to push into.
class ReceiverBench {
 public:
  ReceiverBench();
  ~ReceiverBench();

  std::shared_ptr<Network::RtpStretchReceiver> Make(const std::wstring& name = L"Rx");
  // The record switched to the pipe "rx" of this bench.
  Network::RtpReceiverSetup OverPipe(Network::RtpReceiverSetup setup);
  void PushToPipe(const Bytes& datagram);
  void PushToPipe(Network::PacketPtr packet);

  metrics::Registry registry;
  std::unique_ptr<Network::INetManager> loop;
  Network::PacketPipeManager pipes;

 private:
  std::shared_ptr<Network::PacketPipe> _pipe;
};

}  // namespace rtp_graph_test
