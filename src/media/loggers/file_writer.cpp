#include "media/loggers/file_writer.h"

#include "foundation/fs/fs_instance.h"
#include "media/loggers/file_write.h"

namespace media {

FileWriter::FileWriter(const std::wstring& path) {
  fs::ScopedFSUser fsUser;
  _file = fs::GetFS().OpenFile(path, kCreateAlwaysSharedRead, 0);
}

FileWriter::~FileWriter() {
  if (_file) _file->Close();
}

bool FileWriter::Write(const void* data, uint64_t size) {
  return _file != nullptr && WriteWhole(*_file, data, size);
}

bool FileWriter::Flush() { return _file != nullptr && _file->Flush(); }

}  // namespace media
