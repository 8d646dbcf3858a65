// vxpng-edit: changes the records of annotated PNGs in place, as exiftool
// edits tags: members set, records copied from another file or deleted, or
// a vxpng-scan table written back. Each file is replaced in one step with
// its picture and every other chunk kept byte for byte.
#include <json/value.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "diff/file_diff.h"
#include "edit/edit_batch.h"
#include "edit/edit_table.h"
#include "edit/file_edit.h"
#include "os/files.h"
#include "os/process.h"
#include "scan/input_walk.h"
#include "scan/scan_pool.h"

namespace {

constexpr char kProgram[] = "vxpng-edit";
// Statuses are 0 or more, because ParseArguments and BuildPlan return one of them to stop the run
// and -1 to go on.
constexpr int kAllDone = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadUsage = 2;

const char kUsage[] =
    "Usage: vxpng-edit [OPTIONS] PATH...\n"
    "       vxpng-edit [OPTIONS] --from-table TABLE.csv|TABLE.jsonl\n"
    "Changes the records of annotated PNGs in place. Each file is written beside\n"
    "itself and put in its place in one step, with its picture, its other chunks\n"
    "and its mode kept; a file that already holds the values is left alone.\n"
    "\n"
    "  --set KEY.MEMBER=VALUE  set one member (DEVICE_INFO.dev_serial=A1,\n"
    "                          DEVICE_INFO.MODEL_TYPE/model_type=3); repeatable\n"
    "  --delete KEY            remove a record; repeatable\n"
    "  --copy-from SRC.png     copy the records SRC.png holds\n"
    "  --only KEY,...          with --copy-from: only these records\n"
    "  --from-table TABLE      write back a vxpng-scan table (.csv, else JSON lines),\n"
    "                          row by row to the files its path column names\n"
    "  --create                add a record the file lacks (its other members zero),\n"
    "                          and annotate a PNG that has no records yet\n"
    "  --force                 write table rows to files changed since the scan\n"
    "  --backup                keep each original as NAME.png_original\n"
    "  --dry-run               print what would change, write nothing\n"
    "  --keep-going            go on past a failed file (default: stop at the first)\n"
    "  -r, --recursive         walk directories, taking files named *.png\n"
    "  --from FILE             also edit the paths in FILE, one per line ('-': stdin)\n"
    "  -j, --jobs N            worker threads (default: the number of cores)\n"
    "  -h, --help              print this help and exit\n"
    "      --version           print the library version and exit\n"
    "\n"
    "Prints a line per file (changed, unchanged, would change, failed: why) and a\n"
    "summary. Exit status: 0 when every file was written or already held the\n"
    "values, 1 when any failed or was not reached (or the table, list or\n"
    "--copy-from file cannot be read), 2 for bad usage (an unknown option,\n"
    "member or record, a bad value, a table that does not match the catalogue).\n";

int Usage(const std::string& message) { return vxtools::ReportUsage(kProgram, message, kBadUsage); }

int Trouble(const std::string& message, int status) {
  return vxtools::ReportError(kProgram, message, status);
}

// What --help and --version print.
int Print(const std::string& text) {
  return vxtools::PrintOut(text) ? kAllDone : Trouble("cannot write standard output", kSomeFailed);
}

// The command line as typed. Keys, members and values stay plain text until BuildPlan looks them
// up. An empty copy_from, only, table or from means the option was not given, and jobs stays 0
// without -j.
struct Options {
  std::vector<std::string> sets;
  std::vector<std::string> deletes;
  std::string copy_from;
  std::string only;
  std::string table;
  std::string from;
  bool recursive = false;
  bool keep_going = false;
  unsigned jobs = 0;
  vxtools::EditOptions edit;
  std::vector<std::string> paths;
};

// Empty pieces are kept, so "A,,B" gives "A", "" and "B", and an empty list gives one empty key.
// The keys are looked up later with FindRecord; blanks are not skipped here.
std::vector<std::string> SplitKeys(const std::string& list) {
  std::vector<std::string> keys;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    keys.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return keys;
}

// Returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options* o) {
  // One pass takes the arguments in order and returns at the first bad one. --help and --version
  // also return on the spot, so what follows them is not looked at. Rules about combinations wait
  // until after the loop.
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is shorter than two characters and so counts as a path, as does everything after
    // "--", even a name that starts with a dash.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o->paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      return Print(kUsage);
    } else if (arg == "--version") {
      return Print(vxtools::VersionLine(kProgram));
    } else if (arg == "--create") {
      o->edit.create = true;
    } else if (arg == "--force") {
      o->edit.force = true;
    } else if (arg == "--backup") {
      o->edit.backup = true;
    } else if (arg == "--dry-run") {
      o->edit.dry_run = true;
    } else if (arg == "--keep-going") {
      o->keep_going = true;
    } else if (arg == "-r" || arg == "--recursive") {
      o->recursive = true;
    } else {
      // Options with a value: "--opt VALUE", "--opt=VALUE", "-jN".
      vxtools::OptionValue option = vxtools::SplitOption(arg);
      const std::string& name = option.name;
      const std::string& value = option.value;
      static const char* const kWithValue[] = {"--set",        "--delete", "--copy-from", "--only",
                                               "--from-table", "--from",   "-j",          "--jobs"};
      // Names are checked before a value is taken, so a mistyped option is reported as unknown and
      // not as lacking a value. The last else branch below can then only be -j or --jobs.
      bool known = false;
      for (const char* k : kWithValue) known = known || name == k;
      if (!known) return Usage("unknown option '" + arg + "'");
      if (!vxtools::TakeValue(argc, argv, &i, &option))
        return Usage("option '" + name + "' needs a value");
      if (name == "--set") {
        o->sets.push_back(value);
      } else if (name == "--delete") {
        for (const std::string& key : SplitKeys(value)) o->deletes.push_back(key);
      } else if (name == "--copy-from" || name == "--only" || name == "--from-table" ||
                 name == "--from") {
        std::string& slot = name == "--copy-from" ? o->copy_from
                            : name == "--only"    ? o->only
                            : name == "--from"    ? o->from
                                                  : o->table;
        if (!slot.empty()) return Usage(name + " given twice");
        // An empty value is refused because an empty slot stands for an option not given:
        // "--only=" would otherwise pass unnoticed and copy all the records of the source.
        if (value.empty()) return Usage(name + " needs a value");
        slot = value;
      } else {
        if (!vxtools::ParseJobs(value, &o->jobs))
          return Usage("-j needs a number of threads from 1 to 1024, not '" + value + "'");
      }
    }
  }
  // Checked after the loop so that the order of options does not matter: --only may come before
  // its --copy-from.
  const bool changes = !o->sets.empty() || !o->deletes.empty() || !o->copy_from.empty();
  if (!o->only.empty() && o->copy_from.empty()) return Usage("--only needs --copy-from");
  if (!o->table.empty()) {
    if (changes)
      return Usage("--from-table cannot be combined with --set, --delete or --copy-from");
    if (!o->paths.empty() || !o->from.empty() || o->recursive)
      return Usage("--from-table takes its files from the table's path column, not from PATHs");
    return -1;
  }
  if (!changes) return Usage("nothing to do: give --set, --delete, --copy-from or --from-table");
  if (o->paths.empty() && o->from.empty()) return Usage("no PATH given");
  return -1;
}

