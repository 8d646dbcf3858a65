// Records between the library, the document and Python objects. The values
// are the document's: each Python value equals what json.loads gives for it
// in the document vxpng prints, except that NaN stays float('nan'). The
// layouts come from the record tables alone.
#ifndef VXPNG_PY_CONVERT_H
#define VXPNG_PY_CONVERT_H

#include <json/value.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "records/document_reader.h"

namespace vxpng_py {

namespace py = pybind11;

// A document value as Python: objects as dicts in the document's member
// order, texts as the document shows them (UTF-8, U+FFFD for bad bytes).
py::object ToPython(const Json::Value& value);

// The records a document root holds, as {record key: record dict} in
// document order; records shown as "" are left out.
py::dict RecordsDict(const Json::Value& root);

// A Python value as JSON, as a JSON parser would read it from text: None is
// null, ints that fit 64 bits stay integers (others become reals), NumPy
// scalars are accepted. Raises TypeError naming `path` for anything else.
Json::Value ToJson(py::handle value, const std::string& path);

// The records to write, from None, a dict of records ({key: record dict or
// None}), a whole document as text or as its parsed dict. Values are
// checked as vxpng-annotate checks them; a refused value raises ValueError
// "<record>.<member>: <problem>" (a document: the tool's message).
std::vector<vxtools::DocumentRecord> RecordsToWrite(py::handle records);

}  // namespace vxpng_py

#endif  // VXPNG_PY_CONVERT_H
