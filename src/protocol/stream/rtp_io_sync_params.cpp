/*
 * Chooses a synchronisation profile for a kind of peer and converts profiles to and from JSON.
 * Both conversions run through one field table, which holds the two members as names.
 */
#include "protocol/stream/rtp_io_sync_params.h"

#include "protocol/fields/record_fields.h"

namespace Network {

namespace {

constexpr EnumJsonForm<RtpIoSyncScheme> kSchemeForm{RtpIoSyncScheme::NoSync, &RtpIoSyncSchemeToName,
                                                    &RtpIoSyncSchemeFromName};
// None applies to an absent key and differs from the member's initial Bez6, so reading an empty
// object into a new record changes its resampler to None.
constexpr EnumJsonForm<RtpIoResamplerType> kResamplerForm{RtpIoResamplerType::None, &RtpIoResamplerTypeToName,
                                                          &RtpIoResamplerTypeFromName};

}  // namespace

RtpIoSyncParams RtpIoSyncParams::DefaultForDeviceType(DeviceType type) noexcept {
  switch (type) {
    case DeviceType::KM503:
    case DeviceType::KM504:
    case DeviceType::KM507:
    case DeviceType::Desktop:
    case DeviceType::Trunk:
    case DeviceType::Ingest:
      return {RtpIoSyncScheme::PtpOff, RtpIoResamplerType::Bez6};
    case DeviceType::SipProxy:
      return {RtpIoSyncScheme::Channels, RtpIoResamplerType::None};
    default:
      // Reached only by types not named above, so those keep their profile whatever this test
      // would say of them.
      if (IsPtpPanelDeviceType(type)) return {RtpIoSyncScheme::PtpOff_KM5XX, RtpIoResamplerType::Bez6};
      return {RtpIoSyncScheme::NoSync, RtpIoResamplerType::None};
  }
}

const JSON::FieldTable<RtpIoSyncParams>& RtpIoSyncParams::Fields() {
  static const JSON::FieldTable<RtpIoSyncParams> table{
      RecordFields::NameField(L"Scheme", &RtpIoSyncParams::Scheme, kSchemeForm),
      RecordFields::NameField(L"ResamplerType", &RtpIoSyncParams::ResamplerType, kResamplerForm),
  };
  return table;
}

void RtpIoSyncParams::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool RtpIoSyncParams::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);
  return true;
}

}  // namespace Network
