// Prints docs/records.md: the layout of every metadata record, made from
// the same tables the tool reads records with, so the page cannot drift
// from the code. Usage: vxpng_record_layouts > docs/records.md
#include <cstdio>
#include <string>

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

// Prints the rows of the record's unread ranges that start before `end`,
// from `*next_unread` on.
void Unread(const vxtools::RecordLayout& rec, unsigned end, size_t* next_unread) {
  for (; *next_unread < rec.unread_count && rec.unread[*next_unread].offset < end; ++*next_unread)
    std::printf("| %u | %u | not read | | | | | | |\n", rec.unread[*next_unread].offset,
                rec.unread[*next_unread].width);
}

// The basis cell: "stated", "not stated" or the conventions, linked to their
// section below.
std::string Basis(const vxtools::FieldMeaning& meaning) {
  switch (meaning.basis) {
    case vxtools::UnitBasis::kStated:
      return "stated";
    case vxtools::UnitBasis::kUnstated:
      return "not stated";
    case vxtools::UnitBasis::kConvention:
      break;
  }
  std::string text = "**convention**";
  for (const char* name : meaning.conventions) {
    if (!name) break;
    text += text.size() > 14 ? ", " : " ";
    text += std::string("[`") + name + "`](#" + name + ")";
  }
  return text;
}

void Conventions() {
  std::printf(
      "\n## Conventions\n\n"
      "The format states no units: its member names are its only statement. A\n"
      "field marked **convention** above has a unit or reading that the toolkit\n"
      "assumes, governed by the setting named; \"not stated\" marks a value passed\n"
      "on as stored, whose likely reading the meaning gives and nothing uses. Each\n"
      "convention can be set in a conventions file or by keyword\n"
      "(see [conventions.md](conventions.md)).\n");
  for (const vxtools::Convention& c : vxtools::kConventions) {
    std::printf("\n### %s\n\nDefault `%s`. %s\n\n| value | meaning |\n|---|---|\n", c.name,
                c.default_value, c.reasoning);
    for (size_t v = 0; v < c.value_count; ++v)
      std::printf("| `%s` | %s |\n", c.values[v].value, c.values[v].meaning);
  }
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
      "sub-object A of the record node. Beside each field: its role, its unit\n"
      "(under the default conventions), where that unit comes from (stated by\n"
      "the format, a convention of the toolkit, or not stated) and what it is;\n"
      "the figures quoted are the sample's (samples/sample.png).\n\n"
      "This page is generated from the record tables by `vxpng_record_layouts`.\n");
  for (const vxtools::GroupLayout& group : vxtools::kGroups) {
    for (size_t r = 0; r < group.record_count; ++r) {
      const vxtools::RecordLayout& rec = *group.records[r];
      std::printf("\n## %s (identifier %d, %u bytes)\n\n", rec.key, rec.chunk_id, rec.size);
      std::printf(
          "| offset | width | field | JSON member | JSON value | role | unit | basis | meaning |\n"
          "|---|---|---|---|---|---|---|---|---|\n");
      size_t next_unread = 0;
      for (size_t f = 0; f < rec.field_count; ++f) {
        const vxtools::FieldLayout& field = rec.fields[f];
        unsigned start = field.offset;
        if (field.kind == vxtools::FieldKind::kSizedText) {
          Unread(rec, start - 1, &next_unread);
          std::printf("| %u | 1 | u8, length of \"%s\" | | | | | | |\n", start - 1, field.key);
        } else {
          Unread(rec, start, &next_unread);
        }
        const vxtools::FieldMeaning& m = field.meaning;
        std::printf("| %u | %u | %s | %s%s%s | %s | %s | %s | %s | %s |\n", start, field.width,
                    KindName(field.kind), field.object ? field.object : "",
                    field.object ? " / " : "", field.key, JsonKind(field.kind),
                    vxtools::FieldRoleName(m.role), m.unit, Basis(m).c_str(), m.text);
      }
      Unread(rec, rec.size, &next_unread);
    }
  }
  Conventions();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
