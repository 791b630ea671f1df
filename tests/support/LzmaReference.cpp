/*
 * Produces raw LZMA1 streams with liblzma, optionally behind an x86 or ARM64 branch filter and
 * prefixed by the single properties byte, and decodes such streams back to an exact, known size.
 * Both directions derive the dictionary from the uncompressed size through DictionaryFor, so a
 * stream from RawLzma decodes with the matching dictionary.
 */
#include "support/LzmaReference.h"

#include <lzma.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

lzma_vli FilterId(BranchFilter filter) {
    switch (filter) {
    case BranchFilter::X86: return LZMA_FILTER_X86;
    case BranchFilter::Arm64: return LZMA_FILTER_ARM64;
    case BranchFilter::None: break;
    }
    // Only Chain calls this, and never for None.
    return LZMA_VLI_UNKNOWN;
}

// The filter chain: the branch filter (if any) first, LZMA last.
void Chain(lzma_filter (&filters)[3], BranchFilter filter, lzma_options_lzma* options) {
    // Three slots at most: the branch filter, LZMA, and the terminator liblzma expects.
    int n = 0;
    if (filter != BranchFilter::None) filters[n++] = {FilterId(filter), nullptr};
    filters[n++] = {LZMA_FILTER_LZMA1EXT, options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
}

// A dictionary that holds `size` bytes.
uint32_t DictionaryFor(size_t size) {
    // Doubles from liblzma's smallest dictionary until the size fits, so 5000 bytes get 8192.
    uint32_t dictionary = LZMA_DICT_SIZE_MIN;
    while (dictionary < size) dictionary *= 2;
    return dictionary;
}

}  // namespace

std::string RawLzma(const std::string& data, BranchFilter filter, const LzmaSettings& settings) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, settings.Preset | (settings.Extreme ? LZMA_PRESET_EXTREME : 0)))
        throw std::runtime_error("lzma_lzma_preset");
    options.lc = settings.Lc;
    options.lp = settings.Lp;
    options.pb = settings.Pb;
    options.dict_size = DictionaryFor(data.size());
    options.ext_flags = settings.EndMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[3];
    Chain(filters, filter, &options);
    // Room for input that does not compress plus headroom; if the encoder needs more, it fails and
    // this throws.
    std::string out(1 + data.size() + data.size() / 2 + 4096, '\0');
    // The properties byte packs (pb*5+lp)*9+lc, so lc 3, lp 0 and pb 2 give 93. The encoder writes
    // after it because size starts at 1.
    out[0] = static_cast<char>((settings.Pb * 5 + settings.Lp) * 9 + settings.Lc);
    size_t size = 1;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                               reinterpret_cast<uint8_t*>(out.data()), &size, out.size()) != LZMA_OK)
        throw std::runtime_error("lzma_raw_buffer_encode");
    out.resize(size);
    return out;
}

bool RawUnlzmaExactly(const uint8_t* data, size_t length, BranchFilter filter, size_t size, std::string& out) {
    out.clear();
    // Empty input lacks even the properties byte.
    if (length == 0) return false;
    // liblzma reads the properties byte itself: its LZMA1 form has the dictionary size after it.
    uint8_t properties[5] = {data[0], 0, 0, 0, 0};
    const uint32_t dictionary = DictionaryFor(size);
    for (int i = 0; i < 4; ++i) properties[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
    lzma_filter decoded{LZMA_FILTER_LZMA1, nullptr};
    if (lzma_properties_decode(&decoded, nullptr, properties, sizeof properties) != LZMA_OK) return false;
    auto* options = static_cast<lzma_options_lzma*>(decoded.options);
    options->ext_flags = 0;
    // The known size tells the decoder where to stop; on any failure out is cut to what was made
    // and false is returned.
    lzma_set_ext_size(*options, size);
    lzma_filter filters[3];
    Chain(filters, filter, options);
    out.assign(size, '\0');
    size_t in = 1, made = 0;
    const lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, data, &in, length,
                                                   reinterpret_cast<uint8_t*>(out.data()), &made, out.size());
    // lzma_properties_decode allocated these options.
    free(options);
    out.resize(made);
    // The stream must fill exactly size bytes and use every input byte.
    return result == LZMA_OK && made == size && in == length;
}

}  // namespace testing_support
