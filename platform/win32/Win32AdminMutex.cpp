/*
 * Takes a named mutex inside a private object namespace whose boundary carries the Administrators
 * SID. The namespace calls are looked up in kernel32 at run time. TakeAdminMutex builds the
 * boundary, then creates the namespace or opens the one that already exists, then creates the
 * mutex and tries it once without waiting. On success the namespace and mutex handles pass to a
 * Win32HeldAdminMutex that releases them when destroyed. Otherwise the result carries the last
 * error, or heldElsewhere when another holder owns the mutex.
 */
#include "platform/win32/Win32System.h"

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

namespace {

// The private-namespace calls, Vista and later: looked up in kernel32, so
// the image imports nothing Windows XP lacks.
using CreateBoundaryDescriptorWFunction = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidToBoundaryDescriptorFunction = BOOL(WINAPI*)(HANDLE*, PSID);
using DeleteBoundaryDescriptorFunction = VOID(WINAPI*)(HANDLE);
using CreatePrivateNamespaceWFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenPrivateNamespaceWFunction = HANDLE(WINAPI*)(LPVOID, LPCWSTR);
using ClosePrivateNamespaceFunction = BOOLEAN(WINAPI*)(HANDLE, ULONG);

struct NamespaceCalls {
  CreateBoundaryDescriptorWFunction createBoundary = nullptr;
  AddSidToBoundaryDescriptorFunction addSid = nullptr;
  DeleteBoundaryDescriptorFunction deleteBoundary = nullptr;
  CreatePrivateNamespaceWFunction createNamespace = nullptr;
  OpenPrivateNamespaceWFunction openNamespace = nullptr;
  ClosePrivateNamespaceFunction closeNamespace = nullptr;

  // All six must be found; a single missing one fails TakeAdminMutex with ERROR_PROC_NOT_FOUND
  // before anything is created.
  bool Complete() const {
    return createBoundary && addSid && deleteBoundary && createNamespace && openNamespace && closeNamespace;
  }
};

template <typename Function>
Function Kernel32Function(const char* name) {
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(::GetProcAddress(kernel, name)));
}

NamespaceCalls LookUpNamespaceCalls() {
  NamespaceCalls calls;
  calls.createBoundary = Kernel32Function<CreateBoundaryDescriptorWFunction>("CreateBoundaryDescriptorW");
  calls.addSid = Kernel32Function<AddSidToBoundaryDescriptorFunction>("AddSIDToBoundaryDescriptor");
  calls.deleteBoundary = Kernel32Function<DeleteBoundaryDescriptorFunction>("DeleteBoundaryDescriptor");
  calls.createNamespace = Kernel32Function<CreatePrivateNamespaceWFunction>("CreatePrivateNamespaceW");
  calls.openNamespace = Kernel32Function<OpenPrivateNamespaceWFunction>("OpenPrivateNamespaceW");
  calls.closeNamespace = Kernel32Function<ClosePrivateNamespaceFunction>("ClosePrivateNamespace");
  return calls;
}

// Each char becomes one wchar_t of the same value, which keeps ASCII names as they are.
std::wstring WideAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A boundary descriptor, deleted when the object goes away.
class Boundary {
 public:
  Boundary(const NamespaceCalls& calls, HANDLE handle) : calls_(calls), handle_(handle) {}
  ~Boundary() {
    // Boundary holds a reference to the calls, so the NamespaceCalls must outlive it, as the local
    // in TakeAdminMutex does.
    if (handle_ != nullptr) calls_.deleteBoundary(handle_);
  }
  Boundary(const Boundary&) = delete;
  Boundary& operator=(const Boundary&) = delete;
  // AddSIDToBoundaryDescriptor takes the handle's address and may replace the handle, so it gets
  // the member itself and the destructor deletes whatever handle ends up there.
  HANDLE* Address() { return &handle_; }
  HANDLE Get() const { return handle_; }

 private:
  const NamespaceCalls& calls_;
  HANDLE handle_;
};

// The Administrators group's SID, freed when the object goes away.
class AdministratorsSid {
 public:
  AdministratorsSid() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    // BUILTIN domain plus the Admins alias form the Administrators SID; on failure sid_ stays
    // null, which TakeAdminMutex checks.
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    &sid_))
      sid_ = nullptr;
  }
  ~AdministratorsSid() {
    if (sid_ != nullptr) ::FreeSid(sid_);
  }
  AdministratorsSid(const AdministratorsSid&) = delete;
  AdministratorsSid& operator=(const AdministratorsSid&) = delete;
  PSID Get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

