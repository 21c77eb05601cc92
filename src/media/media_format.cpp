/*
 * Stores a format's media type in JSON by name; reading compares the named type with the object's
 * own and never adopts it.
 */
#include "media/media_format.h"

#include <string>

#include "foundation/json/json_value.h"

namespace media {

void MediaFormat::ToJson(JSON::Value& json) const {
  json[L"MediaType"].SetString(std::wstring(GetMediaTypeName(_mediaType)));
}

bool MediaFormat::FromJson(const JSON::Value& json) {
  const std::wstring name = json.GetWStringOr(L"MediaType", GetMediaTypeName(MediaType::Undefined));
  // An unknown name looks up as Undefined, so it matches only a format of that type.
  return GetMediaTypeByName(name) == _mediaType;
}

}  // namespace media
