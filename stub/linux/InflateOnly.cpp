// The stub only reads archives, so its link leaves zlib's compressor out (and it inflates with the
// engine's own decoder, so nothing else of zlib comes in either). The engine's writing path is still
// compiled in, but a compressor can never be opened: it fails as zlib does without memory, and the
// engine reports the entry it was writing as failed.
#include <zlib.h>

extern "C" {

int deflateInit_(z_streamp, int, const char*, int) { return Z_MEM_ERROR; }
int deflate(z_streamp, int) { return Z_STREAM_ERROR; }
int deflateEnd(z_streamp) { return Z_STREAM_ERROR; }

}  // extern "C"
