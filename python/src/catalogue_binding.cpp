// vxpng._vxpng.catalogue: the record tables as plain Python values, for
// vxpng.catalogue (vxpng/catalogue.py), which gives them their types. The
// tables stay the one statement of the records; nothing here adds to them.
#include <pybind11/pybind11.h>

#include "binding_registry.h"
#include "records/record_table.h"

namespace vxpng_py {
namespace {

py::object TextOrNone(const char* text) { return text ? py::object(py::str(text)) : py::none(); }

// The conventions go into a list first because the array may hold null slots. Those are skipped,
// so the tuple carries just the names that are set and is empty when none are.
py::dict FieldDict(const vxtools::FieldLayout& field) {
  const vxtools::FieldMeaning& m = field.meaning;
  py::list conventions;
  for (const char* name : m.conventions)
    if (name) conventions.append(name);
  py::dict d;
  // A field without an enclosing object or without a meaning text gives None here, so Python can
  // tell absent from empty.
  d["object"] = TextOrNone(field.object);
  d["key"] = field.key;
  d["offset"] = field.offset;
  d["width"] = field.width;
  d["kind"] = vxtools::FieldKindName(field.kind);
  d["role"] = vxtools::FieldRoleName(m.role);
  d["basis"] = vxtools::UnitBasisName(m.basis);
  d["unit"] = m.unit;
  d["conventions"] = py::tuple(conventions);
  d["meaning"] = TextOrNone(m.text);
  return d;
}

// The group argument is stored as a plain index into the "groups" list that Catalogue builds, so a
// reader can go from a record to its group without searching.
py::dict RecordDict(const vxtools::RecordLayout& record, size_t group) {
  py::list fields;
  for (size_t f = 0; f < record.field_count; ++f) fields.append(FieldDict(record.fields[f]));
  py::list unread;
  // Each unread stretch of the record becomes an (offset, width) pair.
  for (size_t u = 0; u < record.unread_count; ++u)
    unread.append(py::make_tuple(record.unread[u].offset, record.unread[u].width));
  py::dict d;
  d["chunk_id"] = record.chunk_id;
  d["key"] = record.key;
  d["size"] = record.size;
  d["group"] = group;
  d["missing_text"] = record.missing_text;
  d["fields"] = fields;
  d["unread"] = unread;
  return d;
}

py::dict ConventionDict(const vxtools::Convention& c) {
  py::list values;
  for (size_t v = 0; v < c.value_count; ++v)
    values.append(py::make_tuple(c.values[v].value, c.values[v].meaning));
  py::dict d;
  d["name"] = c.name;
  d["default"] = c.default_value;
  d["values"] = values;
  d["reasoning"] = c.reasoning;
  return d;
}

// {"records": [record, ...] in document order, "groups": [[key, ...], ...]
// in node array order, "conventions": [convention, ...]}.
py::dict Catalogue() {
  py::list records;
  py::list groups;
  // One pass fills both lists, which keeps them in step: groups[g] holds the keys of exactly those
  // records whose "group" is g. With two records in the first group and one in the second, the
  // records carry 0, 0, 1.
  for (size_t g = 0; g < vxtools::kGroupCount; ++g) {
    const vxtools::GroupLayout& group = vxtools::kGroups[g];
    py::list keys;
    for (size_t r = 0; r < group.record_count; ++r) {
      records.append(RecordDict(*group.records[r], g));
      keys.append(group.records[r]->key);
    }
    groups.append(keys);
  }
  py::list conventions;
  for (const vxtools::Convention& c : vxtools::kConventions) conventions.append(ConventionDict(c));
  py::dict result;
  result["records"] = records;
  result["groups"] = groups;
  result["conventions"] = conventions;
  return result;
}

void Register(py::module_& m) {
  m.def("catalogue", &Catalogue,
        "The record tables: records in document order, groups and conventions, as plain values.");
}

// Constructing this static object enters Register in the registry, which must happen before the
// module's initializer calls RegisterAll.
const Binding kBinding("catalogue", &Register);

}  // namespace
}  // namespace vxpng_py
