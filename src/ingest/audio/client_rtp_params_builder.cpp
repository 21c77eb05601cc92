/*
 * Derives one RTP stream's parameters from the stored state, configuration and connection records,
 * and works out which state changes call for deriving them again. Both functions only read their
 * arguments and return a value, so the caller keeps the previous state and acts on the result.
 */
#include "ingest/audio/client_rtp_params_builder.h"

#include <cstdint>

#include "links/redundancy_enums.h"
#include "protocol/core_records/tcp_audio_pipe_ids.h"

namespace QorIngest {

std::optional<Quorvel::Core::ClientRtpParams> BuildClientRtpParams(const IngestStateInfo& state,
                                                                    const IngestConfig& config,
                                                                    const IngestConnectionInfo& connection) {
  // This one index selects the peer port, the destination addresses and the pipe names, which
  // keeps all three on the same server.
  const int serverIndex = state.ActiveServer == Redundancy::ServerId::A ? 0 : 1;
  const RtpPeerInfo& peer = serverIndex == 0 ? state.RtpA : state.RtpB;
  if (!peer.PeerRtpPort.has_value() || *peer.PeerRtpPort == 0) return std::nullopt;

  Quorvel::Core::ClientRtpParams params;
  params.RecvTransport.SetUdp(connection.SelfIpAddr1, connection.SelfIpAddr2, connection.SelfRtpPort);
  if (serverIndex == 0) {
    params.SendTransport.SetUdp(connection.ServerIpAddrA1, connection.ServerIpAddrA2, *peer.PeerRtpPort);
  } else {
    params.SendTransport.SetUdp(connection.ServerIpAddrB1, connection.ServerIpAddrB2, *peer.PeerRtpPort);
  }
  params.Id = config.Id;
  params.RtpFormat = state.RtpFormat;
  // Must follow the format copy, which would otherwise overwrite the ingest's own channel count
  // with the one in the state's format.
  params.RtpFormat.SetNumChans(config.NumRtpChannels);
  // The stream keeps them as 32-bit signed numbers: a value that does not fit makes no stream
  // (the server controller refuses such delays before they reach the record).
  if (state.rtp_queue_params.RecvDelay > INT32_MAX || state.rtp_queue_params.RecvDelayMax > INT32_MAX) return std::nullopt;
  // The range check has to come before these casts: 2147483647 passes, while 2147483648 returns
  // nothing instead of turning negative.
  const auto delay = static_cast<int32_t>(state.rtp_queue_params.RecvDelay);
  const auto delayMax = static_cast<int32_t>(state.rtp_queue_params.RecvDelayMax);
  // Iterates over pointers so that the delays land in the transports inside params, not in copies.
  for (Network::RtpTransportParams* transport : {&params.RecvTransport, &params.SendTransport}) {
    transport->RecvDelay = delay;
    transport->RecvDelayMax = delayMax;
  }
  // The stream's own block carries them too, so its text and JSON form tell the truth.
  params.RecvDelay = delay;
  params.RecvDelayMax = delayMax;
  params.RtpSyncProtocolVersion = static_cast<int32_t>(config.RtpSyncProtocolVersion);
  params.SyncParams = state.RtpIoSyncParams;
  params.UseTcp = state.StreamingProtocol == ::StreamingProtocol::RtpOverTcp;
  // Pipe names are filled in whether or not UseTcp is set.
  params.SendTransport.PipeName = Quorvel::Core::MakeTcpAudioSendPipeId(kTcpAudioPipeBase, serverIndex);
  params.RecvTransport.PipeName = Quorvel::Core::MakeTcpAudioRecvPipeId(kTcpAudioPipeBase, serverIndex);
  params.RtpAudioDataLength = state.RtpAudioPacketLengthMs;
  return params;
}

IngestStateReaction ReactToStateChange(const IngestStateInfo* before, const IngestStateInfo& after) {
  // Returns before anything dereferences the missing earlier state.
  if (before == nullptr) return {true, true, true};
  IngestStateReaction reaction;
  // Both peers are compared whichever is active, so a new port for B re-applies even while A is in
  // use.
  reaction.reapply = before->RtpFormat != after.RtpFormat || before->StreamingProtocol != after.StreamingProtocol ||
                     !(before->RtpA == after.RtpA) || !(before->RtpB == after.RtpB) ||
                     before->ActiveServer != after.ActiveServer || before->RtpIoSyncParams != after.RtpIoSyncParams;
  reaction.captureGains = before->InputGains != after.InputGains;
  reaction.playbackGains = before->OutputGains != after.OutputGains;
  return reaction;
}

}  // namespace QorIngest
