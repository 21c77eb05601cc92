// The platform's error codes as callers test them: errno values are mapped once, here,
// onto the numeric system error codes the rest of the service compares against and prints,
// and each thread keeps its last error as the platform did.
#pragma once

#include <cstdint>

namespace platform {

// The system error codes the service tests for or reports.
enum Win32Error : uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorNotSameDevice = 17,
  kErrorNoMoreFiles = 18,
  kErrorWriteProtect = 19,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorDiskFull = 112,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorBusy = 170,
  kErrorAlreadyExists = 183,
  kErrorFilenameExcedRange = 206,
  kErrorDirectory = 267,
  kErrorOperationAborted = 995,
  kErrorIoDevice = 1117,
  kErrorNoUnicodeTranslation = 1113,
  kErrorServiceNotStartedByScm = 1063,
  kErrorTimeout = 1460,
  kErrorPrivilegeNotHeld = 1314,
  kErrorNotRegularFile = 1920,  // a FIFO, socket, device or folder where a file is read or written
  kErrorCantResolveFilename = 1921,
  kErrorOutOfMemory = 14,
  kErrorFileTooLarge = 223,
  kErrorInvalidServiceAccount = 1057,
  kErrorServiceDoesNotExist = 1060,
  kErrorServiceCannotAcceptCtrl = 1061,
  kErrorServiceNotActive = 1062,
  kErrorServiceSpecificError = 1066,
  kErrorProcessAborted = 1067,
  kErrorServiceExists = 1073,
  kErrorInvalidServiceName = 1215,
};

// The system error code that stands for an errno value (0 for 0).
uint32_t Win32ErrorFromErrno(int err) noexcept;

// The calling thread's last system error, as set by the platform layer or by SetLastError.
uint32_t GetLastError() noexcept;
void SetLastError(uint32_t code) noexcept;

// Sets the calling thread's last error from an errno value and returns the mapped code.
uint32_t SetLastErrorFromErrno(int err) noexcept;

// The system's message text of a code, ending in CR LF as system messages do;
// null when the code has no message.
const wchar_t* SystemMessage(uint32_t code) noexcept;

}  // namespace platform
