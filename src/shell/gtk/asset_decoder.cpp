/*
 * Decompresses an embedded asset in one call and accepts it only if its length matches the
 * recorded size.
 */
#include "shell/gtk/asset_decoder.hpp"

#include <brotli/decode.h>

namespace noxar::shell {

Result<std::string> decode_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t decoded = out.size();
  // One byte of headroom shows a stream that is longer than recorded.
  if (asset.size == 0) {
    char probe;
    // In goes the room, out comes the count: an empty stream sets this to 0, while one yielding a
    // byte is refused.
    decoded = 1;
    if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                reinterpret_cast<uint8_t*>(&probe)) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != 0)
      return fail("asset " + std::string(asset.path) + " does not decode");
    return out;
  }
  // A longer stream runs out of room and fails; a shorter one succeeds but leaves decoded below
  // asset.size.
  if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                              reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size)
    return fail("asset " + std::string(asset.path) + " does not decode");
  return out;
}

}  // namespace noxar::shell
