/*
 * Builds the JSON document from a PNG's records, renders it as text, and finds the records in such
 * a document again. DocumentRoot appends one node for each group in kGroups, and GroupNode fills
 * it by reading each record's chunk into a buffer and decoding that. All groups add to the same
 * missing list, so it follows table order.
 */
#include "records/document_builder.h"

#include <json/writer.h>

#include <memory>
#include <new>
#include <sstream>

#include "records/document_text.h"
#include "records/record_reader.h"

namespace vxtools {
Json::Value GroupNode(png_file* png, const GroupLayout& group,
                      std::vector<MissingRecord>* missing) {
  Json::Value node;
  for (size_t i = 0; i < group.record_count; ++i) {
    const RecordLayout& record = *group.records[i];
    std::vector<unsigned char> buffer(record.size, 0);
    const int result = get_chunk_info(png, record.chunk_id, buffer.data(), record.size);
    if (result != 0) {
      // The key stays, with an empty string, because ReadDocument takes "" as no record but
      // rejects a group that lacks the key.
      node[record.key] = "";
      // The entry points at the layout and keeps the result code, so the caller can tell why the
      // read failed.
      missing->push_back({&record, result});
    } else {
      node[record.key] = ReadRecord(record, buffer.data());
    }
  }
  return node;
}

Json::Value DocumentRoot(png_file* png, std::vector<MissingRecord>* missing) {
  Json::Value nodes(Json::arrayValue);
  for (const GroupLayout& group : kGroups) nodes.append(GroupNode(png, group, missing));
  Json::Value root;
  root[kRootKey] = std::move(nodes);
  return root;
}

std::string DocumentText(const Json::Value& root) {
  std::ostringstream stream;
  std::unique_ptr<Json::StreamWriter> writer(DocumentWriterSettings().newStreamWriter());
  writer->write(root, &stream);
  // A string stream that could not grow its buffer goes bad and keeps what
  // it had: that is out of memory, never a shorter document.
  if (!stream) throw std::bad_alloc();
  return stream.str();
}

std::vector<RecordNode> PresentRecords(const Json::Value& root) {
  std::vector<RecordNode> records;
  // find takes a character range, so the array's closing null is left out. It requires root to be
  // an object or null.
  const Json::Value* groups = root.find(kRootKey, kRootKey + sizeof kRootKey - 1);
  if (!groups || !groups->isArray()) return records;
  for (const Json::Value& group : *groups) {
    if (!group.isObject()) continue;
    for (auto it = group.begin(); it != group.end(); ++it) {
      // Passes over the "" that GroupNode leaves for a missing record.
      if (!it->isObject()) continue;
      const RecordLayout* record = FindRecord(it.name().c_str());
      // The entry points into root, so it is valid only while root lives and is not changed.
      if (record) records.push_back({record, &*it});
    }
  }
  return records;
}

}  // namespace vxtools
