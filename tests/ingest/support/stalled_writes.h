#pragma once
// A file layer whose file writes wait at a gate until the test lets them go, as writes to a
// network share that has gone away would. The gate is shared with the files: a writer thread
// left in a write may leave the gate after the layer is gone. Any thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/fs/forwarding_fs.h"
#include "support/gate.h"

namespace test_support {

class StalledWrites final : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;

  // True once a write waits; false after 5 s without one.
  bool WaitForHeldWrite() { return _gate->WaitEntered(); }
  // Lets every write through, from now on.
  void Release() { _gate->Release(); }

 private:
  class File final : public fs::ForwardingFile {
   public:
    File(std::unique_ptr<fs::IFile> file, std::shared_ptr<Gate> gate)
        : ForwardingFile(std::move(file)), _gate(std::move(gate)) {}
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      _gate->Enter();
      return ForwardingFile::Write(buffer, count, done);
    }

   private:
    const std::shared_ptr<Gate> _gate;
  };

  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept override {
    return std::make_unique<File>(std::move(file), _gate);
  }

  const std::shared_ptr<Gate> _gate = std::make_shared<Gate>();
};

}  // namespace test_support
