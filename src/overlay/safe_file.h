#pragma once
// Saving a file the user edited without ever losing it: the text goes to a temporary file in
// the same folder, is flushed to the disk, and only then takes the old file's place. The disk
// operations sit behind a table so tests can fail any step or stop between two.

#include <cstdint>
#include <string>

namespace sl {

struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;  // the file system's own clock, only compared
};

struct FileOps {
  // The whole file, bytes as they are; false when it cannot be read.
  bool (*read)(const std::string& path, std::string* bytes);
  // A new file with these bytes, flushed to the disk; false (and `error`) on any failure.
  bool (*writeFlushed)(const std::string& path, const std::string& bytes, std::string* error);
  // `from` takes the place of `to`, replacing it; false (and `error`) on failure.
  bool (*replace)(const std::string& from, const std::string& to, std::string* error);
  bool (*remove)(const std::string& path);
  // False when the file does not exist.
  bool (*stamp)(const std::string& path, FileStamp* out);
};

const FileOps& SystemFileOps();
const FileOps& CurrentFileOps();
// Null puts the system's operations back.
void SetFileOpsForTesting(const FileOps* ops);

bool ReadWholeFile(const std::string& path, std::string* bytes);

// The temporary file a save of `path` writes first: "<path>.saving", or, when a file of that
// name exists already, the first of "<path>.saving1", "<path>.saving2", ... that does not.
std::string TemporaryPathFor(const std::string& path);

struct SaveResult {
  bool ok = false;
  std::string error;  // why not, for the window and the log
};
// Writes `bytes` as the new contents of `path`. On failure `path` is untouched, the temporary
// file is removed, and the reason is logged and returned.
SaveResult SaveFileSafely(const std::string& path, const std::string& bytes);

// `folder` + "/" + `name` when `name` is one plain file name (IsPlainFileName, and no wildcard
// or a trailing dot or blank that Windows would drop); "" otherwise, so a name from outside
// cannot reach another folder or device.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Whether a file still holds the bytes an editor last loaded from it or saved into it.
class DiskWatch {
 public:
  void Remember(const std::string& path, const std::string& bytes);
  // True when the file now holds other bytes (a missing file counts only when it held some).
  // The stamp is compared first, so an unchanged file is not read again; a clock coarser
  // than the edits can miss a same-size change, so `byContent` always compares the bytes.
  bool Changed(bool byContent = false);
  const std::string& Path() const { return path_; }
  // What is on the disk now ("" when missing).
  std::string DiskBytes() const;

 private:
  std::string path_, bytes_;
  FileStamp stamp_;
  bool stamped_ = false;
};

}  // namespace sl
