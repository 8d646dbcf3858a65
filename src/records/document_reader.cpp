/*
 * Turns JSON text into a list of binary records, guided by the catalogue of groups and record
 * layouts. The text overload parses strictly and hands the tree to the other overload, which
 * checks the root and passes each array element to ReadGroup; that in turn calls ReadRecordValue
 * for each record of the group. An element's position in the array selects its group. The first
 * problem ends the reading, and its message starts with the path of the offending node where there
 * is one.
 */
#include "records/document_reader.h"

#include <json/reader.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "records/infinite_numbers.h"
#include "records/record_table.h"
#include "records/record_writer.h"

namespace vxtools {
namespace {

// JsonCpp's first error ("* Line 3, Column 5\n  Missing ','...\n") as one
// line: "line 3, column 5: Missing ','...".
std::string FirstParseError(const std::string& errors) {
  // rfind with position 0 tests only the start of the string, so this is a prefix check. A text
  // without the "* " mark is kept from its first character, and one without a line break is
  // returned as it is, which suits an exception's message.
  size_t start = errors.rfind("* ", 0) == 0 ? 2 : 0;
  size_t line_end = errors.find('\n', start);
  if (line_end == std::string::npos) return errors.substr(start);
  std::string where = errors.substr(start, line_end - start);
  size_t text_start = errors.find_first_not_of(' ', line_end + 1);
  size_t text_end = errors.find('\n', text_start);
  std::string what =
      text_start == std::string::npos ? "" : errors.substr(text_start, text_end - text_start);
  if (!where.empty())
    where[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(where[0])));
  size_t comma = where.find(", Column");
  // The match starts at the comma, so two places on is the "C" of "Column".
  if (comma != std::string::npos) where[comma + 2] = 'c';
  return where + ": " + what;
}

std::string GroupKeys(const GroupLayout& group) {
  std::string keys;
  for (size_t i = 0; i < group.record_count; ++i)
    keys += std::string(i ? " and " : "") + group.records[i]->key;
  return keys;
}

// Where a record key belongs: its group's index, or kGroupCount for a key
// the catalogue does not know.
size_t GroupOf(const std::string& key) {
  for (size_t g = 0; g < kGroupCount; ++g)
    for (size_t i = 0; i < kGroups[g].record_count; ++i)
      if (key == kGroups[g].records[i]->key) return g;
  return kGroupCount;
}

// Checks one group node and appends the records it gives.
bool ReadGroup(const Json::Value& node, size_t index, DocumentResult* result) {
  // The index must be below kGroupCount; ReadDocument ensures this by limiting the array's size.
  // Names are checked before any record is read, so a misplaced key is reported with the group it
  // belongs to. Records are then read in the catalogue's order, whatever order the JSON members
  // have.
  const GroupLayout& group = kGroups[index];
  const std::string path = std::string(kRootKey) + "[" + std::to_string(index) + "]";
  if (!node.isObject()) {
    result->error = path + ": expected a group object holding " + GroupKeys(group);
    return false;
  }
  for (const std::string& name : node.getMemberNames()) {
    const size_t home = GroupOf(name);
    if (home == index) continue;
    result->error = path + "." + name + ": " +
                    (home < kGroupCount
                         ? "belongs in " + std::string(kRootKey) + "[" + std::to_string(home) + "]"
                         : std::string("unknown member")) +
                    " (this group holds " + GroupKeys(group) + ")";
    return false;
  }
  for (size_t i = 0; i < group.record_count; ++i) {
    const RecordLayout& layout = *group.records[i];
    // find returns a null pointer for a missing member, which ReadRecordValue takes as no record.
    const Json::Value* value = node.find(layout.key, layout.key + std::strlen(layout.key));
    if (!ReadRecordValue(layout, value, path + "." + layout.key, "\"\"", &result->records,
                         &result->error))
      return false;
  }
  return true;
}

}  // namespace

