/*
 * Fills the login message from the ingest's identity, its stored connection record and the build
 * data. The hardware addresses are not part of the input: they are looked up on the host's network
 * adapters at each call, so two logins from the same data can differ when an adapter goes up or
 * down.
 */
#include "ingest/server/ingest_login.h"

#include <optional>

#include "foundation/build_info.h"
#include "foundation/host/network_adapters.h"
#include "ingest/brain/running_version.h"

namespace QorIngest {

namespace {

constexpr int32_t kProtocolVersion = 5;
constexpr int32_t kRtpSyncProtocolVersion = 1;

// The hardware address of the adapter that carries the address; none when no adapter that is up
// carries it, or it has no hardware address.
std::optional<std::wstring> MacOfAddress(const std::wstring& address) {
  // An unused second address is empty, so there is nothing to look up.
  if (address.empty()) return std::nullopt;
  std::optional<std::vector<uint8_t>> mac = FindAdapterMacByIpAddress(address);
  // An empty hardware address counts as none, so the login leaves the member out instead of
  // carrying an empty text.
  if (!mac.has_value() || mac->empty()) return std::nullopt;
  return MacBytesToText(*mac);
}

}  // namespace

std::shared_ptr<Network::Quorvel::JsonMsgLogin> MakeIngestLogin(const IngestLoginData& data) {
  auto login = std::make_shared<Network::Quorvel::JsonMsgLogin>();
  const IngestConnectionInfo& connection = data.connection;
  login->Guid = data.guid;
  login->PeerType = DeviceType::Ingest;
  login->PeerId = data.peerId;
  login->DeviceName = data.userAtHost;
  login->RtpAddr = connection.SelfIpAddr1;
  login->RtpAddr2 = connection.SelfIpAddr2;
  login->RtpPort = connection.SelfRtpPort;
  login->TcpAddrServerA = connection.ServerIpAddrA1;
  login->TcpAddrServerA2 = connection.ServerIpAddrA2;
  login->TcpPortServerA = connection.ServerTcpPortA;
  login->TcpAddrServerB = connection.ServerIpAddrB1;
  login->TcpAddrServerB2 = connection.ServerIpAddrB2;
  login->TcpPortServerB = connection.ServerTcpPortB;
  login->NumChans = static_cast<int32_t>(data.numChannels);
  login->ProtocolVersion = kProtocolVersion;
  login->RtpSyncProtocolVersion = kRtpSyncProtocolVersion;
  login->BuildVer = L"v" + build_info::VersionFourPart();
  login->BuildDate = BuildDateTimeText();
  // The capabilities are optional in the message and must be given a value before a member of them
  // is set.
  login->Capabilities.emplace();
  login->Capabilities->RtpOverTcp = true;
  login->MacAddr = MacOfAddress(connection.SelfIpAddr1);
  login->MacAddr2 = MacOfAddress(connection.SelfIpAddr2);
  login->SamplingRate = 0;
  return login;
}

}  // namespace QorIngest
