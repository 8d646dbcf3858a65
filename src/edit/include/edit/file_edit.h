// One file edited in place: its catalogue records changed as a plan says,
// the result written beside it and put in its place in one step, with the
// picture and every other chunk kept byte for byte.
#ifndef VXPNG_EDIT_FILE_EDIT_H
#define VXPNG_EDIT_FILE_EDIT_H

#include <json/value.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diff/record_diff.h"
#include "edit/member_value.h"
#include "os/files.h"
#include "records/atomic_file.h"
#include "records/record_table.h"

namespace vxtools {

// The tag of vxpng-edit's temporary files (".NAME.vxpng-edit.XXXXXX"),
// by which a run removes what an interrupted one left.
constexpr char kEditTag[] = "vxpng-edit";

struct MemberSet {
  MemberRef member;
  Json::Value value;
};

// What to do to a file, in this order: records copied whole, members set,
// records deleted.
struct EditPlan {
  RecordSet copies;  // records to copy whole (from another file)
  std::vector<MemberSet> sets;
  uint32_t deletes = 0;  // bit 1 << id for each record to delete
  // From a table: the file as scanned, which it must still be (a row
  // without one is refused unless forced).
  bool from_table = false;
  bool has_stamp = false;
  FileStamp stamp;
};

struct EditOptions {
  bool create = false;   // a member set in a record the file lacks adds it
  bool backup = false;   // keep the original as NAME.png_original
  bool dry_run = false;  // say what would change, write nothing
  bool force = false;    // write a table's row to a file changed since the scan
  bool sync_directory = true;
};

enum class EditOutcome { kChanged, kUnchanged, kFailed, kWouldChange, kNotRun };

// "changed", "unchanged", "failed", "would change", "not run".
const char* OutcomeName(EditOutcome outcome);

struct EditReport {
  std::string path;
  EditOutcome outcome = EditOutcome::kNotRun;
  std::vector<Difference> changes;  // from the file as it was to as it is
  std::string error;                // why it failed
};

// The changes on one line: "DEVICE_INFO.dev_serial: \"A\" -> \"B\"; added
// ENV_INFO".
std::string ChangesText(const std::vector<Difference>& changes);

// One edit in two steps, so that a batch can prepare files in parallel and
// put them in place in order.
class FileEdit {
 public:
  FileEdit(std::string path, const EditPlan& plan, const EditOptions& options);

  // Reads the file, applies the plan and writes and syncs the new file
  // beside it. False when the file failed (report().error says why);
  // true also when nothing is to change.
  bool Prepare();
  // Puts the new file in place (keeping the original first, with backup).
  // Nothing to do for an unchanged file or a dry run.
  bool Commit();
  // Drops a prepared file: the original stays as it was.
  void Abandon();

  const EditReport& report() const { return report_; }

 private:
  bool Fail(const std::string& message);

  const EditPlan& plan_;
  const EditOptions& options_;
  EditReport report_;
  std::unique_ptr<AtomicFile> out_;
};

// The backup name of a file: NAME.png_original, as exiftool names it.
std::string BackupName(const std::string& path);

}  // namespace vxtools

#endif  // VXPNG_EDIT_FILE_EDIT_H
