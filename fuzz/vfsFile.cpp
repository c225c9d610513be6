// fuzz-links: kiv_vfs
//
// The .vfs reader on arbitrary bytes: it must not crash or allocate without bound, and what it
// made of the input must settle: the tree it read, written and read again, writes the same
// bytes. Bit 0 of the first byte wraps the rest in a valid header with a matching checksum, so
// the body gets read instead of stopping at the checksum question.

#include "vfs/vfsFile.h"

#include "util/ownerInterface.h"
#include "util/tlv.h"
#include "vfs/tree.h"
#include "vfs/vfsIcons.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string withHeader(const std::string& body) {
    using namespace kiv;
    return tlvEncode(vrMagic, vfsMagic) + tlvEncode(vrFormat, intToBytes(1)) + tlvEncode(vrBuild, "259") +
           tlvEncode(vrChecksum, intToBytes(std::int32_t(dwordSum(body)))) + body;
}

std::string readAndWrite(const std::string& bytes) {
    using namespace kiv;
    Tvfs tree;
    TgifImageList images(firstCustomImage);
    TvfsReader reader(tree, images);
    reader.addFromBytes(bytes);
    return vfsToBytes(*tree.rootNode(), tree.downloadsByPath, images);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    static const bool ready = [] {
        static TheadlessOwner quiet;
        quiet.setErrorStream([](const std::string&) {});
        setOwner(&quiet);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string written = readAndWrite(data[0] & 1 ? withHeader(rest) : rest);
    if (readAndWrite(written) != written) std::abort();
    return 0;
}
