/*
 * Carries the stream parameters to and from JSON through one field table. Helper functions build a
 * write and a read lambda for the members whose form needs more than a plain value, and ToJson and
 * FromJson just run the table, so both directions share keys and order. Reading changes the record
 * in place and can stop halfway with an exception; a caller that catches it holds a mix of old and
 * new members. IsIncomplete and operator== look at the record alone, without JSON.
 */
#include "protocol/core_records/client_rtp_params.h"

#include "foundation/json/json_value.h"
#include "protocol/stream/rtp_queue_params.h"
#include "protocol/fields/value_factory.h"

namespace Quorvel::Core {

// The header's extern declaration gives this const external linkage. Without it the name would be
// local to one source file, while ClientRtpParamsValue takes its address as a template argument.
const std::wstring_view ClientRtpParamsTypeId = L"ClientRtpParams";

namespace {

using Def = JSON::FieldDef<ClientRtpParams>;
using Transport = Network::RtpTransportParams ClientRtpParams::*;
using Address = Network::SockAddr Network::RtpTransportParams::*;

// Stands in for an absent nested member, so that the nested FromJson runs on an object without
// members and sets its own defaults. It is built once, on first use, and then shared read-only.
const JSON::Value& EmptyObject() {
  static const JSON::Value empty = [] {
    JSON::Value value;
    value.MakeObject();
    return value;
  }();
  return empty;
}

// One endpoint as a.b.c.d:port text; empty for an unset address, and an empty, absent or
// non-text member (or a text without a colon) reads as unset.
Def AddressField(std::wstring_view key, Transport transport, Address address) {
  // The lambdas capture the key as a view and the table is static, so the key must be a string
  // literal or live as long. The two member pointers are applied in turn: first the transport
  // within the record, then the address within that transport.
  return Def{key,
             [key, transport, address](const ClientRtpParams& record, JSON::Value& object) {
               const Network::SockAddr& value = record.*transport.*address;
               object[key].SetString(value.IsSet() ? value.ToString() : std::wstring());
             },
             [transport, address](ClientRtpParams& record, const JSON::Value* source) {
               Network::SockAddr& value = record.*transport.*address;
               // Resetting first keeps the address of an earlier read from surviving when the
               // member is absent, empty or not a text.
               value.Reset();
               if (source != nullptr && source->GetType() == JSON::ValueType::String &&
                   !source->GetWStringView().empty()) {
                 value.ParseHostPort(source->GetWStringView());
               }
               // Success is reported whatever the text held, so a bad address shows up later as an
               // unset one, through IsIncomplete, and not as a failed read.
               return true;
             }};
}

// A transport's pipe name; absent or not a text: empty.
Def PipeNameField(std::wstring_view key, Transport transport) {
  return Def{key,
             [key, transport](const ClientRtpParams& record, JSON::Value& object) {
               object[key].SetString((record.*transport).PipeName);
             },
             [transport](ClientRtpParams& record, const JSON::Value* source) {
               // The type is checked before the text is taken, so a number or null under this key
               // clears the pipe name and does not reach GetWString.
               const bool isText = source != nullptr && source->GetType() == JSON::ValueType::String;
               (record.*transport).PipeName = isText ? source->GetWString() : std::wstring();
               return true;
             }};
}

// The stream's two delays. The stretch-buffer parameters travel for the peer's sake only: always
// written as the default, read and dropped.
Def QueueField() {
  constexpr std::wstring_view key = L"RtpQueueParams";
  return Def{key,
             [key](const ClientRtpParams& record, JSON::Value& object) {
               // A fresh object supplies the stretch-buffer defaults; only the two delays are
               // copied from the record.
               Network::RtpQueueParams queue;
               queue.RecvDelayMax = static_cast<uint32_t>(record.RecvDelayMax);
               queue.RecvDelay = static_cast<uint32_t>(record.RecvDelay);
               queue.ToJson(object[key]);
             },
             [](ClientRtpParams& record, const JSON::Value* source) {
               Network::RtpQueueParams queue;  // RecvDelayMax 30, RecvDelay 15
               // Reading goes through a default object, so the record's earlier delays never show
               // through. With the member absent, a record holding 40 and 80 ends with RecvDelay
               // 15 and RecvDelayMax 30.
               queue.FromJson(source != nullptr ? *source : EmptyObject());
               record.RecvDelay = static_cast<int32_t>(queue.RecvDelay);
               record.RecvDelayMax = static_cast<int32_t>(queue.RecvDelayMax);
               return true;
             }};
}

// The sync profile; written with the resampler that the receiver will really use: the stored one
// for a PTP scheme (above Channels) unless it is None, Bez6 otherwise.
Def SyncField() {
  constexpr std::wstring_view key = L"RtpIoSyncParams";
  return Def{key,
             [key](const ClientRtpParams& record, JSON::Value& object) {
               // Works on a copy: the record keeps its stored resampler even when another one is
               // written.
               Network::RtpIoSyncParams effective = record.SyncParams;
               // Relies on the order of the enumeration: each scheme numbered above Channels
               // counts as PTP, so a new scheme that is not PTP must not be placed after it. A
               // stored resampler under Channels itself is written as Bez6, and so is None under a
               // PTP scheme.
               const bool ptp = static_cast<int32_t>(effective.Scheme) > static_cast<int32_t>(RtpIoSyncScheme::Channels);
               if (!ptp || effective.ResamplerType == RtpIoResamplerType::None) {
                 effective.ResamplerType = RtpIoResamplerType::Bez6;
               }
               effective.ToJson(object[key]);
             },
             [](ClientRtpParams& record, const JSON::Value* source) {
               return record.SyncParams.FromJson(source != nullptr ? *source : EmptyObject());
             }};
}

// Required: without it the record cannot be read. The format's own result is not used.
Def FormatField() {
  constexpr std::wstring_view key = L"RtpFormat";
  return Def{key,
             [key](const ClientRtpParams& record, JSON::Value& object) {
               JSON::Value& format = object[key];
               format.MakeObject();
               record.RtpFormat.ToJson(format);
             },
             [](ClientRtpParams& record, const JSON::Value* source) {
               // Throwing here ends the read, so RtpAudioDataLength and RtpSyncProtocolVersion,
               // which come later in the table, keep their earlier values.
               if (source == nullptr) throw JSON::Exception("key not found in object{} for item access");
               record.RtpFormat.FromJson(*source);
               return true;
             }};
}

// Optional, but when present it must be an unsigned 32-bit number.
Def DataLengthField() {
  constexpr std::wstring_view key = L"RtpAudioDataLength";
  return Def{key,
             [key](const ClientRtpParams& record, JSON::Value& object) {
               if (record.RtpAudioDataLength) object[key].SetUInt32(*record.RtpAudioDataLength);
             },
             [](ClientRtpParams& record, const JSON::Value* source) {
               // Cleared before GetUInt32 can throw, so a bad number leaves the length empty and
               // not at its earlier value.
               record.RtpAudioDataLength.reset();
               if (source != nullptr) record.RtpAudioDataLength = source->GetUInt32();
               return true;
             }};
}

}  // namespace

// The keys are named from the client's side: the server's addresses are where it sends, so they
// fill SendTransport, and the client's own fill RecvTransport. Moving an entry changes which
// members are already replaced when RtpFormat or RtpAudioDataLength throws.
const JSON::FieldTable<ClientRtpParams>& ClientRtpParams::Fields() {
  // In reading order: a failing member leaves those before it read.
  static const JSON::FieldTable<ClientRtpParams> table{
      AddressField(L"ServerIpAddress1", &ClientRtpParams::SendTransport, &Network::RtpTransportParams::Address1),
      AddressField(L"ServerIpAddress2", &ClientRtpParams::SendTransport, &Network::RtpTransportParams::Address2),
      AddressField(L"ClientIpAddress1", &ClientRtpParams::RecvTransport, &Network::RtpTransportParams::Address1),
      AddressField(L"ClientIpAddress2", &ClientRtpParams::RecvTransport, &Network::RtpTransportParams::Address2),
      JSON::Field<ClientRtpParams, bool>(L"UseTcp", &ClientRtpParams::UseTcp, false),
      PipeNameField(L"TcpAudioSendPipeId", &ClientRtpParams::SendTransport),
      PipeNameField(L"TcpAudioRecvPipeId", &ClientRtpParams::RecvTransport),
      QueueField(),
      SyncField(),
      FormatField(),
      DataLengthField(),
      JSON::Field<ClientRtpParams, int32_t>(L"RtpSyncProtocolVersion", &ClientRtpParams::RtpSyncProtocolVersion, 0),
  };
  return table;
}

void ClientRtpParams::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool ClientRtpParams::FromJson(const JSON::Value& json) {
  // The result of Read is dropped, so a false from a field, such as the one SyncField passes on
  // from SyncParams, does not fail the record; only an exception does.
  Fields().Read(*this, json);  // throws for the two required forms; other members take defaults
  return true;
}

bool ClientRtpParams::IsIncomplete() const noexcept {
  // A stream over pipes needs no addresses, and the pipe names are not checked here.
  if (UseTcp) return false;
  const auto hasAddress = [](const Network::RtpTransportParams& transport) {
    return transport.Address1.IsSet() || transport.Address2.IsSet();
  };
  // One address per direction is enough. With only Address2 set for receiving and only Address1
  // for sending, the record is complete; with both set for receiving and none for sending, it is
  // not.
  return !hasAddress(RecvTransport) || !hasAddress(SendTransport);
}

bool ClientRtpParams::operator==(const ClientRtpParams& other) const {
  // The casts pick the transport block inherited from RtpIoInfo, which is separate from
  // RecvTransport and SendTransport; those two are compared further down. The list is kept by
  // hand, so a new member takes part only once it is added here.
  const auto& stream = static_cast<const Network::RtpIoInfo&>(*this);
  const auto& otherStream = static_cast<const Network::RtpIoInfo&>(other);
  return static_cast<const Network::RtpTransportParams&>(stream) ==
             static_cast<const Network::RtpTransportParams&>(otherStream) &&
         ProtocolVersion == other.ProtocolVersion && RtpSyncProtocolVersion == other.RtpSyncProtocolVersion &&
         RtpFormat.IsEqual(other.RtpFormat) && RtpAudioDataLength == other.RtpAudioDataLength &&
         SyncParams == other.SyncParams && Id == other.Id && RecvTransport == other.RecvTransport &&
         SendTransport == other.SendTransport && OptionList == other.OptionList &&
         SenderSyncSend == other.SenderSyncSend && SenderQueueLength == other.SenderQueueLength &&
         AutoReopen == other.AutoReopen && RecvResampleOnPull == other.RecvResampleOnPull &&
         SendResampleOnPull == other.SendResampleOnPull && AltSyncModeMapping == other.AltSyncModeMapping &&
         RecvEnabled == other.RecvEnabled && SendEnabled == other.SendEnabled;
}

std::unique_ptr<Storage::ValueBase> CreateClientRtpParamsValue() { return MakeStorageValue<ClientRtpParamsValue>(); }

}  // namespace Quorvel::Core
