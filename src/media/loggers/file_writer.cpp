/*
 * Appends blocks to one file and takes failed ones back. Write moves _end on only after a whole
 * block has landed; otherwise it cuts the file to _end. If the cut fails too, _cutPending makes
 * the next Write, Finish, Flush or the destructor try it again.
 */
#include "media/loggers/file_writer.h"

#include "foundation/fs/fs_instance.h"
#include "media/loggers/file_write.h"
#include "platform/win32_error.h"

namespace media {

FileWriter::FileWriter(const std::wstring& path) {
  fs::ScopedFSUser fsUser;
  fs::IFS& layer = fs::GetFS();
  _file = layer.OpenFile(path, kCreateAlwaysSharedRead, 0);
  if (!_file) _lastError = layer.GetLastError();
}

FileWriter::~FileWriter() {
  if (!_file) return;
  // The bytes of a failed write that could not be cut off yet get one more try.
  if (_cutPending) CutBack(*_file, _end);
  _file->Close();
}

bool FileWriter::Write(const void* data, uint64_t size) {
  if (_file == nullptr) {
    _lastError = platform::kErrorInvalidHandle;
    return false;
  }
  if (_cutPending) {
    if (!CutBack(*_file, _end)) {
      _lastError = WriteFailureCode(*_file);
      return false;
    }
    _cutPending = false;
  }
  if (WriteWhole(*_file, data, size)) {
    _end += size;
    return true;
  }
  // Read before CutBack, whose own calls on the file could replace the failed write's code.
  _lastError = WriteFailureCode(*_file);
  _cutPending = !CutBack(*_file, _end);
  return false;
}

bool FileWriter::Finish() {
  if (_file == nullptr) return false;
  if (_cutPending && CutBack(*_file, _end)) _cutPending = false;
  if (_cutPending) _lastError = WriteFailureCode(*_file);
  return !_cutPending;
}

bool FileWriter::Flush() {
  if (_file == nullptr) return false;
  // A cut that fails does not stop the flush: the whole writes still go to disk, though the result
  // is false.
  const bool finished = Finish();
  if (_file->Flush()) return finished;
  _lastError = _file->GetLastError();
  return false;
}

fs::FilePlace FileWriter::Locate() noexcept { return _file ? _file->Locate() : fs::FilePlace::InPlace; }

}  // namespace media
