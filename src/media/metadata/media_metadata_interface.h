#pragma once
// The descriptive record a media file carries: catalogue texts (album, title, comment ...), a
// few numbers and time stamps, three named lists (artists, authors, categories) and free user
// attributes, with access by tag name and three external forms: a JSON document part, a map of
// keys to texts, and a key-value source to fill it from. The record stores what it is given and
// checks nothing. One thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "media/metadata/user_attribute.h"

namespace JSON {
class Value;
}

namespace media {

// A typed key-value store the record can be filled from (a catalogue's row). Texts are UTF-8.
class IMetadataSource {
 public:
  virtual ~IMetadataSource() = default;
  virtual std::string GetText(const char* key, const std::string& fallback) const = 0;
  virtual int64_t GetInt64(const char* key, int64_t fallback) const = 0;
  virtual int32_t GetInt32(const char* key, int32_t fallback) const = 0;
};

class IMediaMetadata {
 public:
  // The lists by kind (MetadataListKind); a list exists once something was added to it.
  using Lists = std::map<int32_t, UserAttributePtr>;

  virtual ~IMediaMetadata() = default;

  // A new record with copies of every field; the lists themselves are shared with this one.
  virtual std::unique_ptr<IMediaMetadata> Clone() const = 0;

  // A tag by name: "Album", "Artist", "Author", "Category", "Comment", "Name", "DbName",
  // "AlbumArtist", "Title", "Genre" (names compare exactly); any other name reads the user
  // attribute of that name, or the empty text.
  virtual std::wstring GetTag(std::wstring_view name) const = 0;
  // The names of a list joined with ";".
  virtual std::wstring GetArtists() const = 0;
  virtual std::wstring GetAuthors() const = 0;
  virtual std::wstring GetCategories() const = 0;
  virtual const std::wstring& GetAlbum() const = 0;
  virtual const std::wstring& GetAlbumArtist() const = 0;
  virtual const std::wstring& GetTitle() const = 0;
  virtual const std::wstring& GetComment() const = 0;
  virtual const std::wstring& GetDbName() const = 0;
  virtual const std::wstring& GetName() const = 0;
  virtual const std::wstring& GetGenre() const = 0;
  virtual uint64_t GetModifyDT() const = 0;
  virtual uint64_t GetCreateDT() const = 0;
  virtual int32_t GetYear() const = 0;

  // Writes the record into a document root (an object): the texts, numbers and lists under
  // "FONO_INFO" / "FONO_STRING_INFO" (only when "FONO_INFO" is there), the user attributes under
  // "ValStorage" / "MediaMetadata" (only when "ValStorage" is there). False when the document
  // cannot hold them (a root or "ValStorage" that is not an object), with part written.
  virtual bool WriteJson(JSON::Value& root) const = 0;
  // Clears the record (keeping the user attributes) and reads it from a document root. True
  // also without "FONO_INFO"; false when it or "FONO_STRING_INFO" is not an object, or when a
  // user attribute is not a text, with the record partly read.
  virtual bool ReadJson(const JSON::Value& root) = 0;
  // Clears the record and reads the source's keys "Name", "Album", "Comment", "EndCode",
  // "FirstReportLine", "LastReportLine", "Headline" (texts), "ModifyFT", "NextPlayTime" (64-bit)
  // and "Archive", "SongYear" (32-bit).
  virtual void ReadFromSource(std::shared_ptr<const IMetadataSource> source) = 0;

  // Empties every text and number and removes the lists; the user attributes stay.
  virtual void Clear() = 0;
  // The tag names, in the order of the library's table; empty while the library is not started.
  virtual std::span<const std::wstring_view> GetTagNames() const = 0;
  virtual void ClearLists() = 0;
  // Appends an entry to the list of the kind, made with its name when absent.
  virtual void AddListEntry(int32_t kind, UserAttributeValuePtr entry) = 0;
  virtual const Lists& GetLists() const = 0;
  // The fourteen keys "Album", "AlbumArtist", "Archive", "Comment", "EndCode",
  // "FirstReportLine", "Genre", "Headline", "LastReportLine", "ModifyFT", "Name",
  // "NextPlayTime" ("NULL" for 0), "SongYear", "Title", numbers in decimal.
  virtual std::map<std::string, std::wstring> ToStringInfoMap() const = 0;

  // A tag by name, as GetTag reads it; a list tag adds one entry per ";"-separated name; any
  // other name sets the user attribute of that name.
  virtual void SetTag(std::wstring_view name, const std::wstring& value) = 0;
  virtual void SetAlbum(const std::wstring& value) = 0;
  // Each adds an entry of type 0 per ";"-separated name to its list; an empty text adds none.
  virtual void SetArtists(const std::wstring& value) = 0;
  virtual void SetAuthors(const std::wstring& value) = 0;
  virtual void SetCategories(const std::wstring& value) = 0;
  virtual void SetAlbumArtist(const std::wstring& value) = 0;
  virtual void SetTitle(const std::wstring& value) = 0;
  virtual void SetComment(const std::wstring& value) = 0;
  virtual void SetDbName(const std::wstring& value) = 0;
  virtual void SetName(const std::wstring& value) = 0;
  virtual void SetGenre(const std::wstring& value) = 0;
  virtual void SetModifyDT(uint64_t value) = 0;
  virtual void SetCreateDT(uint64_t value) = 0;
  virtual void SetYear(int32_t value) = 0;

 protected:
  IMediaMetadata() = default;
  IMediaMetadata(const IMediaMetadata&) = default;
  IMediaMetadata& operator=(const IMediaMetadata&) = default;
};

using MediaMetadataPtr = std::shared_ptr<IMediaMetadata>;

}  // namespace media
