// The toolchain's threading library (winpthread, linked into every program
// of the posix thread model, through which the C++ run-time library locks)
// imports GetTickCount64, which Windows XP and Server 2003 lack. With that
// import the loader refuses the Updater before its first line, and the box
// that refuses those systems never appears. This object fills the import's
// slot itself: linked ahead of the libraries, it is what winpthread's
// reference resolves to, so the image imports no GetTickCount64 and kernel32
// is asked for it at run time.
#include <windows.h>

#include <cstdint>

namespace {

using TickCount64Fn = ULONGLONG(WINAPI*)();

// GetTickCount64 where kernel32 has it; elsewhere GetTickCount, which wraps
// after 49.7 days (winpthread times only timed waits with it).
ULONGLONG WINAPI TickCount64() {
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  const auto system = kernel == nullptr ? nullptr
                                        : reinterpret_cast<TickCount64Fn>(reinterpret_cast<std::uintptr_t>(
                                              ::GetProcAddress(kernel, "GetTickCount64")));
  return system != nullptr ? system() : ::GetTickCount();
}

}  // namespace

// The import slot of the 32-bit stdcall function, named as the linker knows it.
extern "C" const TickCount64Fn kTickCount64Import __asm__("__imp__GetTickCount64@0");
extern "C" const TickCount64Fn kTickCount64Import = TickCount64;
