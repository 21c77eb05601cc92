// The external forms of the media metadata record: its JSON document part, the map of keys to
// texts and the key-value source.

#include <utility>

#include "foundation/json/json_exception.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "media/metadata/media_metadata.h"

namespace media {
namespace {

// The list members of the document, in the order they are written and read, with the singular
// tag a document may hold instead.
struct ListMember {
  int32_t kind;
  const wchar_t* member;
  const wchar_t* singular;
};
// The plural member is what gets written; the singular one is only read, and only when the plural
// is absent.
constexpr ListMember kListMembers[] = {
    {kMetadataArtists, L"Artists", L"Artist"},
    {kMetadataAuthors, L"Authors", L"Author"},
    {kMetadataCategories, L"Categories", L"Category"},
};

// The text members of "FONO_STRING_INFO" and the record's field each holds.
struct TextMember {
  const wchar_t* key;
  // Pointer to a member, so one loop can assign fields of any record.
  std::wstring MediaMetadata::*field;
};

}  // namespace

// Fills the document's existing "FONO_INFO" object and never creates one. False means nothing was
// written, and WriteJson then leaves the user attributes out as well.
bool MediaMetadata::WriteJsonMembers(JSON::Value& root) const {
  JSON::Value* fono = root.FindMember(L"FONO_INFO");
  if (fono == nullptr || fono->GetType() != JSON::ValueType::Object) return false;
  JSON::Value& info = (*fono)[L"FONO_STRING_INFO"];
  // Starts the block afresh: empty lists are skipped below, so members of an earlier write could
  // otherwise remain.
  info.ClearContent();
  info.MakeObject();
  for (const ListMember& list : kListMembers) {
    const auto found = _lists.find(list.kind);
    if (found == _lists.end() || found->second->Values().empty()) continue;
    const auto& entries = found->second->Values();
    JSON::Value& member = info[list.member];
    // A single entry is written as the member itself, without an array; two or more become array
    // elements.
    if (entries.size() == 1) {
      entries.front()->ToJson(member);
      continue;
    }
    member.Resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) entries[i]->ToJson(member[i]);
  }
  info[L"Album"].SetString(_album);
  info[L"Comment"].SetString(_comment);
  info[L"DbName"].SetString(_dbName);
  info[L"Name"].SetString(_name);
  info[L"Genre"].SetString(_genre);
  info[L"AlbumArtist"].SetString(_albumArtist);
  info[L"Title"].SetString(_title);
  info[L"CreateDT"].SetUInt64(_createDT);
  info[L"ModifyDT"].SetUInt64(_modifyDT);
  // A year of -1 is written as 4294967295, which the cast in ReadJson turns back into -1.
  info[L"Year"].SetUInt32(static_cast<uint32_t>(_year));
  info[L"EndCode"].SetString(_endCode);
  info[L"Archive"].SetUInt32(_archive ? 1 : 0);
  info[L"FirstReportLine"].SetString(_firstReportLine);
  info[L"LastReportLine"].SetString(_lastReportLine);
  info[L"NextPlayTime"].SetUInt64(_nextPlayTime);
  return true;
}

// Only JSON exceptions become a false result; others, such as a failed allocation, pass through to
// the caller. The document may then be partly written, since nothing is rolled back.
bool MediaMetadata::WriteJson(JSON::Value& root) const {
  try {
    // A document without the catalogue part takes nothing, the user attributes neither.
    if (!WriteJsonMembers(root)) return true;
    // The user attributes go into a "ValStorage" the document already has; without one they are
    // left out and the call still succeeds.
    JSON::Value* storage = root.FindMember(L"ValStorage");
    if (storage == nullptr) return true;
    JSON::Value& attributes = (*storage)[L"MediaMetadata"];
    // Sets one member per attribute and removes none, so names already in the document but not in
    // this record stay.
    for (const auto& [name, value] : _userAttributes) attributes[name].SetString(value);
    return true;
  } catch (const JSON::Exception&) {
    return false;
  }
}

