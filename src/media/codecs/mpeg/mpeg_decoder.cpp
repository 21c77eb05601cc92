#include "media/codecs/mpeg/mpeg_decoder.h"

#include <new>

#include "media/codecs/mpeg/mpeg_decoder_impl.h"

namespace MPEG {
namespace {

// The library's tables are built once, at start, and kept until the process ends.
const impl::LibraryTablesUse g_hipTables = impl::UseHipTables();

}  // namespace

std::unique_ptr<Decoder> Decoder::Create(const FrameInfo* info) {
  return std::unique_ptr<Decoder>(new (std::nothrow) implDecoder(info));
}

}  // namespace MPEG
