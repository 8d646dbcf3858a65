// The decode-only program as a C++ program linked with JsonCpp, as vxpng
// is: it shows what loading the C++ runtime and JsonCpp adds to a run.
//
//   vxpng_decode_only_jsoncpp IN.png      writes IN's name with .raw
//
// Same decode and output as vxpng_decode_only; one Json::Value keeps the
// library a real dependency.
#include <json/value.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string in_name = argv[1];
  const size_t dot = in_name.rfind('.');
  const std::string out_name =
      (dot == std::string::npos ? in_name : in_name.substr(0, dot)) + ".raw";
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 1;
  spng_ctx* ctx = spng_ctx_new(0);
  size_t size = 0;
  unsigned char* map = nullptr;
  int rc = ctx ? spng_set_png_file(ctx, in) : SPNG_EMEM;
  if (!rc) rc = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
  if (!rc && !(map = static_cast<unsigned char*>(std::malloc(size)))) rc = SPNG_EMEM;
  if (!rc) rc = spng_decode_image(ctx, map, size, SPNG_FMT_PNG, 0);
  spng_ctx_free(ctx);
  std::fclose(in);
  FILE* out = rc ? nullptr : std::fopen(out_name.c_str(), "wb");
  bool ok = out && std::fwrite(map, 1, size, out) == size;
  if (out && std::fclose(out) != 0) ok = false;
  std::free(map);
  const Json::Value status(ok ? 0 : 1);
  return status.asInt();
}
