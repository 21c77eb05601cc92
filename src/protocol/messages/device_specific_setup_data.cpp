/*
 * Maps a peer's device-specific settings to and from the JSON object that also holds the message's
 * core keys. One static table drives both directions: Serialize walks it to write, Deserialize to
 * read. Plain entries tolerate a bad value, while the board codecs throw, which Deserialize hands
 * back as an ErrInfo. The SIP account lists are spread over numbered keys that share one count,
 * "max-chans".
 */
#include "protocol/messages/device_specific_setup_data.h"

#include "foundation/json/field_kinds.h"
#include "foundation/json/field_table_result.h"
#include "foundation/json/indexed_fields.h"
#include "protocol/fields/record_fields.h"

namespace Network::Quorvel {
namespace {

using Data = DeviceSpecificSetupData;
using JSON::Field;
using JSON::IndexedFamily;

// Compared exactly, case included, with an entry's "Name"; an entry of another name is skipped and
// does not fail the message.
constexpr const wchar_t* kBoardKind = L"Km504MicBoardSpecific";

// "board-revision": present, it must be an unsigned 32-bit number.
struct BoardRevisionCodec {
  void Write(JSON::Value& target, const uint32_t& revision) const { target.SetUInt32(revision); }
  bool Read(const JSON::Value& source, uint32_t& revision) const {
    // The library's exception is replaced by one that names the key, so the error text tells which
    // value was bad. Read therefore gives true or throws, and never reports an unreadable value by
    // returning false: -1, for example, ends in the exception.
    try {
      revision = source.GetUInt32();
    } catch (const JSON::Exception&) {
      throw JSON::Exception("Cannot deserialize board-revision");
    }
    return true;
  }
};

// "board-type-specific": an array of board entries, each an object with its "map_key" and
// "Name"; only KM504 microphone boards are known. Never written.
JSON::FieldDef<Data> BoardTypeSpecificField() {
  // The null second member is the place of the write function, which makes this entry read-only;
  // the lambda is the reader.
  return JSON::FieldDef<Data>{
      L"board-type-specific", nullptr, [](Data& record, const JSON::Value* source) {
        // A null source means the key is absent. That is no error, and the map is left as it was,
        // so boards from an earlier read into the same object remain.
        if (source == nullptr) return true;
        if (source->GetType() != JSON::ValueType::Array) {
          throw JSON::Exception("Cannot deserialize board-type-specific");
        }
        source->ForEachElement([&record](const JSON::Value& entry) {
          // One element that is no object stops the whole array, but boards stored from the
          // elements before it stay in the map.
          if (entry.GetType() != JSON::ValueType::Object) {
            throw JSON::Exception("Cannot deserialize map_key of board-type-specific");
          }
          const JSON::Value* key = entry.FindMember(L"map_key");
          // A missing key or one of another type only skips the entry, whereas an integer out of
          // range fails the message below: "map_key": "3" is passed over, "map_key": -1 throws.
          if (key == nullptr || key->GetType() != JSON::ValueType::Integer) return;
          const int64_t mapKey = key->GetInt64();
          // The range is checked on the 64-bit value before the cast to uint32_t; without it
          // 4294967297 would wrap to 1 and pass for board 1. The check also comes before the name
          // test, so a bad number fails the message even for a board of an unknown kind.
          if (mapKey < 0 || mapKey > INT32_MAX) throw JSON::Exception("Cannot deserialize map_key of board-type-specific");
          if (entry.GetWStringOr(L"Name", L"") != kBoardKind) return;
          // The outcome of FromJson is dropped on purpose of the cast, so once the call returns
          // the board is stored under its key whatever was reported.
          QuorvelCommon::Km504MicBoardSpecific board;
          (void)board.FromJson(entry);
          record.BoardTypeSpecific.emplace(static_cast<uint32_t>(mapKey), board);  // the first stays
        });
        return true;
      }};
}

}  // namespace

const JSON::FieldTable<Data>& Data::Fields() {
  using Strings = JSON::ListCodec<std::wstring>;
  // The nine numbered families stand in one group because they share the count: SipDom[1] belongs
  // to "sip-dom-1" and SipLgn[1] to "sip-lgn-1", so one index means one account across all of
  // them. The three families given the Strings codec hold a whole list per index, and each such
  // list is itself optional, which keeps an unset list apart from an empty one.
  static const JSON::FieldTable<Data> table{
      Field(L"registration-mode", &Data::RegistrationMode, std::nullopt,
            RecordFields::ExactNameCodec(QuorvelCommon::kDectRegistrationModeNames)),
      Field(L"UseScreensaver", &Data::UseScreensaver),
      Field(L"ScreensaverOnTimeS", &Data::ScreensaverOnTimeS),
      Field(L"ScreensaverText", &Data::ScreensaverText),
      JSON::ListField(L"sip-transport-list", &Data::SipTransportList),
      JSON::IndexedFamilies<Data>(
          {L"max-chans", kMaxIndexes, JSON::NoCount::KeepsLists},
          {IndexedFamily(L"sip-dom-", &Data::SipDom), IndexedFamily(L"sip-lgn-", &Data::SipLgn),
           IndexedFamily(L"sip-usrn-", &Data::SipUsrn), IndexedFamily(L"sip-pwd-", &Data::SipPwd),
           IndexedFamily(L"sip-abon-transport-", &Data::SipAbonTransport),
           IndexedFamily(L"sip-auto-join-enabled-", &Data::SipAutoJoinEnabled),
           IndexedFamily(L"sip-assist-nums-", &Data::SipAssistNums, {}, Strings{}),
           IndexedFamily(L"sip-assist-ids-", &Data::SipAssistIds, {}, Strings{}),
           IndexedFamily(L"sip-proxy-list-", &Data::SipProxyList, {}, Strings{})}),
      Field(L"use-headset", &Data::UseHeadset),
      Field(L"headset-speaker-gain", &Data::HeadsetSpeakerGain),
      Field(L"headset-mic-gain", &Data::HeadsetMicGain),
      Field(L"device-speaker-gain", &Data::DeviceSpeakerGain),
      Field(L"device-mic-gain", &Data::DeviceMicGain),
      Field(L"board-info", &Data::BoardInfo),
      JSON::StrictField(L"board-revision", &Data::BoardRevision, JSON::WhenAbsent::Keeps, BoardRevisionCodec{}),
      JSON::ListField(L"board-info-extended", &Data::BoardInfoExtended),
      Field(L"system", &Data::System),
      Field(L"mobile-device-token", &Data::MobileDeviceToken),
      Field(L"apns-is-production", &Data::ApnsIsProduction),
      Field(L"info-channel-view", &Data::InfoChannelView),
      Field(L"info-channel-top-view", &Data::InfoChannelTopView),
      Field(L"gpi", &Data::Gpi),
      Field(L"gpo", &Data::Gpo),
      Field(L"rtp-buffer-stat-period", &Data::RtpBufferStatPeriod),
      Field(L"AbonentPage", &Data::AbonentPage),
      Field(L"rtp-delay-max-ms", &Data::RtpDelayMaxMs),
      Field(L"rtp-delay-ms", &Data::RtpDelayMs),
      Field(L"gpi-amount", &Data::GpiAmount),
      Field(L"gpo-amount", &Data::GpoAmount),
      Field(L"custom-slots-layout-columns", &Data::CustomSlotsLayoutColumns),
      Field(L"custom-slots-layout-rows", &Data::CustomSlotsLayoutRows),
      Field(L"ChanCtrlBlockingMode", &Data::ChanCtrlBlockingMode),
      BoardTypeSpecificField(),
  };
  return table;
}

// Virtual, so a derived class can add keys of its own around this call. The ERR_INFO value names
// this method as the origin of the result.
ErrInfo Data::Serialize(JSON::Value& target) const {
  return JSON::WriteFields(ERR_INFO("Network::Quorvel::DeviceSpecificSetupData::Serialize"), Fields(), *this, target);
}

// Members are filled in place, not in a copy, so after a failure the object may hold a mix of new
// and earlier values.
ErrInfo Data::Deserialize(const JSON::Value& source) {
  return JSON::ReadFields(ERR_INFO("Network::Quorvel::DeviceSpecificSetupData::Deserialize"), Fields(), *this,
                          source);
}

}  // namespace Network::Quorvel
