/*
 * Saves edited files in three steps, each a call through the FileOps table: write a temporary file
 * beside the target, flush it to the disk, then let it take the target's place. CurrentFileOps
 * picks the table set for tests when there is one and the system functions otherwise, and every
 * function here goes through it. DiskWatch uses the same table to tell an editor whether its file
 * changed behind it, comparing the stamp first and the bytes only when needed.
 */
#include "overlay/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "settings/log.h"
#include "settings/paths.h"
#include "shaders/shader_files.h"

namespace sl {
namespace {

// Reads in 64 KiB chunks; `bytes` is assigned only when the whole read succeeded, so on failure
// the caller's string keeps its old contents.
bool SystemRead(const std::string& path, std::string* bytes) {
  std::FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) *bytes = std::move(data);
  return ok;
}

bool SystemWriteFlushed(const std::string& path, const std::string& bytes, std::string* error) {
  std::FILE* f = OpenFile(path, "wb");
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  // fflush moves the C buffer to the system, and the commit or fsync below moves it to the disk;
  // each step runs only if the previous one succeeded.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
#ifdef _WIN32
  ok = ok && _commit(_fileno(f)) == 0;
#else
  ok = ok && fsync(fileno(f)) == 0;
#endif
  // The message comes from errno after the first failing step; a failing fclose replaces it only
  // when nothing failed before.
  if (!ok) *error = std::strerror(errno);
  if (std::fclose(f) != 0 && ok) {
    *error = std::strerror(errno);
    ok = false;
  }
  return ok;
}

bool SystemReplace(const std::string& from, const std::string& to, std::string* error) {
#ifdef _WIN32
  const std::u16string wideFrom = Utf8ToUtf16(from), wideTo = Utf8ToUtf16(to);
  const wchar_t* source = reinterpret_cast<const wchar_t*>(wideFrom.c_str());
  const wchar_t* target = reinterpret_cast<const wchar_t*>(wideTo.c_str());
  // An existing file is replaced in place: it keeps its attributes, ACLs and links, which a
  // rename over it would drop. The attributes are put back too where ReplaceFileW leaves
  // them behind (Wine).
  const DWORD attributes = GetFileAttributesW(target);
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  // Copies back only the hidden, system, archive and not-indexed bits, passing
  // FILE_ATTRIBUTE_NORMAL when no bit remains; it returns true whatever SetFileAttributesW does,
  // so attributes never fail a save.
  auto keepAttributes = [&] {
    const DWORD now = GetFileAttributesW(target);
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKept) != (attributes & kKept))
      SetFileAttributesW(target, ((now & ~kKept) | (attributes & kKept)) ? ((now & ~kKept) | (attributes & kKept))
                                                                          : FILE_ATTRIBUTE_NORMAL);
    return true;
  };
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (ReplaceFileW(target, source, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
      return keepAttributes();
    const DWORD code = GetLastError();
    // Only these leave both files where they were; the other failures are reported as such.
    if (code != ERROR_UNABLE_TO_MOVE_REPLACEMENT && code != ERROR_UNABLE_TO_REMOVE_REPLACED) {
      *error = std::system_category().message(static_cast<int>(code));
      return false;
    }
    WriteLog("Save: %s could not be replaced in place (%s); it is renamed over instead", to.c_str(),
             std::system_category().message(static_cast<int>(code)).c_str());
  }
  // Reached when there was no file to replace or after one of the two tolerated errors;
  // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
  if (MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return attributes == INVALID_FILE_ATTRIBUTES || keepAttributes();
  *error = std::system_category().message(static_cast<int>(GetLastError()));
  return false;
#else
  // The new file takes the old one's permissions before it takes its place.
  struct stat old;
  // chmod's result is not checked: a file that cannot take the mode is still renamed into place.
  if (stat(to.c_str(), &old) == 0) chmod(from.c_str(), old.st_mode & 07777);
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = std::strerror(errno);
  return false;
#endif
}

bool SystemRemove(const std::string& path) { return RemoveFile(path); }

bool SystemStamp(const std::string& path, FileStamp* out) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::u16string wide = Utf8ToUtf16(path);
  if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(wide.c_str()), GetFileExInfoStandard, &data))
    return false;
  // Windows stamps in 100-nanosecond FILETIME units and the other branch in nanoseconds; stamps
  // are only compared with stamps taken by the same branch.
  out->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out->modified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                       data.ftLastWriteTime.dwLowDateTime);
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  out->size = static_cast<uint64_t>(st.st_size);
  out->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  return true;
}