// The one plan of a command line; false with the usage message printed.
int BuildPlan(const Options& o, vxtools::EditPlan* plan) {
  // Each --set is resolved, parsed and checked here, before Run makes a job for any file.
  for (const std::string& setting : o.sets) {
    // Split at the first "=", so the value may hold more of them: "DEVICE_INFO.dev_serial=A=1"
    // sets the text "A=1".
    const size_t eq = setting.find('=');
    if (eq == std::string::npos) return Usage("--set " + setting + ": expected KEY.MEMBER=VALUE");
    vxtools::MemberSet set;
    std::string error;
    if (!vxtools::FindMember(setting.substr(0, eq), &set.member, &error))
      return Usage("--set " + setting + ": " + error);
    if (!vxtools::ParseValue(*set.member.field, setting.substr(eq + 1), &set.value, &error) ||
        !vxtools::CheckValue(set.member, set.value, &error))
      return Usage("--set " + setting + ": " +
                   vxtools::MemberName(*set.member.record, *set.member.field) + ": " + error);
    // Members are compared by their catalogue entry and not by their spelling, so
    // DEVICE_INFO.MODEL_TYPE/model_type and DEVICE_INFO.MODEL_TYPE.model_type count as the same
    // member set twice.
    for (const vxtools::MemberSet& earlier : plan->sets)
      if (earlier.member.field == set.member.field)
        return Usage("--set " + setting + ": " +
                     vxtools::MemberName(*set.member.record, *set.member.field) + " set twice");
    plan->sets.push_back(std::move(set));
  }
  for (const std::string& key : o.deletes) {
    const vxtools::RecordLayout* layout = vxtools::FindRecord(key.c_str());
    if (!layout) return Usage("--delete " + key + ": unknown record '" + key + "'");
    // Bit n stands for the record with chunk_id n, so id 3 adds the value 8. Naming a record twice
    // sets the same bit again and does no harm.
    plan->deletes |= 1u << layout->chunk_id;
    // The sets are all in the plan by now, so a clash is found whichever option came first on the
    // command line.
    for (const vxtools::MemberSet& set : plan->sets)
      if (set.member.record == layout)
        return Usage("--delete " + key + " and --set " +
                     vxtools::MemberName(*layout, *set.member.field) +
                     ": a record cannot be both deleted and set");
  }
  if (!o.copy_from.empty()) {
    vxtools::DiffImage source;
    std::string error;
    if (!source.Load(o.copy_from, false, &error))
      return Trouble("--copy-from " + error, kSomeFailed);
    // One bit set for each record: a count of 3 would give 8 - 1 = 7, binary 111. The shift needs
    // kRecordCount to stay below the width of unsigned.
    uint32_t wanted = (1u << vxtools::kRecordCount) - 1;
    if (!o.only.empty()) {
      wanted = 0;
      for (const std::string& key : SplitKeys(o.only)) {
        const vxtools::RecordLayout* layout = vxtools::FindRecord(key.c_str());
        if (!layout) return Usage("--only " + o.only + ": unknown record '" + key + "'");
        // A record asked for by name must be in the source. Without --only, records the source
        // lacks are passed over in the loop below.
        if (!source.records().has(static_cast<size_t>(layout->chunk_id)))
          return Trouble("--copy-from " + o.copy_from + " holds no " + key + " record", kBadUsage);
        wanted |= 1u << layout->chunk_id;
      }
    }
    bool any = false;
    for (size_t id = 0; id < vxtools::kRecordCount; ++id) {
      if (!(wanted >> id & 1u) || !source.records().has(id)) continue;
      // Checked only for records that are really copied: deleting a record that the source does
      // not hold is no conflict. Setting a member of a copied record is not refused here either.
      if (plan->deletes >> id & 1u)
        return Usage(std::string("--copy-from and --delete ") +
                     vxtools::FindRecord(static_cast<int>(id))->key +
                     ": a record cannot be both copied and deleted");
      plan->copies.bytes[id] = source.records().bytes[id];
      any = true;
    }
    if (!any) return Trouble("--copy-from " + o.copy_from + " holds no records", kBadUsage);
  }
  return -1;
}

