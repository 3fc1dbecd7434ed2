/*
 * Turns an errno value into text for failure lines: a fixed table gives the kind, the C library
 * gives the message, and the description joins both with the number. It keeps no state of its own,
 * so calls may come in whatever order.
 */
#include "base/os_error.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/fill.h"

namespace base {
namespace {

struct kind_row {
  int code;
  std::string_view name;
};

// Searched by code, so row order carries no meaning as long as no code appears twice. Two codes
// may share a name, as EPERM and EACCES do.
constexpr kind_row kind_names[] = {
    {EPERM, "PermissionDenied"},
    {EACCES, "PermissionDenied"},
    {ENOENT, "NotFound"},
    {EINTR, "Interrupted"},
    {E2BIG, "ArgumentListTooLong"},
    {EAGAIN, "WouldBlock"},
    {ENOMEM, "OutOfMemory"},
    {EBUSY, "ResourceBusy"},
    {EEXIST, "AlreadyExists"},
    {EXDEV, "CrossesDevices"},
    {ENOTDIR, "NotADirectory"},
    {EISDIR, "IsADirectory"},
    {EINVAL, "InvalidInput"},
    {ETXTBSY, "ExecutableFileBusy"},
    {EFBIG, "FileTooLarge"},
    {ENOSPC, "StorageFull"},
    {ESPIPE, "NotSeekable"},
    {EROFS, "ReadOnlyFilesystem"},
    {EMLINK, "TooManyLinks"},
    {EPIPE, "BrokenPipe"},
    {EDEADLK, "Deadlock"},
    {ENAMETOOLONG, "InvalidFilename"},
    {ENOSYS, "Unsupported"},
    {ENOTEMPTY, "DirectoryNotEmpty"},
    {ELOOP, "FilesystemLoop"},
    {EADDRINUSE, "AddrInUse"},
    {EADDRNOTAVAIL, "AddrNotAvailable"},
    {ENETDOWN, "NetworkDown"},
    {ENETUNREACH, "NetworkUnreachable"},
    {ECONNABORTED, "ConnectionAborted"},
    {ECONNRESET, "ConnectionReset"},
    {ENOTCONN, "NotConnected"},
    {ETIMEDOUT, "TimedOut"},
    {ECONNREFUSED, "ConnectionRefused"},
    {EHOSTUNREACH, "HostUnreachable"},
    {ESTALE, "StaleNetworkFileHandle"},
    {EDQUOT, "FilesystemQuotaExceeded"},
};

}  // namespace

// The view points at a string literal, so it stays valid after the call.
std::string_view os_error_kind(int code) {
  for (const kind_row& row : kind_names) {
    if (row.code == code) return row.name;
  }
  return "Uncategorized";
}

std::string os_error_message(int code) {
  // Lives only for this call; the returned std::string copies the text out before it goes.
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return strerror_r(code, buf, sizeof buf);
}

std::string os_error::description() const { return os_error_description(code); }

std::string os_error_description(int code) {
  // Only an adjacent "{}" is a hole, so the outer braces, each beside a space, are kept as text
  // and three arguments match three holes.
  return base::fill("Os { code: {}, kind: {}, message: \"{}\" }", std::to_string(code),
                    os_error_kind(code), os_error_message(code));
}

}  // namespace base
