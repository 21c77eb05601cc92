/*
 * Fills in the messages a fake server sends, from a type name, the server's identity and an
 * RtpOffer. ExpandMessage takes a script's shape, gets the defaults for its type from
 * MakeServerMessage and lays the shape's own members over them. AddSetupKeys supplies what "setup"
 * and "connect" have in common.
 */
#include "message_templates.h"

namespace fake_servers {

namespace {

// The set-up keys a server fills in both "setup" and "connect".
void AddSetupKeys(nlohmann::json& message, const RtpOffer& offer) {
  message["sampling-rate"] = offer.sampleRate;
  message["rtp-audio-codec-type"] = offer.codecType;
  // Null parameters and unset delays leave their keys out altogether instead of sending null.
  if (!offer.codecParams.is_null()) message["rtp-audio-codec-params"] = offer.codecParams;
  message["rtp-audio-data-length"] = offer.packetMs;
  message["rtp-io-sync-profile"] = {{"Scheme", offer.syncScheme}, {"ResamplerType", offer.resampler}};
  message["streaming-protocol"] = offer.streamingProtocol;
  if (offer.rtpDelayMs) message["rtp-delay"] = *offer.rtpDelayMs;
  if (offer.rtpDelayMaxMs) message["rtp-delay-max"] = *offer.rtpDelayMaxMs;
  message["errors"] = "";
  message["build-ver"] = "v1.0.0.0";
  message["build-date"] = " Jan  1 2024 00:00:00";
  message["hw-firmware"] = "";
  message["fp-firmware"] = "";
}

}  // namespace

// A type without a branch here yields a message holding "msg" alone.
nlohmann::json MakeServerMessage(const std::string& type, ServerId server, const RtpOffer& offer) {
  nlohmann::json message = {{"msg", type}};
  if (type == "server_mode") {
    message["Mode"] = 2;  // the server named by RedundancyRole is the active one
    message["RedundancyRole"] = Index(server);
  } else if (type == "connect") {
    AddSetupKeys(message, offer);
    message["rtp-port"] = offer.rtpPort;
    message["redund-role"] = Index(server);
  } else if (type == "setup") {
    AddSetupKeys(message, offer);
  } else if (type == "error") {
    message["code"] = 1;
    message["txt"] = "scripted error";
  }
  return message;
}

nlohmann::json ExpandMessage(const nlohmann::json& shape, ServerId server, const RtpOffer& offer) {
  if (shape.is_string()) return MakeServerMessage(shape.get<std::string>(), server, offer);
  // Anything without a string "msg" has no template and goes through unchanged, so a script can
  // send arbitrary JSON.
  if (!shape.is_object() || !shape.contains("msg") || !shape["msg"].is_string()) return shape;
  nlohmann::json message = MakeServerMessage(shape["msg"].get<std::string>(), server, offer);
  // Null removes a default and other values replace it whole: {"msg": "connect", "rtp-port": null}
  // drops the port, while giving "rtp-io-sync-profile" with only a Scheme loses the default
  // ResamplerType.
  for (const auto& [key, value] : shape.items()) {
    if (value.is_null()) {
      message.erase(key);
    } else {
      message[key] = value;
    }
  }
  return message;
}

}  // namespace fake_servers