// A mutex taken in a private namespace: released and closed on the thread
// that took it, then the namespace handle (the name lives while one is open).
class Win32HeldAdminMutex : public platform::HeldMutex {
 public:
  Win32HeldAdminMutex(ClosePrivateNamespaceFunction closeNamespace, HANDLE space, HANDLE mutex)
      : closeNamespace_(closeNamespace), namespace_(space), mutex_(mutex) {}
  ~Win32HeldAdminMutex() override {
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
    // The namespace is closed after the mutex handle, with flag 0 so the namespace is not
    // destroyed for other processes still using it.
    closeNamespace_(namespace_, 0);
  }
  Win32HeldAdminMutex(const Win32HeldAdminMutex&) = delete;
  Win32HeldAdminMutex& operator=(const Win32HeldAdminMutex&) = delete;

 private:
  ClosePrivateNamespaceFunction closeNamespace_;
  HANDLE namespace_;
  HANDLE mutex_;
};

// Creates the namespace, open to SYSTEM and Administrators only, or opens
// the one another Updater made. Null with the last error set on failure.
HANDLE CreateOrOpenNamespace(const NamespaceCalls& calls, HANDLE boundary, const std::wstring& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // P protects the DACL, so no inherited entries are added to the two grants.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  HANDLE space = calls.createNamespace(&attributes, boundary, name.c_str());
  // The error is saved before LocalFree, which could change the last error.
  const DWORD error = space != nullptr ? ERROR_SUCCESS : ::GetLastError();
  ::LocalFree(descriptor);
  if (space != nullptr) return space;
  if (error != ERROR_ALREADY_EXISTS) {
    ::SetLastError(error);
    return nullptr;
  }
  // Another process made the namespace, so it is opened with the same boundary; a null here leaves
  // OpenPrivateNamespaceW's own last error.
  return calls.openNamespace(boundary, name.c_str());
}

}  // namespace

platform::MutexResult Win32System::TakeAdminMutex(const std::string& namespaceName, const std::string& mutexName) {
  platform::MutexResult result;
  const NamespaceCalls calls = LookUpNamespaceCalls();
  if (!calls.Complete()) {
    result.error = ERROR_PROC_NOT_FOUND;
    return result;
  }
  const std::wstring space = WideAscii(namespaceName);
  // A null boundary handle is still wrapped; the destructor skips null and the check below reports
  // the error.
  Boundary boundary(calls, calls.createBoundary(space.c_str(), 0));
  const AdministratorsSid administrators;
  // Short-circuiting means addSid runs only when both the boundary and the SID exist.
  if (boundary.Get() == nullptr || administrators.Get() == nullptr ||
      !calls.addSid(boundary.Address(), administrators.Get())) {
    result.error = ::GetLastError();
    return result;
  }
  const HANDLE opened = CreateOrOpenNamespace(calls, boundary.Get(), space);
  if (opened == nullptr) {
    result.error = ::GetLastError();
    return result;
  }
  // The mutex lives under the namespace prefix: namespace "Ns" and mutex "Mx" give "Ns\Mx".
  const std::wstring fullName = space + L"\\" + WideAscii(mutexName);
  // With FALSE the call opens an existing mutex without owning it, so only the wait below decides
  // ownership.
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, fullName.c_str());
  if (mutex == nullptr) {
    result.error = ::GetLastError();
    calls.closeNamespace(opened, 0);
    return result;
  }
  // The wait's own result decides: an abandoned mutex is taken as well.
  const DWORD waited = ::WaitForSingleObject(mutex, 0);
  // Ownership moves to the held object, which releases and closes both handles when destroyed.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    result.held = std::make_unique<Win32HeldAdminMutex>(calls.closeNamespace, opened, mutex);
    return result;
  }
  // A timeout means another holder owns the mutex, so the result has no error and heldElsewhere is
  // set; a failed wait reports GetLastError.
  result.error = waited == WAIT_TIMEOUT ? platform::kErrorSuccess : ::GetLastError();
  result.heldElsewhere = waited == WAIT_TIMEOUT;
  ::CloseHandle(mutex);
  // Each failure after the namespace was opened closes it again, so no handle is left behind.
  calls.closeNamespace(opened, 0);
  return result;
}

}  // namespace platform
