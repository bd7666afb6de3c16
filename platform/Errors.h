/*
 * Names the Win32 error numbers that the platform calls return, as plain unsigned 32-bit values in
 * which 0 means success.
 */
#pragma once
// Win32 error codes, the error values of the whole platform seam.
#include <cstdint>

namespace platform {

using Error = std::uint32_t;  // 0 means success

inline constexpr Error kErrorSuccess = 0;
inline constexpr Error kErrorFileNotFound = 2;
inline constexpr Error kErrorPathNotFound = 3;
inline constexpr Error kErrorTooManyOpenFiles = 4;
inline constexpr Error kErrorAccessDenied = 5;
inline constexpr Error kErrorInvalidHandle = 6;
inline constexpr Error kErrorNotEnoughMemory = 8;
inline constexpr Error kErrorInvalidDrive = 15;
inline constexpr Error kErrorCurrentDirectory = 16;
inline constexpr Error kErrorNoMoreFiles = 18;
inline constexpr Error kErrorWriteProtect = 19;
inline constexpr Error kErrorNotReady = 21;
inline constexpr Error kErrorCrc = 23;
inline constexpr Error kErrorSeek = 25;
inline constexpr Error kErrorWriteFault = 29;
inline constexpr Error kErrorReadFault = 30;
inline constexpr Error kErrorGenFailure = 31;
inline constexpr Error kErrorSharingViolation = 32;
inline constexpr Error kErrorLockViolation = 33;
inline constexpr Error kErrorHandleEof = 38;
// This is distinct from kErrorDiskFull (112), the code the file system calls name for a full disk.
inline constexpr Error kErrorHandleDiskFull = 39;
// Open with kCreateNew reports 80 on an existing name, while Move and CreateFolder report 183, so
// the two constants are not interchangeable.
inline constexpr Error kErrorFileExists = 80;
inline constexpr Error kErrorInvalidParameter = 87;
inline constexpr Error kErrorDiskFull = 112;
inline constexpr Error kErrorInsufficientBuffer = 122;
inline constexpr Error kErrorInvalidName = 123;
inline constexpr Error kErrorModNotFound = 126;
// The default result of File::Attributes and SizeAndLinks, and of the kernel32 lookups where the
// call is missing; a caller then asks Facts instead.
inline constexpr Error kErrorProcNotFound = 127;
inline constexpr Error kErrorDirNotEmpty = 145;
inline constexpr Error kErrorBadPathname = 161;
inline constexpr Error kErrorAlreadyExists = 183;
// CreateFolder gives this code for a path of 248 characters or more.
inline constexpr Error kErrorFilenameExcedRange = 206;
inline constexpr Error kErrorMoreData = 234;
inline constexpr Error kErrorNoMoreItems = 259;
inline constexpr Error kErrorDirectory = 267;
// MapForReading gives this code for an empty file.
inline constexpr Error kErrorFileInvalid = 1006;
inline constexpr Error kErrorResourceTypeNotFound = 1813;

}  // namespace platform
