/*
 * Copies a loaded image's records into a RecordSet, compares two such sets with the catalogue's
 * layouts as the guide, and renders the differences as text or JSON. Each Difference points to its
 * record layout and, for a single member, its field layout; a null field means the record as a
 * whole, and both renderers branch on that.
 */
#include "diff/record_diff.h"

#include <json/writer.h>

#include <cmath>
#include <cstring>

#include "records/document_text.h"
#include "records/record_reader.h"

namespace vxtools {
namespace {

bool SameValue(const FieldLayout& field, const Json::Value& a, const Json::Value& b,
               double tolerance) {
  if (field.kind != FieldKind::kF32) return a == b;
  // NaN reads back as null; two NaNs are the same value.
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  const double x = a.asDouble(), y = b.asDouble();
  // Equal infinities must be accepted here, since their difference is NaN and would fail the test
  // below. With tolerance 0.5, 40.0 and 40.5 are equal and 40.0 and 40.75 are not; an infinity
  // never equals a finite value.
  if (x == y) return true;
  return std::isfinite(x) && std::isfinite(y) && std::fabs(x - y) <= tolerance;
}

// True when the bytes no field covers differ.
bool UnreadBytesDiffer(const RecordLayout& layout, const unsigned char* a, const unsigned char* b) {
  for (size_t i = 0; i < layout.unread_count; ++i) {
    const ByteRange& range = layout.unread[i];
    if (std::memcmp(a + range.offset, b + range.offset, range.width) != 0) return true;
  }
  return false;
}

}  // namespace

RecordSet RecordsOf(png_file* png) {
  RecordSet set;
  for (size_t id = 0; id < kRecordCount; ++id) {
    const RecordLayout* layout = FindRecord(static_cast<int>(id));
    std::vector<unsigned char>& bytes = set.bytes[id];
    bytes.assign(layout->size, 0);
    const int result = get_chunk_info(png, static_cast<int>(id), bytes.data(), layout->size);
    // On failure the zero-filled buffer must be emptied, because has() takes a non-empty one for a
    // record that is present.
    if (result != VXPNG_OK) bytes.clear();
    set.odd_length[id] = result == VXPNG_ESIZE;
  }
  return set;
}

const char* ChangeName(Change change) {
  switch (change) {
    case Change::kAdded:
      return "added";
    case Change::kRemoved:
      return "removed";
    case Change::kChanged:
      break;
  }
  return "changed";
}

std::string MemberName(const RecordLayout& record, const FieldLayout& field) {
  std::string name = record.key;
  name += '.';
  if (field.object) name += std::string(field.object) + "/";
  return name + field.key;
}

// Walks the groups' records in table order and narrows step by step: presence first, then the raw
// bytes, then the members. Later steps rely on both buffers having the full catalogue length.
std::vector<Difference> DiffRecords(const RecordSet& a, const RecordSet& b, double tolerance) {
  std::vector<Difference> out;
  for (const GroupLayout& group : kGroups) {
    for (size_t r = 0; r < group.record_count; ++r) {
      const RecordLayout& layout = *group.records[r];
      const size_t id = static_cast<size_t>(layout.chunk_id);
      const bool in_a = a.has(id), in_b = b.has(id);
      if (!in_a && !in_b) {
        // Neither side has a readable record, but one may store it at another length. That is
        // reported once for the whole record, and the note names the side.
        if (a.odd_length[id] != b.odd_length[id])
          out.push_back({&layout,
                         nullptr,
                         Change::kChanged,
                         {},
                         {},
                         std::string("held with another length than ") +
                             std::to_string(layout.size) + " bytes in " +
                             (a.odd_length[id] ? "A" : "B")});
        continue;
      }
      if (in_a != in_b) {
        Difference d{&layout, nullptr, in_b ? Change::kAdded : Change::kRemoved, {}, {}, {}};
        // Only the side that holds the record gets a value; the other stays null.
        if (in_a) d.a = ReadRecord(layout, a.bytes[id].data());
        if (in_b) d.b = ReadRecord(layout, b.bytes[id].data());
        out.push_back(std::move(d));
        continue;
      }
      const unsigned char* x = a.bytes[id].data();
      const unsigned char* y = b.bytes[id].data();
      // Identical bytes cannot differ in any member, so no JSON values are built for them.
      if (std::memcmp(x, y, layout.size) == 0) continue;
      for (size_t f = 0; f < layout.field_count; ++f) {
        const FieldLayout& field = layout.fields[f];
        Json::Value va = ReadField(field, x), vb = ReadField(field, y);
        if (!SameValue(field, va, vb, tolerance))
          out.push_back({&layout, &field, Change::kChanged, std::move(va), std::move(vb), {}});
      }
      // Tested even when members differed, so one record can yield both kinds of change. Bytes
      // that differ only within the tolerance of a real yield neither.
      if (UnreadBytesDiffer(layout, x, y))
        out.push_back(
            {&layout, nullptr, Change::kChanged, {}, {}, "bytes no member covers differ"});
    }
  }
  return out;
}

// Numbers take the document's own format. Other values are written as one-line JSON, whose
// escaping keeps a newline inside a string from splitting the output line.
std::string ValueText(const Json::Value& value) {
  if (value.isNumeric()) return DocumentNumber(value);
  return Json::writeString(OneLineWriterSettings(), value);
}

std::string DifferenceLine(const Difference& d) {
  std::string line = ChangeName(d.change);
  line += ' ';
  if (!d.field) {
    line += d.record->key;
    if (!d.note.empty()) line += ": " + d.note;
    return line;
  }
  return line + MemberName(*d.record, *d.field) + ": " + ValueText(d.a) + " -> " + ValueText(d.b);
}

Json::Value DifferencesJson(const std::vector<Difference>& differences) {
  Json::Value list(Json::arrayValue);
  for (const Difference& d : differences) {
    Json::Value item(Json::objectValue);
    item["record"] = d.record->key;
    // A null member marks an entry about the whole record.
    item["member"] = d.field ? Json::Value(MemberName(*d.record, *d.field)) : Json::Value();
    item["change"] = ChangeName(d.change);
    item["a"] = d.a;
    item["b"] = d.b;
    if (!d.note.empty()) item["note"] = d.note;
    list.append(std::move(item));
  }
  return list;
}

}  // namespace vxtools
