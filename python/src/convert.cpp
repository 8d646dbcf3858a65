/*
 * Converts JSON values to Python objects and back, and gathers the records that are to be written.
 * Both directions recurse through nested containers; the way into JSON also carries a path down,
 * so a refused value is reported by its place. The three accepted forms of records end in one
 * list: a whole document goes through the document reader, a dict of records through the tables,
 * one record at a time. Failures leave as exceptions, and since the code calls the Python C API
 * throughout, the caller must hold the GIL.
 */
#include "convert.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "errors.h"
#include "records/document_builder.h"
#include "records/document_text.h"
#include "records/record_table.h"

namespace vxpng_py {
namespace {

py::str Text(const std::string& utf8) {
  // The "replace" handler turns undecodable bytes into U+FFFD instead of failing. The call returns
  // a new reference, which is stolen below so that it is not counted twice.
  PyObject* text =
      PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// An empty path means the top-level value, shown as "value". A set found at path "a.b" gives "a.b:
// a set is no JSON value" and so on.
[[noreturn]] void RaiseTypeError(const std::string& path, py::handle value) {
  const std::string type = py::str(py::type::handle_of(value).attr("__name__"));
  throw py::type_error((path.empty() ? std::string("value") : path) + ": a " + type +
                       " is no JSON value (expected a dict, list, str, int, float or None)");
}

std::string Member(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// Tries the narrowest form first: signed 64 bits, then unsigned, then a double. So
// 9223372036854775807 stays signed, 9223372036854775808 becomes unsigned, and 18446744073709551616
// becomes a real. A negative integer below the signed range skips the unsigned step.
Json::Value IntegerJson(py::handle value, const std::string& path) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // -1 is also a legitimate value, so the pending Python exception decides whether the call
  // failed.
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow == 0) return Json::Value(static_cast<Json::Int64>(v));
  if (overflow > 0) {
    const unsigned long long u = PyLong_AsUnsignedLongLong(value.ptr());
    if (!PyErr_Occurred()) return Json::Value(static_cast<Json::UInt64>(u));
    // The failed unsigned attempt leaves an OverflowError set; it has to be cleared before the
    // conversion to a double, whose own check looks at the same flag.
    PyErr_Clear();
  }
  // Beyond 64 bits a JSON parser reads a real, as JsonCpp does. Beyond a
  // double no field holds it: never an infinity.
  const double d = PyLong_AsDouble(value.ptr());
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    RaiseValueError((path.empty() ? std::string("value") : path) +
                    ": an integer beyond the range of a double is out of range for every field");
  }
  return Json::Value(d);
}

// The type is looked up once and the reference kept for the life of the process. NumPy is imported
// only when a value has failed the other checks in ToJson, so plain Python values never need it.
bool IsNumpyFloating(py::handle value) {
  static PyObject* floating = nullptr;
  if (!floating) {
    py::object numpy = py::module_::import("numpy");
    floating = py::object(numpy.attr("floating")).release().ptr();
  }
  return PyObject_IsInstance(value.ptr(), floating) == 1;
}

}  // namespace

py::object ToPython(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return py::none();
    case Json::intValue:
      return py::int_(static_cast<long long>(value.asLargestInt()));
    case Json::uintValue:
      return py::int_(static_cast<unsigned long long>(value.asLargestUInt()));
    case Json::realValue:
      return py::float_(value.asDouble());
    case Json::stringValue:
      return Text(vxtools::ShownText(value.asString()));
    case Json::booleanValue:
      return py::bool_(value.asBool());
    case Json::arrayValue: {
      py::list list;
      for (const Json::Value& item : value) list.append(ToPython(item));
      // The return type is py::object, not py::list, so the move hands over the reference
      // explicitly.
      return std::move(list);
    }
    case Json::objectValue: {
      py::dict dict;
      for (auto it = value.begin(); it != value.end(); ++it)
        dict[Text(vxtools::ShownText(it.name()))] = ToPython(*it);
      return std::move(dict);
    }
  }
  return py::none();
}

py::dict RecordsDict(const Json::Value& root) {
  py::dict records;
  for (const vxtools::RecordNode& r : vxtools::PresentRecords(root))
    records[py::str(r.record->key)] = ToPython(*r.node);
  return records;
}

