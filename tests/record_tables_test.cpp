// The record tables' own invariants: every field inside its record at the
// width its kind takes, no two fields on the same byte, every byte of a
// record either a field's or listed as not read, member paths unique, and
// every field's meaning given and every convention it names defined.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace {

using vxtools::FieldKind;
using vxtools::FieldLayout;
using vxtools::RecordLayout;

// Collects the records by walking identifiers from 0 up to kRecordCount. A null lookup result
// would be stored as it is and dereferenced by the callers; the first test below is the one that
// rules it out.
std::vector<const RecordLayout*> AllRecords() {
  std::vector<const RecordLayout*> records;
  for (size_t id = 0; id < vxtools::kRecordCount; ++id)
    records.push_back(vxtools::FindRecord(static_cast<int>(id)));
  return records;
}

// Builds "record.key", or "record.object.key" for a nested field, which serves both as the
// uniqueness key and as the label in failure messages.
std::string Name(const RecordLayout& record, const FieldLayout& field) {
  std::string name = std::string(record.key) + ".";
  if (field.object) name += std::string(field.object) + ".";
  return name + field.key;
}

// The bytes a field covers: its width, and a sized text's length byte.
unsigned FirstByte(const FieldLayout& field) {
  // A sized text's offset points at its characters, one past the length byte: offset 5 starts at
  // byte 4. Offset 0 would wrap around, which is why the width test demands at least 1.
  return field.kind == FieldKind::kSizedText ? field.offset - 1u : field.offset;
}

TEST(RecordTables, EveryChunkIdentifierHasItsRecordInExactlyOneGroup) {
  std::vector<int> seen(vxtools::kRecordCount, 0);
  for (const vxtools::GroupLayout& group : vxtools::kGroups) {
    // Fatal checks, because the loop below uses this count to index the group's records.
    ASSERT_GE(group.record_count, 1u);
    ASSERT_LE(group.record_count, 2u);
    // Counting by identifier reveals both a record left out of the groups (0) and one listed twice
    // (2).
    for (size_t r = 0; r < group.record_count; ++r) ++seen[group.records[r]->chunk_id];
  }
  for (size_t id = 0; id < vxtools::kRecordCount; ++id) {
    const RecordLayout* record = vxtools::FindRecord(static_cast<int>(id));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->chunk_id, static_cast<int>(id));
    // Lookup by key must return the same object as lookup by identifier, so two records sharing a
    // key would fail for at least one of them.
    EXPECT_EQ(vxtools::FindRecord(record->key), record);
    EXPECT_EQ(seen[id], 1) << record->key;
    EXPECT_GT(record->size, 0u) << record->key;
    EXPECT_GT(std::strlen(record->missing_text), 0u) << record->key;
  }
}

TEST(RecordTables, FieldWidthsMatchTheirKinds) {
  for (const RecordLayout* record : AllRecords()) {
    for (size_t f = 0; f < record->field_count; ++f) {
      const FieldLayout& field = record->fields[f];
      SCOPED_TRACE(Name(*record, field));
      // Text kinds may have any width from one byte up, while numeric and version kinds are fixed
      // by their encoding.
      switch (field.kind) {
        case FieldKind::kText:
          EXPECT_GE(field.width, 1u);
          break;
        case FieldKind::kSizedText:
          EXPECT_GE(field.width, 1u);
          EXPECT_GE(field.offset, 1u) << "its length byte lies before the record";
          break;
        case FieldKind::kU8:
          EXPECT_EQ(field.width, 1u);
          break;
        case FieldKind::kU16:
          EXPECT_EQ(field.width, 2u);
          break;
        case FieldKind::kI32:
        case FieldKind::kU32:
        case FieldKind::kF32:
        case FieldKind::kVersion:
          EXPECT_EQ(field.width, 4u);
          break;
      }
    }
  }
}

// Each byte of each record is claimed once: by a field (a sized text's
// length byte by its text) or by an unread range; fields come in offset
// order, as the documents and the generated page list them.
TEST(RecordTables, EveryByteIsAFieldOrListedAsNotRead) {
  for (const RecordLayout* record : AllRecords()) {
    SCOPED_TRACE(record->key);
    // One entry per byte, holding the name of whatever claimed it; an empty string means
    // unclaimed.
    std::vector<std::string> owner(record->size);
    auto claim = [&](unsigned from, unsigned width, const std::string& who) {
      // Inside a lambda this assertion leaves only the lambda, so a range that is too long is
      // reported without indexing past the owner vector, and the remaining ranges are still
      // checked.
      ASSERT_LE(from + width, record->size) << who << " ends past the record";
      for (unsigned b = from; b < from + width; ++b) {
        EXPECT_EQ(owner[b], "") << "byte " << b << " is both " << owner[b] << " and " << who;
        owner[b] = who;
      }
    };
    unsigned previous_end = 0;
    for (size_t f = 0; f < record->field_count; ++f) {
      const FieldLayout& field = record->fields[f];
      // Gaps are allowed here, as unread ranges may fill them; only a field starting before the
      // previous one's end is rejected.
      EXPECT_GE(FirstByte(field), previous_end) << field.key << " is out of offset order";
      // The width is measured from the first covered byte: a sized text at offset 5 with width 8
      // claims 5 + 8 - 4 = 9 bytes, its length byte included. For other kinds this is simply the
      // width.
      claim(FirstByte(field), field.offset + field.width - FirstByte(field), field.key);
      previous_end = field.offset + field.width;
    }
    // Unread ranges are ordered among themselves, starting again from 0, because they can lie
    // before or between fields.
    unsigned previous_unread = 0;
    for (size_t u = 0; u < record->unread_count; ++u) {
      const vxtools::ByteRange& range = record->unread[u];
      EXPECT_GE(range.width, 1u);
      EXPECT_GE(range.offset, previous_unread) << "unread ranges out of order";
      claim(range.offset, range.width, "not read at " + std::to_string(range.offset));
      previous_unread = range.offset + range.width;
    }
    for (unsigned b = 0; b < record->size; ++b)
      EXPECT_NE(owner[b], "") << "byte " << b << " is neither a field nor listed as not read";
  }
}

