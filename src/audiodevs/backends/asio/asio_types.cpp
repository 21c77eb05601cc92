/*
 * Answers two fixed questions of the interface by table: how wide a sample is in a driver buffer,
 * and what the host replies to a driver's message.
 */
#include "audiodevs/backends/asio/asio_types.h"

namespace asio {

uint32_t SampleTypeBytes(AsioSampleType type) noexcept {
  switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
      return 2;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB:
      return 3;
    case ASIOSTFloat64MSB:
    case ASIOSTFloat64LSB:
      return 8;
    case ASIOSTDSDInt8LSB1:
    case ASIOSTDSDInt8MSB1:
    case ASIOSTDSDInt8NER8:
      return 1;
    default:
      // Also covers the 16, 18, 20 and 24-bit types held in 32-bit containers, such as
      // ASIOSTInt32LSB24.
      return 4;
  }
}

int32_t AnswerAsioMessage(int32_t selector, int32_t value) noexcept {
  switch (selector) {
    // Only here does value matter: it names the selector asked about, so (1, 7) gives 1 and (1, 4)
    // gives 0.
    case kAsioSelectorSupported:
      switch (value) {
        case kAsioEngineVersion:
        case kAsioResetRequest:
        case kAsioResyncRequest:
        case kAsioLatenciesChanged:
        case kAsioSupportsTimeInfo:
        case kAsioSupportsTimeCode:
        case kAsioSupportsInputMonitor:
          return 1;
        default:
          return 0;
      }
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest:
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo:
      return 1;
    default:
      return 0;
  }
}

}  // namespace asio