const FileOps kSystemOps = {&SystemRead, &SystemWriteFlushed, &SystemReplace, &SystemRemove, &SystemStamp};
const FileOps* g_ops = nullptr;

}  // namespace

const FileOps& SystemFileOps() { return kSystemOps; }
const FileOps& CurrentFileOps() { return g_ops ? *g_ops : kSystemOps; }
void SetFileOpsForTesting(const FileOps* ops) { g_ops = ops; }

bool ReadWholeFile(const std::string& path, std::string* bytes) { return CurrentFileOps().read(path, bytes); }

std::string TemporaryPathFor(const std::string& path) {
  const FileOps& ops = CurrentFileOps();
  FileStamp stamp;
  std::string candidate = path + ".saving";
  // A file of that name may hold what an earlier save could not finish: it is never written
  // over or removed, the save takes a name of its own.
  for (int n = 1; ops.stamp(candidate, &stamp) && n < 1000; ++n)
    candidate = path + ".saving" + std::to_string(n);
  // The loop stops at the first name that stamp reports missing, or after ".saving999" at the
  // latest.
  return candidate;
}

SaveResult SaveFileSafely(const std::string& path, const std::string& bytes) {
  SaveResult result;
  // Any exception from building the strings or from the table's functions becomes a failed result.
  try {
    const FileOps& ops = CurrentFileOps();
    const std::string temporary = TemporaryPathFor(path);
    // A numbered name means an older ".saving" file is there; the log says so before anything is
    // written.
    if (temporary != path + ".saving")
      WriteLog("Save: %s.saving is there from an earlier save and is kept as it is; writing %s first", path.c_str(),
               temporary.c_str());
    std::string why;
    if (!ops.writeFlushed(temporary, bytes, &why)) {
      // The temporary file is removed on either failure; `path` is untouched since replace is the
      // only step that reaches it.
      ops.remove(temporary);
      result.error = "Could not write " + temporary + " (" + why + "); " + path + " is unchanged";
    } else if (!ops.replace(temporary, path, &why)) {
      ops.remove(temporary);
      result.error = "Could not replace " + path + " (" + why + "); it is unchanged";
    } else {
      result.ok = true;
    }
  } catch (...) {
    result.ok = false;
    result.error = "Could not save " + path + "; it is unchanged";
  }
  if (!result.ok) WriteLog("Save failed: %s", result.error.c_str());
  return result;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!IsPlainFileName(name)) return "";
  // Bytes are compared as unsigned, so the bytes of UTF-8 characters, all above 127, never match
  // these.
  for (unsigned char c : name)
    if (c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') return "";
  if (name.back() == '.' || name.back() == ' ') return "";
  return folder + "/" + name;
}

void DiskWatch::Remember(const std::string& path, const std::string& bytes) {
  path_ = path;
  bytes_ = bytes;
  // stamped_ is false when the file does not exist at this moment; Changed then counts a missing
  // file as unchanged.
  stamped_ = CurrentFileOps().stamp(path, &stamp_);
}

bool DiskWatch::Changed(bool byContent) {
  if (path_.empty()) return false;
  const FileOps& ops = CurrentFileOps();
  FileStamp now;
  const bool exists = ops.stamp(path_, &now);
  // A file that vanished counts as changed only when it existed at Remember or at a later matching
  // read, and held bytes.
  if (!exists) return !bytes_.empty() && stamped_;
  // Same size and time are taken as unchanged without reading the file, unless byContent asks for
  // the bytes.
  if (!byContent && stamped_ && now.size == stamp_.size && now.modified == stamp_.modified) return false;
  std::string disk;
  if (!ops.read(path_, &disk)) return false;
  if (disk != bytes_) return true;
  // Refreshing the stamp lets the next call stop at the stamp comparison again; an unreadable file
  // above counts as unchanged.
  stamp_ = now;  // touched but the same bytes
  stamped_ = true;
  return false;
}

std::string DiskWatch::DiskBytes() const {
  std::string disk;
  // A failed read leaves `disk` empty, the same as a missing file.
  if (!path_.empty()) CurrentFileOps().read(path_, &disk);
  return disk;
}

}  // namespace sl
