/*
 * Declares the record that keeps catalogue data as plain fields, as lists of entries by kind, and
 * as free user attributes. Simple setters replace a field, while artists, authors and categories
 * are split into entries and appended to their list. The JSON, string map and source conversions
 * work on the same fields, and both reading methods clear the record before filling it.
 */
#pragma once
// The media metadata record (see IMediaMetadata). Holds a use of the media library.

#include <cstdint>
#include <map>
#include <string>

#include "media/impl/library_init_term.h"
#include "media/metadata/media_metadata_interface.h"

namespace media {

// The library use is a private base, so it is taken before the fields are built and given up after
// they are destroyed.
class MediaMetadata final : public IMediaMetadata, private impl::LibraryInitTerm {
 public:
  MediaMetadata() = default;

  std::unique_ptr<IMediaMetadata> Clone() const override;
  std::wstring GetTag(std::wstring_view name) const override;
  // The three list getters build a new string on each call, unlike the plain getters below, whose
  // references show later changes to the record.
  std::wstring GetArtists() const override { return JoinList(kMetadataArtists); }
  std::wstring GetAuthors() const override { return JoinList(kMetadataAuthors); }
  std::wstring GetCategories() const override { return JoinList(kMetadataCategories); }
  const std::wstring& GetAlbum() const override { return _album; }
  const std::wstring& GetAlbumArtist() const override { return _albumArtist; }
  const std::wstring& GetTitle() const override { return _title; }
  const std::wstring& GetComment() const override { return _comment; }
  const std::wstring& GetDbName() const override { return _dbName; }
  const std::wstring& GetName() const override { return _name; }
  const std::wstring& GetGenre() const override { return _genre; }
  uint64_t GetModifyDT() const override { return _modifyDT; }
  uint64_t GetCreateDT() const override { return _createDT; }
  int32_t GetYear() const override { return _year; }

  // Returns true also when the document has no place for the record; false means a JSON exception
  // was caught.
  bool WriteJson(JSON::Value& root) const override;
  bool ReadJson(const JSON::Value& root) override;
  void ReadFromSource(std::shared_ptr<const IMetadataSource> source) override;

  void Clear() override;
  std::span<const std::wstring_view> GetTagNames() const override;
  void ClearLists() override { _lists.clear(); }
  void AddListEntry(int32_t kind, UserAttributeValuePtr entry) override;
  const Lists& GetLists() const override { return _lists; }
  std::map<std::string, std::wstring> ToStringInfoMap() const override;

  void SetTag(std::wstring_view name, const std::wstring& value) override;
  void SetAlbum(const std::wstring& value) override { _album = value; }
  // Entries set from text get type 0, whereas ReadJson gives its entries the document's type.
  void SetArtists(const std::wstring& value) override { AddListEntries(kMetadataArtists, 0, value); }
  void SetAuthors(const std::wstring& value) override { AddListEntries(kMetadataAuthors, 0, value); }
  void SetCategories(const std::wstring& value) override { AddListEntries(kMetadataCategories, 0, value); }
  void SetAlbumArtist(const std::wstring& value) override { _albumArtist = value; }
  void SetTitle(const std::wstring& value) override { _title = value; }
  void SetComment(const std::wstring& value) override { _comment = value; }
  void SetDbName(const std::wstring& value) override { _dbName = value; }
  void SetName(const std::wstring& value) override { _name = value; }
  void SetGenre(const std::wstring& value) override { _genre = value; }
  void SetModifyDT(uint64_t value) override { _modifyDT = value; }
  void SetCreateDT(uint64_t value) override { _createDT = value; }
  void SetYear(int32_t value) override { _year = value; }

 private:
  // The entry names in order, separated by ";"; empty when the record has no list of that kind.
  std::wstring JoinList(int32_t kind) const;
  // One entry of `type` per ";"-separated name of `text` (a;;b gives a, an empty name and b; a
  // trailing ";" adds nothing).
  void AddListEntries(int32_t kind, int32_t type, const std::wstring& text);
  // The catalogue part; false when the document has no "FONO_INFO" object.
  bool WriteJsonMembers(JSON::Value& root) const;

  std::wstring _album;
  std::wstring _albumArtist;
  std::wstring _title;
  std::wstring _comment;
  std::wstring _dbName;
  std::wstring _name;
  std::wstring _genre;
  uint64_t _modifyDT = 0;
  uint64_t _createDT = 0;
  // Signed here but stored in JSON as unsigned 32-bit; the casts in both directions restore a
  // negative year.
  int32_t _year = 0;
  // Has no setter: only ReadJson and ReadFromSource give it a value, and Clear resets it.
  bool _archive = false;
  std::wstring _endCode;
  std::wstring _firstReportLine;
  std::wstring _lastReportLine;
  // Filled by ReadFromSource and given out by ToStringInfoMap; the JSON document does not carry
  // it.
  std::wstring _headline;
  uint64_t _nextPlayTime = 0;  // 0: none
  // Keyed by list kind; a list appears with its first entry, so a missing key means no entries.
  Lists _lists;
  // Values of tag names that GetTag and SetTag do not know. The transparent comparison allows
  // lookup by string view.
  std::map<std::wstring, std::wstring, std::less<>> _userAttributes;
};

}  // namespace media
