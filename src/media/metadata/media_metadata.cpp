/*
 * Implements the in-memory side of the metadata record: access by tag name, the lists of artists,
 * authors and categories, and resetting. A tag name leads to a fixed field, to a list seen as one
 * text joined with semicolons, or to a user attribute. List text passes through AddListEntries,
 * which splits it, to AddListEntry, which creates the list on first use; JoinList makes the text
 * again.
 */
#include "media/metadata/media_metadata.h"

#include <array>

#include "media/impl/library_steps.h"
#include "media/impl/library_table_slot.h"

namespace media {
namespace {

// The tag names in the order of the library's table; the last, empty name is the one name lookups
// give for names they do not know.
using TagNames = std::array<std::wstring_view, 11>;
// GetTag and SetTag compare against their own literals, not this table, so a new tag has to be
// added in all three places.
constexpr TagNames kTagNames = {L"Album", L"Artist",      L"Author", L"Category", L"Comment", L"DbName",
                                L"Name",  L"AlbumArtist", L"Title",  L"Genre",    L""};

constinit impl::LibraryTableSlot g_tagNames(kTagNames);

}  // namespace

namespace impl {
void StartMetadataTagNames() noexcept { g_tagNames.Publish(); }
void StopMetadataTagNames() noexcept { g_tagNames.Withdraw(); }
}  // namespace impl

// Uses the implicit copy constructor, so a newly added field is copied without a change here.
std::unique_ptr<IMediaMetadata> MediaMetadata::Clone() const { return std::make_unique<MediaMetadata>(*this); }

std::wstring MediaMetadata::GetTag(std::wstring_view name) const {
  if (name == L"Album") return _album;
  if (name == L"Artist") return GetArtists();
  if (name == L"Author") return GetAuthors();
  if (name == L"Category") return GetCategories();
  if (name == L"Comment") return _comment;
  if (name == L"Name") return _name;
  if (name == L"DbName") return _dbName;
  if (name == L"AlbumArtist") return _albumArtist;
  if (name == L"Title") return _title;
  if (name == L"Genre") return _genre;
  // The map's transparent comparison lets the view be searched for without building a string.
  const auto attribute = _userAttributes.find(name);
  return attribute != _userAttributes.end() ? attribute->second : std::wstring();
}

// The three list tags append instead of replacing: setting Artist to "a;b" and then to "c" reads
// back as "a;b;c". Call ClearLists first to replace, which empties all the lists.
void MediaMetadata::SetTag(std::wstring_view name, const std::wstring& value) {
  if (name == L"Album") return SetAlbum(value);
  if (name == L"Artist") return SetArtists(value);
  if (name == L"Author") return SetAuthors(value);
  if (name == L"Category") return SetCategories(value);
  if (name == L"Comment") return SetComment(value);
  if (name == L"Name") return SetName(value);
  if (name == L"DbName") return SetDbName(value);
  if (name == L"AlbumArtist") return SetAlbumArtist(value);
  if (name == L"Title") return SetTitle(value);
  if (name == L"Genre") return SetGenre(value);
  _userAttributes[std::wstring(name)] = value;
}

std::wstring MediaMetadata::JoinList(int32_t kind) const {
  std::wstring text;
  const auto list = _lists.find(kind);
  if (list == _lists.end()) return text;
  for (const UserAttributeValuePtr& entry : list->second->Values()) {
    // Compares addresses, not names, so a repeated name still gets its separator: two entries "a"
    // give "a;a".
    if (&entry != &list->second->Values().front()) text += L';';
    text += entry->GetName();
  }
  return text;
}

void MediaMetadata::AddListEntry(int32_t kind, UserAttributeValuePtr entry) {
  UserAttributePtr& list = _lists[kind];
  // The index above leaves a null pointer for a kind not seen before.
  if (!list) list = MakeUserAttribute(kind, std::wstring(GetUserAttributeListName(kind)));
  list->AddValue(std::move(entry));
}

void MediaMetadata::AddListEntries(int32_t kind, int32_t type, const std::wstring& text) {
  if (text.empty()) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    AddListEntry(kind, MakeUserAttributeValue(text.substr(start, end - start), type));
    // After the last name end equals the text's size, so start lands beyond it and the loop ends.
    start = end + 1;
  }
}

// Resets the fixed fields and the lists; user attributes are kept. ReadJson and ReadFromSource
// start with this call, so a new field needs a line here or its old value survives a read.
void MediaMetadata::Clear() {
  _album.clear();
  _albumArtist.clear();
  _title.clear();
  _comment.clear();
  _dbName.clear();
  _name.clear();
  _genre.clear();
  _modifyDT = 0;
  _createDT = 0;
  _year = 0;
  _archive = false;
  _endCode.clear();
  _firstReportLine.clear();
  _lastReportLine.clear();
  _headline.clear();
  _nextPlayTime = 0;
  _lists.clear();
}

std::span<const std::wstring_view> MediaMetadata::GetTagNames() const {
  // The span covers all eleven entries, the empty last one included; it is empty while the table
  // is not published.
  const TagNames* names = g_tagNames.Get();
  return names != nullptr ? std::span<const std::wstring_view>(*names) : std::span<const std::wstring_view>();
}

}  // namespace media
