/*
 * Maps errno values to system error codes, keeps the last such code for each thread, and finds the
 * message text of a code. SetLastErrorFromErrno joins the first two: it runs the mapping and
 * stores the result, which GetLastError then reads back on the same thread. SystemMessage does not
 * look at the stored code; it searches the table here first and then asks the socket layer. The
 * only mutable state is thread-local, so no locking is needed.
 */
#include "platform/win32_error.h"

#include <cerrno>

#include "platform/sockets/socket_errors.h"

namespace platform {
namespace {

// Starts at success in each new thread. Nothing here resets it when an operation succeeds, so an
// old code stays until the same thread sets another.
thread_local uint32_t t_lastError = kErrorSuccess;

struct MessageRow {
  uint32_t code;
  const wchar_t* text;
};

// Searched from the top by code, so row order is free, but if a code appeared twice only its first
// row would be found. The texts are literals, so pointers to them stay valid for the life of the
// program.
constexpr MessageRow kMessages[] = {
    {kErrorSuccess, L"The operation completed successfully.\r\n"},
    {kErrorInvalidFunction, L"Incorrect function.\r\n"},
    {kErrorFileNotFound, L"The system cannot find the file specified.\r\n"},
    {kErrorPathNotFound, L"The system cannot find the path specified.\r\n"},
    {kErrorTooManyOpenFiles, L"The system cannot open the file.\r\n"},
    {kErrorAccessDenied, L"Access is denied.\r\n"},
    {kErrorInvalidHandle, L"The handle is invalid.\r\n"},
    {kErrorNotEnoughMemory, L"Not enough memory resources are available to process this command.\r\n"},
    {kErrorNotSameDevice, L"The system cannot move the file to a different disk drive.\r\n"},
    {kErrorNoMoreFiles, L"There are no more files.\r\n"},
    {kErrorWriteProtect, L"The media is write protected.\r\n"},
    {kErrorGenFailure, L"A device attached to the system is not functioning.\r\n"},
    {kErrorSharingViolation,
     L"The process cannot access the file because it is being used by another process.\r\n"},
    {kErrorLockViolation,
     L"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {kErrorHandleEof, L"Reached the end of the file.\r\n"},
    {kErrorNotSupported, L"The request is not supported.\r\n"},
    {kErrorFileExists, L"The file exists.\r\n"},
    {kErrorInvalidParameter, L"The parameter is incorrect.\r\n"},
    {kErrorBrokenPipe, L"The pipe has been ended.\r\n"},
    {kErrorDiskFull, L"There is not enough space on the disk.\r\n"},
    {kErrorInvalidName, L"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {kErrorDirNotEmpty, L"The directory is not empty.\r\n"},
    {kErrorBusy, L"The requested resource is in use.\r\n"},
    {kErrorAlreadyExists, L"Cannot create a file when that file already exists.\r\n"},
    {kErrorFilenameExcedRange, L"The filename or extension is too long.\r\n"},
    {kErrorDirectory, L"The directory name is invalid.\r\n"},
    {kErrorOperationAborted,
     L"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {kErrorServiceNotStartedByScm,
     L"The service process could not connect to the service controller.\r\n"},
    {kErrorNoUnicodeTranslation,
     L"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {kErrorIoDevice, L"The request could not be performed because of an I/O device error.\r\n"},
    {kErrorPrivilegeNotHeld, L"A required privilege is not held by the client.\r\n"},
    {kErrorTimeout, L"This operation returned because the timeout period expired.\r\n"},
    {kErrorNotRegularFile, L"The file cannot be accessed by the system.\r\n"},
    {kErrorCantResolveFilename, L"The name of the file cannot be resolved by the system.\r\n"},
    {kErrorOutOfMemory, L"Not enough memory resources are available to complete this operation.\r\n"},
    {kErrorFileTooLarge, L"The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {kErrorInvalidServiceAccount,
     L"The account name is invalid or does not exist, or the password is invalid for the account name specified.\r\n"},
    {kErrorServiceDoesNotExist, L"The specified service does not exist as an installed service.\r\n"},
    {kErrorServiceCannotAcceptCtrl, L"The service cannot accept control messages at this time.\r\n"},
    {kErrorServiceNotActive, L"The service has not been started.\r\n"},
    {kErrorServiceSpecificError, L"The service has returned a service-specific error code.\r\n"},
    {kErrorProcessAborted, L"The process terminated unexpectedly.\r\n"},
    {kErrorServiceExists, L"The specified service already exists.\r\n"},
    {kErrorInvalidServiceName, L"The format of the specified service name is invalid.\r\n"},
};

}  // namespace

// Several errno values share one code, so the errno cannot be recovered from the result: EACCES,
// EPERM and EISDIR all become 5.
uint32_t Win32ErrorFromErrno(int err) noexcept {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    // A directory opened for writing fails with EISDIR and so reads as access denied, not as
    // kErrorNotRegularFile.
    case EISDIR: return kErrorAccessDenied;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EXDEV: return kErrorNotSameDevice;
    case EROFS: return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    // On Linux EWOULDBLOCK is the same number as EAGAIN, so it lands here too; giving it a case of
    // its own would not compile.
    case EAGAIN: return kErrorLockViolation;
    case ENOTSUP: return kErrorNotSupported;
    // Gives 80, not kErrorAlreadyExists (183); a caller that tests for 183 will not match a code
    // from this mapping.
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case EPIPE: return kErrorBrokenPipe;
    case ENOSPC:
    case EDQUOT:
    // A file grown past its size limit counts as a full disk (112), so kErrorFileTooLarge never
    // comes from this function.
    case EFBIG: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case EILSEQ: return kErrorNoUnicodeTranslation;
    case EIO: return kErrorIoDevice;
    case ETIMEDOUT: return kErrorTimeout;
    case ECANCELED:
    case EINTR: return kErrorOperationAborted;
    case ELOOP: return kErrorCantResolveFilename;
    // An errno without a case still becomes an error (31), so a nonzero value never turns into
    // success.
    default: return kErrorGenFailure;
  }
}

uint32_t GetLastError() noexcept { return t_lastError; }

void SetLastError(uint32_t code) noexcept { t_lastError = code; }

// Takes the errno as an argument, so the caller must save it before another call can overwrite it.
// ENOENT stores and returns 2; 0 stores success and so clears the earlier error.
uint32_t SetLastErrorFromErrno(int err) noexcept {
  t_lastError = Win32ErrorFromErrno(err);
  return t_lastError;
}

const wchar_t* SystemMessage(uint32_t code) noexcept {
  for (const MessageRow& row : kMessages) {
    if (row.code == code) return row.text;
  }
  // Codes without a row go to the socket messages, whose answer is passed on unchanged, null
  // included.
  return SocketErrorMessage(code);
}

}  // namespace platform
