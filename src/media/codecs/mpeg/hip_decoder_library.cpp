#include "media/codecs/mpeg/hip_decoder_library.h"

#include <lame/lame.h>

#include <cstdarg>

#include "foundation/workers/shared_init_guard.h"

namespace MPEG::impl {
namespace {

constinit SharedInitGuard g_hipTables;

// The library reports broken frames on stderr unless told otherwise; they reach the caller as
// results.
void Quiet(const char*, va_list) {}

hip_t MakeHip() noexcept {
  hip_t hip = hip_decode_init();
  if (hip != nullptr) {
    hip_set_errorf(hip, &Quiet);
    hip_set_debugf(hip, &Quiet);
    hip_set_msgf(hip, &Quiet);
  }
  return hip;
}

// Making a decoder fills the tables.
void BuildHipTables() {
  if (hip_t hip = MakeHip()) hip_decode_exit(hip);
}

}  // namespace

LibraryTablesUse UseHipTables() { return LibraryTablesUse(g_hipTables, &BuildHipTables); }

HipStream::HipStream() noexcept : _tables(g_hipTables, &BuildHipTables) {}

HipStream::~HipStream() { Drop(); }

void HipStream::Drop() noexcept {
  _fresh = true;
  _headerRead = false;
  if (_hip == nullptr) return;
  hip_decode_exit(_hip);
  _hip = nullptr;
}

int HipStream::Decode(const uint8_t* bytes, size_t size, int16_t* left, int16_t* right) noexcept {
  if (_hip == nullptr && (_hip = MakeHip()) == nullptr) return kNoMemory;
  if (size != 0) _fresh = false;
  // The library copies the bytes it is given and reads one frame per call. On a new stream it
  // stops after the first audio header it reads, without reading that frame: the call after
  // that stop, which takes no bytes, reads it.
  mp3data_struct header{};
  int samples = hip_decode1_headers(_hip, const_cast<unsigned char*>(bytes), size, left, right, &header);
  if (samples == 0 && !_headerRead && header.header_parsed != 0) {
    _headerRead = true;
    samples = hip_decode1(_hip, nullptr, 0, left, right);
  }
  if (samples < 0) {
    Drop();
    return kRefused;
  }
  return samples;
}

}  // namespace MPEG::impl