// Replaces the record with the document's content. A missing catalogue part is a success that
// leaves the fields and lists empty, while a part of the wrong type gives false. After an
// exception the record keeps what was read up to that point.
bool MediaMetadata::ReadJson(const JSON::Value& root) {
  Clear();
  try {
    const JSON::Value* fono = root.FindMember(L"FONO_INFO");
    if (fono == nullptr) return true;
    if (fono->GetType() != JSON::ValueType::Object) return false;
    const JSON::Value* info = fono->FindMember(L"FONO_STRING_INFO");
    if (info == nullptr) return true;
    if (info->GetType() != JSON::ValueType::Object) return false;
    // The type stands at the document's root, not in the catalogue part, and applies to all list
    // entries.
    const int32_t type = root.GetInt32Or(L"Type", 0);
    for (const ListMember& list : kListMembers) {
      if (const JSON::Value* member = info->FindMember(list.member)) {
        JSON::ForEachElement(*member, [&](const JSON::Value& element) {
          UserAttributeValuePtr entry = MakeUserAttributeValueFromJson(element);
          // Overrides any type the entry took from its own JSON.
          entry->SetType(type);
          AddListEntry(list.kind, std::move(entry));
        });
      } else {
        // The older-style single text may hold several names: "a;b" under the singular tag adds
        // two entries. With neither member present the text is empty and adds nothing.
        AddListEntries(list.kind, type, info->GetWStringOr(list.singular, L""));
      }
    }
    // Defined inside the method because the fields are private and could not be named from the
    // namespace above.
    static constexpr TextMember kTexts[] = {
        {L"Album", &MediaMetadata::_album},         {L"Comment", &MediaMetadata::_comment},
        {L"DbName", &MediaMetadata::_dbName},       {L"Name", &MediaMetadata::_name},
        {L"AlbumArtist", &MediaMetadata::_albumArtist}, {L"Title", &MediaMetadata::_title},
        {L"Genre", &MediaMetadata::_genre},
    };
    for (const TextMember& text : kTexts) this->*text.field = info->GetWStringOr(text.key, L"");
    _createDT = info->GetUInt64Or(L"CreateDT", 0);
    _modifyDT = info->GetUInt64Or(L"ModifyDT", 0);
    _year = static_cast<int32_t>(info->GetUInt32Or(L"Year", 0));
    _archive = info->GetUInt32Or(L"Archive", 0) != 0;
    _endCode = info->GetWStringOr(L"EndCode", L"");
    _firstReportLine = info->GetWStringOr(L"FirstReportLine", L"");
    _lastReportLine = info->GetWStringOr(L"LastReportLine", L"");
    _nextPlayTime = info->GetUInt64Or(L"NextPlayTime", 0);
    const JSON::Value* storage = root.FindMember(L"ValStorage");
    // Reached only when the catalogue block was found, so attributes without that block are not
    // read.
    const JSON::Value* attributes = storage != nullptr ? storage->FindMember(L"MediaMetadata") : nullptr;
    if (attributes != nullptr) {
      attributes->ForEachMember([&](const std::wstring& name, const JSON::Value& value) {
        // An attribute of the same name is overwritten; others already in the record stay, as
        // Clear does not remove them.
        _userAttributes[name] = value.GetWString();
      });
    }
    return true;
  } catch (const JSON::Exception&) {
    return false;
  }
}

// Numbers become decimal text. Some keys differ from the JSON members: the modification time is
// "ModifyFT" and the year "SongYear", the same keys ReadFromSource uses. A next play time of 0
// becomes the text "NULL", not "0". The lists, the user attributes, DbName and the creation time
// are not included.
std::map<std::string, std::wstring> MediaMetadata::ToStringInfoMap() const {
  return {
      {"Album", _album},
      {"AlbumArtist", _albumArtist},
      {"Archive", _archive ? L"1" : L"0"},
      {"Comment", _comment},
      {"EndCode", _endCode},
      {"FirstReportLine", _firstReportLine},
      {"Genre", _genre},
      {"Headline", _headline},
      {"LastReportLine", _lastReportLine},
      {"ModifyFT", std::to_wstring(_modifyDT)},
      {"Name", _name},
      {"NextPlayTime", _nextPlayTime != 0 ? std::to_wstring(_nextPlayTime) : L"NULL"},
      {"SongYear", std::to_wstring(_year)},
      {"Title", _title},
  };
}

// Fills the record from key-value pairs. A null source leaves it cleared, and fields not read here
// keep their cleared values.
void MediaMetadata::ReadFromSource(std::shared_ptr<const IMetadataSource> source) {
  Clear();
  if (!source) return;
  // Source texts are UTF-8; a missing key falls back to the empty string.
  const auto text = [&](const char* key) { return Utf8ToWide(source->GetText(key, std::string())); };
  _name = text("Name");
  _album = text("Album");
  _comment = text("Comment");
  // The source delivers signed numbers, so a negative value would wrap to a very large unsigned
  // one.
  _modifyDT = static_cast<uint64_t>(source->GetInt64("ModifyFT", 0));
  _nextPlayTime = static_cast<uint64_t>(source->GetInt64("NextPlayTime", 0));
  _archive = source->GetInt32("Archive", 0) != 0;
  _year = source->GetInt32("SongYear", 0);
  _endCode = text("EndCode");
  _firstReportLine = text("FirstReportLine");
  _lastReportLine = text("LastReportLine");
  _headline = text("Headline");
  // Drops this call's share of the source. The text lambda refers to the same pointer, so no read
  // may follow this line.
  source.reset();
}

}  // namespace media
