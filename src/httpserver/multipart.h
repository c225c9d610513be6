#pragma once

// The multipart/form-data step: cuts a body at its boundaries into parts while its bytes arrive.
//
// A part begins with the boundary line and its header lines, up to an empty line; its data runs
// to the line break before the next boundary. The step works on whatever is buffered: data it
// can tell apart from a boundary leaves at once, as a chunk of the file (evUploadFileData) or as
// a piece of a field value that grows until its part ends (evFormVariable). Only the last
// boundary length + 1 bytes are held back, since they may be the line break and the start of a
// boundary that the next read completes; a part header waits until it is complete.
//
// Events, and what `ThttpPost` holds for each:
// - evUploadFileBegin: a part with a non-empty file name begins; `varname`, `filename`, `header`
//   and `partStart` are set, `data` is empty;
// - evUploadFileData: `data` is the next chunk of that file, never empty except as the last one;
// - evUploadFileEnd: the file part ended; `partSize` is set, `data` is the last chunk;
// - evFormVariable: a part without file name ended; `data` is its whole value.
// The preamble before the first boundary, and parts without a name, raise nothing.

#include "httpserver/post.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv {

enum TmultipartStep {
    msWaiting,  // every byte that could be used was; more are needed
    msClosed,   // the closing boundary was reached and removed from the buffer
    msTooLarge, // a field value outgrew maxFieldValue
};

// One pass over the body bytes at the front of `buffer`: its first `bodyBytes` bytes (what
// follows them is not the body's and is never looked at). Consumes what it can and raises the
// events above through `raise`; `post` keeps the state between calls. The body counts as
// complete when `post.remaining()` is 0 or less, which is when a closing boundary that ends the
// body without a line break still closes it.
TmultipartStep multipartStep(std::string& buffer, std::size_t bodyBytes, ThttpPost& post,
                             const TpostEvents& raise);

// Reads the header lines of one part. Only "Content-Disposition: form-data" lines count; their
// parameters are split at each ";" outside double quotes, and quoted values lose their quotes
// (a doubled quote inside stands for one). "name" sets `varname`; "filename" sets `filename` to
// what follows its last "/" or "\", since a client may send the whole path of the file.
// Parameter names ignore case. What the lines do not set is left as it was.
void readPartHeader(std::string_view header, std::string& varname, std::string& filename);

} // namespace kiv
