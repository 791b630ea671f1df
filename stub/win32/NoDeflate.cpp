// The stub only ever reads archives. The engine it carries can also compress, and zlib's compressor
// would come along for nothing, a tenth of the program: these stand-ins take its place in the link
// and refuse, so an attempt to compress would fail as any zlib failure does.
#include <zlib.h>

extern "C" {

int ZEXPORT deflateInit_(z_streamp, int, const char*, int) { return Z_STREAM_ERROR; }
int ZEXPORT deflate(z_streamp, int) { return Z_STREAM_ERROR; }
int ZEXPORT deflateEnd(z_streamp) { return Z_STREAM_ERROR; }

}
