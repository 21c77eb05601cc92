#pragma once
// The messages a server sends the ingest, filled with plausible values so a script only names
// what it wants different. The RTP side of a server (its port, format, packet length, sync
// scheme and transport) is one record, RtpOffer, that "connect" and "setup" carry.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fake_servers {

enum class ServerId { A = 0, B = 1 };
inline int Index(ServerId server) { return static_cast<int>(server); }
inline const char* Letter(ServerId server) { return server == ServerId::A ? "A" : "B"; }

// What a server offers for the audio stream; the RTP side of the fake pair takes the same record.
struct RtpOffer {
  uint16_t rtpPort = 5004;                   // "rtp-port" of "connect": where the ingest sends RTP
  uint32_t sampleRate = 48000;               // "sampling-rate"
  std::string codecType = "PCM16Fixed";      // "rtp-audio-codec-type", a codec type name
  nlohmann::json codecParams;                // "rtp-audio-codec-params" (OPUS, CompressedPCM); null: none
  uint32_t packetMs = 10;                    // "rtp-audio-data-length"
  std::string syncScheme = "PtpOff";         // "rtp-io-sync-profile" "Scheme"
  std::string resampler = "Bez6";            // "rtp-io-sync-profile" "ResamplerType"
  std::string streamingProtocol = "RtpOverUdp";  // or "RtpOverTcp": RTP inside the control link
  // "rtp-delay" / "rtp-delay-max": the receive buffer's target and size in ms; absent: the
  // ingest keeps its own.
  std::optional<uint32_t> rtpDelayMs;
  std::optional<uint32_t> rtpDelayMaxMs;
};

// A message of type `type` as server `server` would send it, without "msg_id"; an unknown type
// gives just {"msg": type}. Known: "server_mode" (this server active), "connect", "setup",
// "get_metrics", "idle", "ok", "error".
nlohmann::json MakeServerMessage(const std::string& type, ServerId server, const RtpOffer& offer);

// A script's message: a type name, or an object whose "msg" names the template and whose other
// members replace the template's (a null member removes it). An object without "msg" is sent
// as it stands.
nlohmann::json ExpandMessage(const nlohmann::json& shape, ServerId server, const RtpOffer& offer);

}  // namespace fake_servers
