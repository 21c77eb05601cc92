/*
 * Holds the opening, the stream records, the byte access and the logging that file formats share.
 * Open runs the subclass's ParseFile, which registers streams through AddAudioChannel and can read
 * bytes through Seek, Tell and Read; the getters then answer from those records. ClearStreams
 * returns the object to having no streams, both before a parse and after a failed one. The file
 * handle itself stays until the destructor, so a failed Open does not close it.
 */
#include "media/files/media_file.h"

#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/time/perf_counter.h"
#include "media/metadata/media_metadata.h"

namespace media {
namespace {

// constinit rules out initialisation at run time, so the slot is ready even for a file constructed
// during static initialisation.
constinit impl::UsageCounterSlot g_liveFiles("MediaFile");

std::wstring Quoted(const std::wstring& name) { return L"\"" + name + L"\""; }

}  // namespace

// Members are initialised in declaration order, not in the order of this list. _log must stay
// declared before the two flags that query it, and _name after the checker and the statistic,
// because moving from name leaves nothing dependable for them to copy.
MediaFile::MediaFile(std::unique_ptr<fs::IFile> file, std::wstring name)
    : _ptsChecker(L"MediaFile", name),
      _usageCount(g_liveFiles),
      _log(GetEnvironmentDebugLog()),
      _verbose(_log && _log->IsLogEnabled(L"MediaFile")),
      _statistics(_log && _log->IsLogEnabled(L"MediaFile-Stat")),
      _statistic(L"Statistic (microsec) MediaFile::GetMediaData(): " + name),
      _file(std::move(file)),
      _name(std::move(name)) {
  // The factor turns counter ticks into microseconds: at 10,000,000 ticks per second it is 0.1.
  if (_statistics) _statistic.Setup(1, 1000000.0 / static_cast<double>(GetPerfFrequency()));
  LogLine(1, L"MediaFile: constructed: " + Quoted(_name));
}

// The subclass part is already destroyed here, so a virtual call would no longer reach its
// overrides.
MediaFile::~MediaFile() {
  if (_file) {
    _file->Close();
    _file.reset();
  }
  ClearStreams();
  if (_statistics) _statistic.LogAndReset();
  LogLine(1, L"MediaFile: destructed: " + Quoted(_name));
}

// This cannot move into MediaFile's constructor: ParseFile and RewindToData are pure virtual until
// the subclass's constructor runs. The opened flag is set after the last step, so an early return
// leaves it false.
bool MediaFile::Open() {
  _opened = false;
  ClearStreams();
  // ClearStreams drops the metadata as well, so the new object has to be made after it and before
  // ParseFile.
  _metadata = std::make_shared<MediaMetadata>();
  uint64_t position = 0;
  if (!_file || !_file->Seek(0, fs::kSeekBegin, position)) return false;
  _fileTime = _file->GetModificationTimeRaw();
  uint64_t size = 0;
  if (!_file->GetSize(size) || size == 0) return false;
  _fileSize = size;
  if (!ParseFile()) {
    // Streams added before the parse failed are dropped too; afterwards the file size is 0 and the
    // metadata null.
    ClearStreams();
    return false;
  }
  OnParsed();
  RewindToData();
  _opened = true;
  for (uint64_t i = 0; i < _videoStreams.size(); ++i) {
    LogStreamFormat(MediaType::Video, i, L"origin", _videoStreams[i]->StoredFormat.get());
  }
  for (uint64_t i = 0; i < _audioStreams.size(); ++i) {
    LogStreamFormat(MediaType::Audio, i, L"origin", _audioStreams[i]->StoredFormat.get());
  }
  LogLine(1, L"MediaFile: Opened OK");
  return true;
}

void MediaFile::ClearStreams() {
  _fileSize = 0;
  _fileTime = 0;
  for (const MediaFileAudioChannelPtr& stream : _audioStreams) stream->Empty();
  _audioStreams.clear();
  for (const MediaFileVideoChannelPtr& stream : _videoStreams) stream->Empty();
  _videoStreams.clear();
  _queue.clear();
  _metadata.reset();
}

MediaFileAudioChannelPtr MediaFile::CreateAudioChannel(uint64_t index) {
  return std::make_shared<MediaFileAudioChannel>(this, index);
}

MediaFileVideoChannelPtr MediaFile::CreateVideoChannel(uint64_t index) {
  return std::make_shared<MediaFileVideoChannel>(this, index);
}

// The index is the count before the push, so the first stream gets 0 and its record sits at that
// place in _audioStreams. Creation goes through the virtual CreateAudioChannel, which lets a
// subclass supply its own kind of record.
uint64_t MediaFile::AddAudioChannel(const AudioFormatPtr& format) {
  if (!format) return kNoIndex;
  const uint64_t index = _audioStreams.size();
  MediaFileAudioChannelPtr stream = CreateAudioChannel(index);
  _audioStreams.push_back(stream);
  stream->StoredFormat = format;
  stream->SourceFormat = format;
  stream->ReadPosition = {0, format->GetSampleFreq()};
  // The rate matters even while the length is 0, since SeekAudioStream refuses a target whose rate
  // differs from the duration's. At 48000 Hz this is {0, 48000} until the parser stores a length.
  stream->Duration = {0, format->GetSampleFreq()};
  return index;
}

uint64_t MediaFile::GetStreamCount(MediaType type) const {
  if (type == MediaType::Audio) return _audioStreams.size();
  if (type == MediaType::Video) return _videoStreams.size();
  return 0;
}

AudioFormatPtr MediaFile::GetAudioStreamFormat(uint64_t index) const {
  const auto* stream = StreamAt(_audioStreams, index);
  return stream != nullptr ? stream->StoredFormat : nullptr;
}

VideoFormatPtr MediaFile::GetVideoStreamFormat(uint64_t index) const {
  const auto* stream = StreamAt(_videoStreams, index);
  return stream != nullptr ? stream->StoredFormat : nullptr;
}

// Null for an index out of range and also for a stream whose record holds no streaming format.
AudioFormatPtr MediaFile::GetAudioStreamingFormat(uint64_t index) const {
  const auto* stream = StreamAt(_audioStreams, index);
  return stream != nullptr ? stream->StreamingFormat : nullptr;
}

VideoFormatPtr MediaFile::GetVideoStreamingFormat(uint64_t index) const {
  const auto* stream = StreamAt(_videoStreams, index);
  return stream != nullptr ? stream->StreamingFormat : nullptr;
}

// An index out of range gives a default counter, not zero samples at some rate.
SampleCounter MediaFile::GetAudioStreamDuration(uint64_t index) const {
  const auto* stream = StreamAt(_audioStreams, index);
  return stream != nullptr ? stream->Duration : SampleCounter();
}

MediaTime MediaFile::GetVideoStreamDuration(uint64_t index) const {
  const auto* stream = StreamAt(_videoStreams, index);
  return stream != nullptr ? stream->Duration : MediaTime();
}

SampleCounter MediaFile::GetAudioStreamingDuration(uint64_t index) const {
  const auto* stream = StreamAt(_audioStreams, index);
  return stream != nullptr ? stream->StreamingDuration : SampleCounter();
}

MediaTime MediaFile::GetVideoStreamingDuration(uint64_t index) const {
  const auto* stream = StreamAt(_videoStreams, index);
  return stream != nullptr ? stream->StreamingDuration : MediaTime();
}

SampleCounter MediaFile::GetAudioStreamingPosition(uint64_t index) const {
  const auto* stream = StreamAt(_audioStreams, index);
  return stream != nullptr ? stream->DeliveredPosition : SampleCounter();
}

MediaTime MediaFile::GetVideoStreamingPosition(uint64_t index) const {
  const auto* stream = StreamAt(_videoStreams, index);
  return stream != nullptr ? stream->DeliveredPosition : MediaTime();
}

bool MediaFile::Seek(int64_t offset, uint32_t origin, uint64_t& newPosition) {
  return _file && _file->Seek(offset, origin, newPosition);
}

// -1 stands for no file or an unknown position, which 0 could not, being the start of the file.
int64_t MediaFile::Tell() {
  uint64_t position = 0;
  if (!_file || !_file->GetPosition(position)) return -1;
  return static_cast<int64_t>(position);
}

// Reading 0 bytes succeeds even without a file or a buffer. On failure done stays 0, because the
// file's count goes to a local first. Callers should go by done, not by count, for how much
// arrived.
bool MediaFile::Read(void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (count == 0) return true;
  if (!_file || buffer == nullptr) return false;
  uint64_t position = 0;
  // The position is taken before reading because it is needed to go back after a failure; if it
  // cannot be had, nothing is read.
  if (!_file->GetPosition(position)) return false;
  uint32_t read = 0;
  if (!_file->Read(buffer, count, read)) {
    // A failed read leaves the file where it was.
    _file->Seek(static_cast<int64_t>(position), fs::kSeekBegin);
    return false;
  }
  done = read;
  return true;
}

void MediaFile::LogLine(int level, std::wstring text) const {
  if (_verbose && _log) _log->Write(std::move(text), level);
}

void MediaFile::LogStreamFormat(MediaType kind, uint64_t index, const wchar_t* word, const MediaFormat* format) const {
  // Returning here saves building the text; LogLine would drop it anyway.
  if (!_verbose) return;
  std::wstring text = kind == MediaType::Video ? L"MediaFile: Video[" : L"MediaFile: Audio[";
  text += std::to_wstring(index) + L"]: " + word + L" format: ";
  if (format == nullptr) {
    text += L"<null>";
  } else if (const AudioFormat* audio = format->AsAudioFormat()) {
    text += audio->ToString();
  } else if (const VideoFormat* video = format->AsVideoFormat()) {
    text += video->ToString();
  }
  LogLine(2, std::move(text));
}

// The flag is fixed at construction, so the begin and end marks of one call are either both taken
// or both skipped.
void MediaFile::BeginGetMediaData() {
  if (_statistics) _statistic.Begin(static_cast<int64_t>(GetPerfCounter()));
}

void MediaFile::EndGetMediaData() {
  if (_statistics) _statistic.Mark(static_cast<int64_t>(GetPerfCounter()));
}

}  // namespace media