// The order of the checks matters, since Python types overlap. Exact JSON kinds come first, then
// anything with __index__, such as NumPy integers, and last NumPy floats. numpy.float64 derives
// from float and is taken early; numpy.float32 does not and reaches the last check.
Json::Value ToJson(py::handle value, const std::string& path) {
  if (value.is_none()) return Json::Value();
  // Must come before the integer check: bool is a subclass of int, and True would otherwise be
  // written as 1.
  if (PyBool_Check(value.ptr())) return Json::Value(value.ptr() == Py_True);
  if (PyLong_Check(value.ptr())) return IntegerJson(value, path);
  if (PyFloat_Check(value.ptr())) return Json::Value(PyFloat_AsDouble(value.ptr()));
  if (PyUnicode_Check(value.ptr())) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    // A str with a lone surrogate has no UTF-8 form. The encoding error is replaced by a
    // ValueError that names the path.
    if (!utf8) {
      PyErr_Clear();
      RaiseValueError((path.empty() ? std::string("value") : path) +
                      ": text cannot be encoded as UTF-8");
    }
    // Passing both ends keeps any NUL character inside the text; a plain C string would stop
    // there.
    return Json::Value(utf8, utf8 + size);
  }
  if (PyDict_Check(value.ptr())) {
    Json::Value object(Json::objectValue);
    for (auto item : py::reinterpret_borrow<py::dict>(value)) {
      if (!PyUnicode_Check(item.first.ptr()))
        throw py::type_error(
            (path.empty() ? std::string("dict") : path) + ": member names must be str, got " +
            std::string(py::str(py::type::handle_of(item.first).attr("__name__"))));
      const std::string key = py::str(item.first);
      // The path grows with each level: member "b" of the second item of "a" is reported as
      // "a[1].b".
      object[key] = ToJson(item.second, Member(path, key));
    }
    return object;
  }
  if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
    Json::Value array(Json::arrayValue);
    Py_ssize_t index = 0;
    for (auto item : py::reinterpret_borrow<py::sequence>(value))
      array.append(ToJson(item, path + "[" + std::to_string(index++) + "]"));
    return array;
  }
  if (PyIndex_Check(value.ptr()))
    return IntegerJson(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())), path);
  if (IsNumpyFloating(value)) return Json::Value(PyFloat_AsDouble(value.ptr()));
  RaiseTypeError(path, value);
}

// A str is read as a whole document, a dict holding the root key as a parsed one, and any other
// dict as records by key. None gives an empty list.
std::vector<vxtools::DocumentRecord> RecordsToWrite(py::handle records) {
  if (records.is_none()) return {};
  if (PyUnicode_Check(records.ptr())) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(records.ptr(), &size);
    if (!utf8) throw py::error_already_set();
    vxtools::DocumentResult document =
        vxtools::ReadDocument(std::string(utf8, static_cast<size_t>(size)));
    if (!document.ok()) RaiseValueError(document.error);
    return std::move(document.records);
  }
  if (!PyDict_Check(records.ptr()))
    throw py::type_error(
        "records: expected a dict of records, a document (str or dict) or None, got " +
        std::string(py::str(py::type::handle_of(records).attr("__name__"))));
  py::dict dict = py::reinterpret_borrow<py::dict>(records);
  if (dict.contains(vxtools::kRootKey)) {
    vxtools::DocumentResult document = vxtools::ReadDocument(ToJson(dict, ""));
    if (!document.ok()) RaiseValueError(document.error);
    return std::move(document.records);
  }

  // Every key is checked before any value is converted. The loop that gathers records walks the
  // tables, not the dict, so a misspelt key would otherwise be dropped silently.
  for (auto item : dict) {
    if (!PyUnicode_Check(item.first.ptr()))
      throw py::type_error("records: keys must be record keys (str), got " +
                           std::string(py::str(py::type::handle_of(item.first).attr("__name__"))));
    const std::string key = py::str(item.first);
    if (!vxtools::FindRecord(key.c_str())) {
      std::string known;
      for (const vxtools::GroupLayout& group : vxtools::kGroups)
        for (size_t i = 0; i < group.record_count; ++i)
          known += (known.empty() ? "" : ", ") + std::string(group.records[i]->key);
      RaiseValueError(key + ": unknown record (records: " + known + ")");
    }
  }
  // Document order, as vxpng-annotate writes a document's records, and by
  // its rule: a record absent, None or "" is left out.
  std::vector<vxtools::DocumentRecord> out;
  for (const vxtools::GroupLayout& group : vxtools::kGroups) {
    for (size_t i = 0; i < group.record_count; ++i) {
      const vxtools::RecordLayout& layout = *group.records[i];
      PyObject* value = PyDict_GetItemString(dict.ptr(), layout.key);  // borrowed
      if (!value) continue;
      // The record key starts the path, so a refusal deep inside reads "<record>.<member>".
      const Json::Value node = ToJson(value, layout.key);
      std::string error;
      if (!vxtools::ReadRecordValue(layout, &node, layout.key, "None", &out, &error))
        RaiseValueError(error);
    }
  }
  return out;
}

}  // namespace vxpng_py
