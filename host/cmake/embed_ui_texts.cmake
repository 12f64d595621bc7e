# Writes a C++ source holding the UI's text catalogue files as byte arrays,
# so the host reads the very texts the UI ships (tray labels).
#   cmake -DDE=<de.json> -DEN=<en.json> -DOUT=<file.cpp> -P embed_ui_texts.cmake
function(to_bytes path out_var)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

to_bytes("${DE}" de_bytes)
to_bytes("${EN}" en_bytes)
file(WRITE "${OUT}.tmp" "// Generated from ui/src/texts by host/cmake/embed_ui_texts.cmake. Do not edit.
#include \"shell/ui_texts.h\"

namespace tovira::shell {
namespace {
const unsigned char kDe[] = {${de_bytes}0};
const unsigned char kEn[] = {${en_bytes}0};
}  // namespace
const char* const kUiTextsDe = reinterpret_cast<const char*>(kDe);
const char* const kUiTextsEn = reinterpret_cast<const char*>(kEn);
}  // namespace tovira::shell
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
