// Prints docs/records.md: the layout of every metadata record, made from
// the same tables the tool reads records with, so the page cannot drift
// from the code. Usage: vxpng_record_layouts > docs/records.md
#include <cstdio>

#include "os/process.h"
#include "records/record_table.h"

namespace {

const char* KindName(vxtools::FieldKind kind) {
  switch (kind) {
    case vxtools::FieldKind::kText:
      return "text";
    case vxtools::FieldKind::kSizedText:
      return "text, length in the byte before";
    case vxtools::FieldKind::kU8:
      return "u8";
    case vxtools::FieldKind::kU16:
      return "u16";
    case vxtools::FieldKind::kI32:
      return "i32";
    case vxtools::FieldKind::kU32:
      return "u32";
    case vxtools::FieldKind::kF32:
      return "f32";
    case vxtools::FieldKind::kVersion:
      return "u32, printed a.b.c.d from the most significant byte";
  }
  // Reached only by a value outside the cases above. With no default label, compilers that check
  // enum switches can point out a kind that was added but not named here.
  return "?";
}

// Text, sized text and versions share the default, a version being printed as a.b.c.d. A new
// numeric kind needs its own case or it will be listed as a string.
const char* JsonKind(vxtools::FieldKind kind) {
  switch (kind) {
    case vxtools::FieldKind::kU8:
    case vxtools::FieldKind::kU16:
    case vxtools::FieldKind::kI32:
      return "int";
    case vxtools::FieldKind::kU32:
      return "uint";
    case vxtools::FieldKind::kF32:
      return "real";
    default:
      return "string";
  }
}

// Prints a row for the bytes [from, to) that no field covers.
void Gap(unsigned from, unsigned to) {
  // Equal bounds print nothing, and the test also keeps the unsigned subtraction from wrapping.
  // Gap(4, 6) prints a row at offset 4 with width 2.
  if (from < to) std::printf("| %u | %u | not read | | |\n", from, to - from);
}

}  // namespace

int main() {
  vxtools::BinaryStandardStreams();
  std::printf(
      "# Record layouts\n\n"
      "Each record is the payload of one `vxRC` chunk after its identifier byte\n"
      "(see format.md). Multi-byte fields are little-endian; offsets are decimal\n"
      "bytes from the start of the record. A text takes the bytes of its slot up\n"
      "to the first zero byte, all of them when there is none. Bytes marked\n"
      "\"not read\" are written as zero by vxpng-annotate and ignored by vxpng.\n"
      "Reals are IEEE-754 single precision. A member shown as A / b sits in the\n"
      "sub-object A of the record node.\n\n"
      "This page is generated from the record tables by `vxpng_record_layouts`.\n");
  for (const vxtools::GroupLayout& group : vxtools::kGroups) {
    for (size_t r = 0; r < group.record_count; ++r) {
      const vxtools::RecordLayout& rec = *group.records[r];
      std::printf("\n## %s (identifier %d, %u bytes)\n\n", rec.key, rec.chunk_id, rec.size);
      std::printf("| offset | width | field | JSON member | JSON value |\n|---|---|---|---|---|\n");
      // First byte of the record not yet described by a row. Gaps come out right only if the table
      // lists its fields by ascending offset without overlap.
      unsigned next = 0;
      for (size_t f = 0; f < rec.field_count; ++f) {
        const vxtools::FieldLayout& field = rec.fields[f];
        unsigned start = field.offset;
        // The length byte sits just before the text and gets its own row, so the gap ends one byte
        // earlier. With next at 4 and a text at offset 9, the rows are a gap of 4 bytes at 4, the
        // length at 8 and the text at 9. Such a field needs an offset of at least 1, or start - 1
        // wraps.
        if (field.kind == vxtools::FieldKind::kSizedText) {
          Gap(next, start - 1);
          std::printf("| %u | 1 | u8, length of \"%s\" | | |\n", start - 1, field.key);
        } else {
          Gap(next, start);
        }
        // A null object prints the key alone; otherwise the member reads as object / key.
        std::printf("| %u | %u | %s | %s%s%s | %s |\n", start, field.width, KindName(field.kind),
                    field.object ? field.object : "", field.object ? " / " : "", field.key,
                    JsonKind(field.kind));
        next = start + field.width;
      }
      // Covers the bytes after the last field: if it ends at 12 in a 16-byte record, a row at 12
      // with width 4 follows. A record without fields becomes one gap over its whole size.
      Gap(next, rec.size);
    }
  }
  return 0;
}
