#pragma once
// A folder enumeration of the layer: the folder's names, read at once and sorted ("." and ".."
// first, then by bytes), handed out one by one with the entry's description taken when it is
// reached. The descriptor of the folder stays open until the finder is closed.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/fs/ifs.h"
#include "foundation/fs/posix/os_file_handle.h"

namespace fs {

class implFileFinder final : public OsFileHandle, public IFileFinder {
 public:
  struct Entry {
    std::string name;
    bool isFolder = false;  // as the folder listing reports it, for an entry that cannot be described
  };

  // Reads the entries of the open folder `dirfd`, sorted; 0 or the errno.
  static int ReadEntries(int dirfd, std::vector<Entry>& entries) noexcept;

  implFileFinder(implFS* owner, int dirfd, std::vector<Entry> entries) noexcept;

  uint32_t GetLastError() const noexcept override { return _lastError; }
  void Close() noexcept override;
  bool Next(FindDataA& record) noexcept override;
  bool Next(FindDataW& record) noexcept override;

  // Fills the record with the next entry. An entry removed since the listing is passed over; a
  // name that is not UTF-8 is passed over too when skipUntranslatable is set, and otherwise
  // ends the step with 1113.
  bool Step(FindDataW& record, bool skipUntranslatable) noexcept;

 private:
  std::vector<Entry> _entries;
  size_t _next = 0;
};

}  // namespace fs