TEST(RecordTables, MemberPathsAreUniqueAndNoKeyIsBothMemberAndObject) {
  for (const RecordLayout* record : AllRecords()) {
    std::set<std::string> paths;
    std::set<std::string> objects;
    std::set<std::string> direct;
    for (size_t f = 0; f < record->field_count; ++f) {
      const FieldLayout& field = record->fields[f];
      EXPECT_TRUE(paths.insert(Name(*record, field)).second) << Name(*record, field);
      if (field.object)
        objects.insert(field.object);
      else
        direct.insert(field.key);
    }
    // Path uniqueness alone would miss this clash: a direct key "a" and an object "a" holding "x"
    // give the different paths "rec.a" and "rec.a.x", yet both need the member name "a".
    for (const std::string& object : objects)
      EXPECT_EQ(direct.count(object), 0u) << record->key << "." << object;
  }
}

TEST(RecordTables, EveryFieldHasAMeaningARoleAndItsConventions) {
  std::set<std::string> used;
  for (const RecordLayout* record : AllRecords()) {
    for (size_t f = 0; f < record->field_count; ++f) {
      const FieldLayout& field = record->fields[f];
      const vxtools::FieldMeaning& m = field.meaning;
      SCOPED_TRACE(Name(*record, field));
      EXPECT_NE(m.role, vxtools::FieldRole::kNone);
      ASSERT_NE(m.text, nullptr);
      EXPECT_GT(std::strlen(m.text), 10u);
      EXPECT_EQ(m.text[std::strlen(m.text) - 1], '.') << "a meaning is a sentence";
      ASSERT_NE(m.unit, nullptr);
      if (m.basis == vxtools::UnitBasis::kConvention) {
        ASSERT_NE(m.conventions[0], nullptr) << "a convention field names its convention";
        for (const char* name : m.conventions) {
          // The first convention slot is required by the assertion above; a later one may be null.
          if (!name) continue;
          EXPECT_NE(vxtools::FindConvention(name), nullptr) << name << " is not defined";
          used.insert(name);
        }
      } else {
        // Any other basis must leave both slots empty, so a convention cannot be named where it
        // has no effect.
        EXPECT_EQ(m.conventions[0], nullptr) << "only a convention field names a convention";
        EXPECT_EQ(m.conventions[1], nullptr);
      }
      if (m.basis == vxtools::UnitBasis::kUnstated) {
        EXPECT_STREQ(m.unit, "") << "a unit the format does not state is a convention";
      }
      if (field.kind == FieldKind::kText || field.kind == FieldKind::kSizedText ||
          field.kind == FieldKind::kVersion) {
        EXPECT_STREQ(m.unit, "") << "a text has no unit";
      }
    }
  }
  // The reverse check: names were gathered from the fields above, so a convention that no field
  // refers to has a count of 0 and is reported.
  for (const vxtools::Convention& c : vxtools::kConventions)
    EXPECT_EQ(used.count(c.name), 1u) << c.name << " governs no field";
}

TEST(RecordTables, ConventionsHaveTheirDefaultAmongDistinctValues) {
  std::set<std::string> names;
  for (const vxtools::Convention& c : vxtools::kConventions) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(names.insert(c.name).second) << "defined twice";
    // Comparing addresses proves that the lookup returns the table's own entry, which also fails
    // for the later of two entries with one name.
    EXPECT_EQ(vxtools::FindConvention(c.name), &c);
    // Must be fatal, since the next check reads the first value.
    ASSERT_GE(c.value_count, 1u);
    EXPECT_STREQ(c.values[0].value, c.default_value) << "the default comes first";
    std::set<std::string> values;
    for (size_t v = 0; v < c.value_count; ++v) {
      EXPECT_TRUE(values.insert(c.values[v].value).second) << c.values[v].value;
      EXPECT_GT(std::strlen(c.values[v].meaning), 0u);
    }
    EXPECT_GT(std::strlen(c.reasoning), 0u);
  }
  // An unknown name has to give null; the field test above relies on that to detect undefined
  // conventions.
  EXPECT_EQ(vxtools::FindConvention("no_such_convention"), nullptr);
}

}  // namespace
