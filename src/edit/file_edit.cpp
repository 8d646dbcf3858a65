/*
 * Edits the records of one PNG in two steps. Prepare checks the file, loads its records, applies
 * the plan to a copy of them in memory, and writes a new file only if the bytes differ; Commit
 * then puts that file in place. The report's outcome carries the state between the two:
 * kWouldChange with out_ set means ready to commit. Every failure goes through Fail, which drops
 * the new file. The caller must look at Prepare's result before it calls Commit.
 */
#include "edit/file_edit.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "records/record_writer.h"
#include "vxpng.h"

namespace vxtools {
namespace {

// Releases the record store on every path.
struct LoadedRecords {
  // Zeroed first, since the destructor also runs when loading fails or throws.
  png_file png{};
  ~LoadedRecords() { free_png_file(&png); }
};

}  // namespace

const char* OutcomeName(EditOutcome outcome) {
  switch (outcome) {
    case EditOutcome::kChanged:
      return "changed";
    case EditOutcome::kUnchanged:
      return "unchanged";
    case EditOutcome::kFailed:
      return "failed";
    case EditOutcome::kWouldChange:
      return "would change";
    case EditOutcome::kNotRun:
      break;
  }
  return "not run";
}

std::string ChangesText(const std::vector<Difference>& changes) {
  std::string text;
  for (const Difference& d : changes) {
    if (!text.empty()) text += "; ";
    // A difference without a field concerns a whole record, so it has no pair of values to show.
    if (d.field) {
      text += MemberName(*d.record, *d.field) + ": " + ValueText(d.a) + " -> " + ValueText(d.b);
    } else {
      text += DifferenceLine(d);
    }
  }
  return text;
}

std::string BackupName(const std::string& path) { return path + "_original"; }

// The plan and options are held by reference and must outlive this object.
FileEdit::FileEdit(std::string path, const EditPlan& plan, const EditOptions& options)
    : plan_(plan), options_(options) {
  report_.path = std::move(path);
}

// Returns false so that callers can write return Fail(...). Their message, with any
// strerror(errno) in it, is built before out_ is reset, so the cleanup cannot disturb errno.
bool FileEdit::Fail(const std::string& message) {
  report_.outcome = EditOutcome::kFailed;
  report_.error = message;
  report_.changes.clear();
  out_.reset();
  return false;
}

void FileEdit::Abandon() { out_.reset(); }

bool FileEdit::Prepare() {
  const std::string& path = report_.path;
  switch (KindOf(path, false)) {
    case PathKind::kRegular:
      break;
    case PathKind::kMissing:
      return Fail(std::string("cannot open: ") + std::strerror(errno));
    case PathKind::kDirectory:
      return Fail("is a directory (give -r to edit the files in it)");
    case PathKind::kLink:
      return Fail("is a symbolic link (give the file it points to)");
    case PathKind::kOther:
      return Fail("not a regular file");
  }
  FileStamp stamp;
  if (plan_.from_table && !plan_.has_stamp && !options_.force)
    return Fail(
        "the table gives no file_size and mtime_ns for it, so a change since the scan"
        " cannot be told (give --force to write it anyway)");
  if (plan_.has_stamp && !options_.force) {
    if (!StampOf(path, &stamp)) return Fail(std::string("cannot examine: ") + std::strerror(errno));
    if (stamp.size != plan_.stamp.size || stamp.mtime_ns != plan_.stamp.mtime_ns)
      return Fail("changed since the scan (file_size " + std::to_string(stamp.size) +
                  " and mtime_ns " + std::to_string(stamp.mtime_ns) + ", the table says " +
                  std::to_string(plan_.stamp.size) + " and " +
                  std::to_string(plan_.stamp.mtime_ns) + "): scan it again, or give --force");
  }
  std::string bytes;
  bool opened = false;
  if (!ReadWholeFile(path, &bytes, &opened))
    return Fail(std::string(opened ? "cannot read: " : "cannot open: ") + std::strerror(errno));

  LoadedRecords file;
  const vxpng_load_options load{VXPNG_LOAD_RECORDS_ONLY | VXPNG_LOAD_ANY_PNG, 0, nullptr, 0, 0};
  vxpng_outcome outcome;
  vxpng_load_memory(bytes.data(), bytes.size(), &load, &file.png, &outcome);
  switch (outcome.status) {
    case VXPNG_STATUS_LOADED:
      break;
    case VXPNG_STATUS_NO_MEMORY:
      // Not reported as this file's failure: in a batch the exception stops the other files too
      // and is rethrown by RunEdits.
      throw std::bad_alloc();
    case VXPNG_STATUS_NOT_ANNOTATED:
      return Fail("not a PNG");
    default:
      return Fail(std::string("cannot be read as a PNG: ") + vxpng_strerror(outcome.code));
  }
  const bool annotated = file.png.format_version != 0;
  // A plan that asks for nothing passes even on a plain PNG and ends as unchanged.
  const bool asks = plan_.copies.bytes != RecordSet().bytes || !plan_.sets.empty() || plan_.deletes;
  if (!annotated && !options_.create && asks)
    return Fail("not an annotated PNG (give --create to annotate it)");

  const RecordSet old = RecordsOf(&file.png);
  // old stays untouched for the comparison below. Copies, sets and deletes follow in that order,
  // so a set alters a copied record and a delete wins over both.
  RecordSet now = old;
  for (size_t id = 0; id < kRecordCount; ++id) {
    if (!plan_.copies.has(id)) continue;
    now.bytes[id] = plan_.copies.bytes[id];
    now.odd_length[id] = false;
  }
  for (const MemberSet& set : plan_.sets) {
    const RecordLayout& layout = *set.member.record;
    std::vector<unsigned char>& record = now.bytes[static_cast<size_t>(layout.chunk_id)];
    if (record.empty()) {
      if (now.odd_length[static_cast<size_t>(layout.chunk_id)])
        return Fail(std::string(layout.key) + " is held with another length than " +
                    std::to_string(layout.size) + " bytes, so no member of it can be set" +
                    " (--delete it first, or --copy-from a file that holds it)");
      if (!options_.create)
        return Fail(std::string("holds no ") + layout.key + " record (give --create to add it," +
                    " its other members zero)");
      // The first set creates the zeroed record; later sets for the same record find it filled and
      // write into the same bytes.
      record.assign(layout.size, 0);
    }
    std::string message;
    if (!WriteField(*set.member.field, set.value, record.data(), &message))
      return Fail(MemberName(layout, *set.member.field) + ": " + message);
  }
  for (size_t id = 0; id < kRecordCount; ++id) {
    if (!(plan_.deletes >> id & 1u)) continue;
    now.bytes[id].clear();
    now.odd_length[id] = false;
  }

  // The entries point into now's buffers, so now must not change until vxpng_edit_records has
  // returned.
  std::vector<vxpng_record> records;
  uint32_t remove = 0;
  for (size_t id = 0; id < kRecordCount; ++id) {
    if (now.has(id) && now.bytes[id] != old.bytes[id])
      records.push_back({static_cast<uint32_t>(id), static_cast<uint32_t>(now.bytes[id].size()),
                         now.bytes[id].data()});
    // A record that is gone from now but was held before, at whatever length, sets its bit: id 3
    // adds 8. One of odd length that the plan leaves alone enters neither list.
    if (!now.has(id) && !now.odd_length[id] && (old.has(id) || old.odd_length[id]))
      remove |= 1u << id;
  }
  report_.changes = DiffRecords(old, now, 0);
  if (records.empty() && remove == 0) {
    report_.outcome = EditOutcome::kUnchanged;
    return true;
  }
  if (options_.dry_run) {
    report_.outcome = EditOutcome::kWouldChange;
    return true;
  }
  // On POSIX systems a rename needs write permission on the directory, not on the file, so a
  // read-only file could otherwise be replaced.
  if (!CanWrite(path)) return Fail(std::string("cannot write: ") + std::strerror(errno));

  out_.reset(new AtomicFile(path, kEditTag));
  out_->set_sync_directory(options_.sync_directory);
  if (options_.backup) out_->set_backup(BackupName(path));
  std::string error;
  if (!out_->Open(&error)) return Fail(error);
  const int result = vxpng_edit_records(out_->stream(), bytes.data(), bytes.size(), records.data(),
                                        records.size(), remove);
  if (result == VXPNG_EWRITE)
    return Fail("cannot write the new file: " + std::string(std::strerror(errno)));
  if (result != VXPNG_OK) return Fail(vxpng_strerror(result));
  if (!out_->Finish(&error)) return Fail(error);
  report_.outcome = EditOutcome::kWouldChange;  // until Commit puts it in place
  return true;
}

// Any outcome but kWouldChange returns true here, a failed Prepare included. A dry run shares that
// outcome with a prepared file, hence the second test.
bool FileEdit::Commit() {
  if (report_.outcome != EditOutcome::kWouldChange || options_.dry_run) return true;
  std::string error;
  // out_ is null after Abandon, which leaves error empty and gives "not prepared".
  if (!out_ || !out_->Commit(&error)) return Fail(error.empty() ? "not prepared" : error);
  out_.reset();
  report_.outcome = EditOutcome::kChanged;
  return true;
}

}  // namespace vxtools