// The paths of --from, one per line.
bool ReadList(const std::string& from, std::vector<std::string>* paths, std::string* error) {
  std::string text;
  if (from == "-") {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
    // A zero from fread can mean the end or an error. Without this test a list cut short would be
    // taken as complete, and only part of the files would be edited.
    if (std::ferror(stdin)) {
      *error =
          std::string("cannot read the --from list from standard input: ") + std::strerror(errno);
      return false;
    }
  } else if (!vxtools::ReadWholeFile(from, &text)) {
    *error = "cannot read --from file " + from + ": " + std::strerror(errno);
    return false;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline. Then end is the text's size and start ends up one past
    // it, which stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths->push_back(line);
    start = end + 1;
  }
  return true;
}

bool Emit(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Makes one job for each file, from table rows or from paths that share one plan, then runs the
// jobs and turns the counts into an exit status.
int Run(const Options& o) {
  // The jobs hold pointers into plan and rows, so both are declared here to outlive RunEdits, and
  // rows must not grow once jobs point into it.
  vxtools::EditPlan plan;
  std::vector<vxtools::TableRow> rows;
  std::vector<vxtools::EditJob> jobs;
  if (!o.table.empty()) {
    std::string text;
    if (!vxtools::ReadWholeFile(o.table, &text))
      return Trouble("cannot read --from-table " + o.table + ": " + std::strerror(errno),
                     kSomeFailed);
    vxtools::TableResult table = vxtools::ReadTable(o.table, text);
    if (!table.ok()) return Trouble(table.error, kBadUsage);
    // Without stamps a changed file cannot be told from an unchanged one, so the whole table is
    // refused before any job is made, unless --force accepts that.
    if (!table.has_stamps && !o.edit.force)
      return Trouble(o.table +
                         ": no file_size and mtime_ns columns, so a file changed since the"
                         " scan cannot be told (scan again with this vxpng-scan, or give --force)",
                     kBadUsage);
    rows = std::move(table.rows);
    // The loop variable must be a reference: with a copy, &row.plan would point at an object gone
    // after each turn.
    for (const vxtools::TableRow& row : rows) jobs.push_back({row.path, &row.plan, {}});
  } else {
    const int built = BuildPlan(o, &plan);
    if (built >= 0) return built;
    std::vector<std::string> paths = o.paths;
    std::string error;
    // Read after the plan is built, so a bad --set ends the run before standard input is consumed.
    if (!o.from.empty() && !ReadList(o.from, &paths, &error)) return Trouble(error, kSomeFailed);
    if (o.recursive) {
      vxtools::InputWalk walk(paths, nullptr);
      vxtools::WalkItem item;
      while (walk.Next(&item)) jobs.push_back({item.path, &plan, item.error});
    } else {
      for (const std::string& path : paths) jobs.push_back({path, &plan, {}});
    }
  }

  // A line per file as it is done, so that a watcher (or a run that is
  // stopped) sees how far the batch got.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
  // A failed write of a line does not stop the edits; it is remembered and makes the exit status 1
  // at the end.
  bool output_ok = true;
  const vxtools::BatchCounts counts =
      vxtools::RunEdits(jobs, o.edit, o.jobs ? o.jobs : vxtools::DefaultJobs(), o.keep_going,
                        [&](const vxtools::EditReport& r) {
                          if (r.outcome == vxtools::EditOutcome::kNotRun) return;
                          std::string line = std::string(vxtools::OutcomeName(r.outcome)) + " " +
                                             vxtools::OneLine(r.path);
                          if (r.outcome == vxtools::EditOutcome::kFailed)
                            line += ": " + vxtools::OneLine(r.error);
                          else if (!r.changes.empty())
                            line += ": " + vxtools::OneLine(vxtools::ChangesText(r.changes));
                          // Emit stands on the left so that later lines are still tried after one
                          // has failed. output_ok is a plain variable, so calls of this function
                          // must not overlap.
                          output_ok = Emit(line + "\n") && output_ok;
                        });
  std::string summary = std::string(kProgram) + ": ";
  if (o.edit.dry_run) {
    summary += std::to_string(counts.would_change) + " would change, ";
  } else {
    summary += std::to_string(counts.changed) + " changed, ";
  }
  summary +=
      std::to_string(counts.unchanged) + " unchanged, " + std::to_string(counts.failed) + " failed";
  if (counts.not_run)
    summary += ", " + std::to_string(counts.not_run) +
               " not reached (stopped at the first failure; --keep-going goes on past it)";
  output_ok = Emit(summary + "\n") && output_ok;
  if (std::fflush(stdout) != 0 || !output_ok)
    return Trouble(std::string("cannot write standard output: ") + std::strerror(errno),
                   kSomeFailed);
  // Files not reached count as failure too, so 0 means that the whole batch was dealt with.
  return counts.failed || counts.not_run ? kSomeFailed : kAllDone;
}

}  // namespace

int main(int argc, char** argv) {
  const vxtools::ToolStart start(argc, argv);
  argv = start.argv();
  try {
    Options options;
    const int parsed = ParseArguments(argc, argv, &options);
    // Zero ends the run as well: --help and --version return kAllDone through here.
    if (parsed >= 0) return parsed;
    return Run(options);
  } catch (const std::bad_alloc&) {
  } catch (const Json::RuntimeError&) {
    // JsonCpp's report of a failed allocation.
  }
  // Every temporary file is gone with the stacks that owned it.
  std::fputs("vxpng-edit: out of memory\n", stderr);
  // Both handlers fall through to here. The message is a fixed text written with fputs, because
  // building a string could fail again.
  return kSomeFailed;
}
