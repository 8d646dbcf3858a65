// vxpng-annotate's document reader on arbitrary text.
//
// Properties checked beside the sanitizers' own: a document is either
// accepted with its records or refused with none; every
// accepted record is a catalogue record of exactly its catalogue size, at
// most once; and reading a record's bytes back into a record node and
// encoding that node again gives the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "records/document_reader.h"
#include "records/record_reader.h"
#include "records/record_table.h"
#include "records/record_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vxtools::DocumentResult result = vxtools::ReadDocument(text);
  if (!result.ok()) {
    FUZZ_CHECK(result.records.empty());
    return 0;
  }

  bool seen[vxtools::kRecordCount] = {};
  for (const vxtools::DocumentRecord& record : result.records) {
    const vxtools::RecordLayout* layout = vxtools::FindRecord(static_cast<int>(record.chunk_id));
    FUZZ_CHECK(layout != nullptr);
    FUZZ_CHECK(!seen[record.chunk_id]);
    seen[record.chunk_id] = true;
    FUZZ_CHECK(record.bytes.size() == layout->size);

    const Json::Value node = vxtools::ReadRecord(*layout, record.bytes.data());
    std::vector<unsigned char> again;
    vxtools::RecordError error;
    FUZZ_CHECK(vxtools::WriteRecord(*layout, node, &again, &error));
    FUZZ_CHECK(again == record.bytes);
  }
  return 0;
}