// A missing value, a JSON null and an empty string all succeed without appending anything, so
// success does not mean that a record was added. On failure *records is unchanged, because the
// record is built apart and moved in only when complete.
bool ReadRecordValue(const RecordLayout& layout, const Json::Value* value, const std::string& path,
                     const char* none, std::vector<DocumentRecord>* records, std::string* error) {
  if (!value || value->isNull()) return true;
  if (value->isString() && value->asString().empty()) return true;
  if (!value->isObject()) {
    *error = path + ": expected a record object, or " + none + " for no record";
    return false;
  }
  DocumentRecord record{static_cast<uint32_t>(layout.chunk_id), {}};
  RecordError record_error;
  // When the writer names a member, it is added to the path, giving "path.member: message";
  // otherwise the message stands against the record as a whole.
  if (!WriteRecord(layout, *value, &record.bytes, &record_error)) {
    *error = path + (record_error.member.empty() ? "" : "." + record_error.member) + ": " +
             record_error.message;
    return false;
  }
  records->push_back(std::move(record));
  return true;
}

DocumentResult ReadDocument(const std::string& text) {
  DocumentResult result;
  Json::CharReaderBuilder builder;
  // strictMode sets the whole group of options, including the one for special floats, so it has to
  // come before the line that turns that one on again. Strict parsing also rejects comments and
  // duplicate keys.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // For the infinities vxpng prints; see SpellInfiniteNumbers.
  builder.settings_["allowSpecialFloats"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  bool parsed = false;
  try {
    std::string number_error;
    const std::string json = SpellInfiniteNumbers(text, &number_error);
    // A number error is returned as it stands, without the "malformed JSON" prefix, and before the
    // parser sees the text.
    if (!number_error.empty()) {
      result.error = number_error;
      return result;
    }
    parsed = reader->parse(json.data(), json.data() + json.size(), &root, &errors);
  } catch (const Json::Exception& e) {
    // JsonCpp throws when nesting exceeds its stack limit.
    errors = e.what();
  }
  // An exception leaves parsed false, so both kinds of failure end here with their text in errors.
  if (!parsed) {
    result.error = "malformed JSON: " + FirstParseError(errors);
    return result;
  }
  return ReadDocument(root);
}

DocumentResult ReadDocument(const Json::Value& root) {
  DocumentResult result;
  if (!root.isObject()) {
    result.error = "document: expected an object {\"VXPNG\": [...]}";
    return result;
  }
  // Unknown members are looked for before the root key, so a misspelt key is reported by its own
  // name and not as a missing one.
  for (const std::string& name : root.getMemberNames()) {
    if (name != kRootKey) {
      result.error = name + ": unknown member (the document holds only \"VXPNG\")";
      return result;
    }
  }
  // kRootKey is an array, so sizeof counts its closing NUL; taking one off gives the end of the
  // key's text.
  const Json::Value* groups = root.find(kRootKey, kRootKey + sizeof kRootKey - 1);
  if (!groups) {
    result.error = std::string(kRootKey) + ": missing";
    return result;
  }
  // A shorter array leaves the later groups' records absent.
  if (!groups->isArray() || groups->size() > kGroupCount) {
    result.error = std::string(kRootKey) + ": expected an array of up to " +
                   std::to_string(kGroupCount) + " group nodes" +
                   (groups->isArray() ? ", found " + std::to_string(groups->size()) : "");
    return result;
  }
  // An empty array skips the loop and succeeds with no records. A null element is not skipped:
  // ReadGroup wants an object, so a group without records has to be written as {}.
  for (Json::ArrayIndex i = 0; i < groups->size(); ++i) {
    if (!ReadGroup((*groups)[i], i, &result)) {
      // Earlier groups may already have added records. If group 0 is good and group 1 fails, the
      // result holds the error and an empty list, never part of a document.
      result.records.clear();
      return result;
    }
  }
  return result;
}

}  // namespace vxtools
