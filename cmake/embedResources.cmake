# Run as a script at build time: writes OUTPUT, a C++ source holding every file of INPUTS
# (NAME=PATH pairs separated by "|") as a byte array, found by NAME through kiv::resource().
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(body "")
set(table "")
set(index 0)
foreach(pair ${INPUTS})
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} name)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 path)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "const unsigned char data${index}[] = {${bytes}0};\n")
    string(APPEND table "    {\"${name}\", data${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the files under resources/ at build time; do not edit.
#include \"platform/resources.h\"

namespace kiv {
namespace {
${body}
struct Tentry {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;
};
const Tentry entries[] = {
${table}    {{}, nullptr, 0}, // keeps the table valid when there is nothing to embed
};
} // namespace

std::string_view resource(std::string_view name) {
    for (const Tentry& entry : entries)
        if (entry.data && entry.name == name) return {reinterpret_cast<const char*>(entry.data), entry.size};
    return {};
}

} // namespace kiv
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
