/*
 * Maps the login and connect messages to their JSON keys and adds the checks that need several
 * members at once. Both messages extend the set-up message, so each Deserialize first runs the
 * table reading and only then judges the filled members. A message refused here keeps what was
 * read, so the returned ErrInfo is what tells a caller not to use it.
 */
#include "protocol/messages/core_login_msg.h"

#include "foundation/json/field_kinds.h"
#include "protocol/fields/record_fields.h"

namespace Network::Quorvel::Core {
namespace {

using BasicLogin = JsonMsgBasicLogin;
using Connect = JsonMsgBasicConnect;
using JSON::Field;

// The login's numbers are written through the unsigned 32-bit setter, as peers expect, and read
// as signed 32-bit numbers (so a negative one reads back as 0).
struct Unsigned32Codec {
  // The cast wraps modulo 2^32: 5004 is written unchanged, but -1 goes out as 4294967295, which is
  // above the int32_t maximum.
  void Write(JSON::Value& target, const int32_t& number) const { target.SetUInt32(static_cast<uint32_t>(number)); }
  bool Read(const JSON::Value& source, int32_t& number) const {
    number = source.GetInt32();
    return true;
  }
};

// The 0 is the value for an absent key, so a login without "num-chans" ends with NumChans 0 and
// Deserialize refuses it.
JSON::FieldDef<BasicLogin> NumberField(std::wstring_view key, int32_t BasicLogin::*member) {
  return Field(key, member, 0, Unsigned32Codec{});
}

}  // namespace

const JSON::FieldTable<BasicLogin>& BasicLogin::Fields() {
  // An absent MAC address becomes a present empty text, while absent capabilities become nullopt,
  // so after a reading only the latter tells whether the key was there.
  static const JSON::FieldTable<BasicLogin> table{
      Field(L"peer-type", &BasicLogin::PeerType, DeviceType::None,
            JSON::MakeNameCodec<DeviceType>(&DeviceTypeToName, &DeviceTypeFromName)),
      Field(L"peer-id", &BasicLogin::PeerId),
      Field(L"guid", &BasicLogin::Guid),
      Field(L"rtp-addr", &BasicLogin::RtpAddr),
      Field(L"rtp-addr2", &BasicLogin::RtpAddr2),
      Field(L"tcp-addr-server-a", &BasicLogin::TcpAddrServerA),
      Field(L"tcp-addr-server-a2", &BasicLogin::TcpAddrServerA2),
      Field(L"tcp-addr-server-b", &BasicLogin::TcpAddrServerB),
      Field(L"tcp-addr-server-b2", &BasicLogin::TcpAddrServerB2),
      Field(L"login", &BasicLogin::Login),
      Field(L"password", &BasicLogin::Password),
      NumberField(L"rtp-port", &BasicLogin::RtpPort),
      NumberField(L"tcp-port-server-a", &BasicLogin::TcpPortServerA),
      NumberField(L"tcp-port-server-b", &BasicLogin::TcpPortServerB),
      NumberField(L"num-chans", &BasicLogin::NumChans),
      NumberField(L"protocol-version", &BasicLogin::ProtocolVersion),
      NumberField(L"rtp-sync-protocol-version", &BasicLogin::RtpSyncProtocolVersion),
      Field(L"capabilities", &BasicLogin::Capabilities, std::nullopt, JSON::RecordCodec<::Quorvel::Core::Capabilities>{}),
      Field(L"mac-addr", &BasicLogin::MacAddr, std::optional<std::wstring>(L"")),
      Field(L"mac-addr2", &BasicLogin::MacAddr2, std::optional<std::wstring>(L"")),
  };
  return table;
}

ErrInfo BasicLogin::Deserialize(const JSON::Value& source) {
  ErrInfo result = TableMsg::Deserialize(source);
  // Returning here keeps the reader's own error; the checks below would replace it with the
  // general text.
  if (!result.IsOk()) return result;
  if (PeerId.empty() || PeerType == DeviceType::None || NumChans == 0) {
    result = ERR_INFO("Network::Quorvel::Core::JsonMsgBasicLogin::Deserialize");
    result.SetText(L"wrong 'login' message!");
  }
  return result;
}

const JSON::FieldTable<Connect>& Connect::Fields() {
  static const JSON::FieldTable<Connect> table{
      Field(L"rtp-port", &Connect::RtpPort),
      Field(L"redund-role", &Connect::RedundRole),
  };
  return table;
}

ErrInfo Connect::Deserialize(const JSON::Value& source) {
  ErrInfo result = TableMsg::Deserialize(source);
  if (!result.IsOk()) return result;
  // SamplingRate is a set-up member, so this test relies on the reading above having covered the
  // set-up keys too.
  if (RtpPort == 0 || SamplingRate == 0) {
    result = ERR_INFO("Network::Quorvel::Core::JsonMsgBasicConnect::Deserialize");
    result.SetText(L"wrong 'connect' message!");
  }
  return result;
}

}  // namespace Network::Quorvel::Core
