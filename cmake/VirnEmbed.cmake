# Run by virn_descriptions() when a module is built:
#   cmake -DVIRN_DESCRIPTION_FILES=A.vdf|B.vdf -DVIRN_DESCRIPTION_SOURCE=out.cpp -P VirnEmbed.cmake
# writes a C++ source that holds each file's bytes and registers them with the module's table of
# descriptions (platform/vcl/ModuleDescription.h), with the file's path and modification time.
string(REPLACE "|" ";" _files "${VIRN_DESCRIPTION_FILES}")
set(_arrays "")
set(_entries "")
set(_index 0)
foreach(_file ${_files})
  file(READ ${_file} _hex HEX)
  string(LENGTH "${_hex}" _digits)
  math(EXPR _size "${_digits} / 2")
  if(_size EQUAL 0)
    set(_bytes "0")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    # Sixteen bytes a line (CMake's expressions have no repeat count).
    string(REPEAT "0x..," 16 _line)
    string(REGEX REPLACE "(${_line})" "\\1\n    " _bytes "${_bytes}")
  endif()
  file(TIMESTAMP ${_file} _time "%s" UTC)
  get_filename_component(_name ${_file} NAME_WLE)
  string(REPLACE "\\" "\\\\" _path "${_file}")
  string(REPLACE "\"" "\\\"" _path "${_path}")
  string(APPEND _arrays "const unsigned char text${_index}[] = {\n    ${_bytes}};\n")
  string(APPEND _entries "    {\"${_name}\", \"${_path}\", text${_index}, ${_size}, ${_time}},\n")
  math(EXPR _index "${_index} + 1")
endforeach()

file(WRITE ${VIRN_DESCRIPTION_SOURCE} "// Written by VirnEmbed.cmake from the module's description files.
#include \"platform/vcl/ModuleDescription.h\"

namespace {

${_arrays}
const TEmbeddedDescription descriptions[] = {
${_entries}};

[[maybe_unused]] const bool registered =
    RegisterEmbeddedDescriptions(descriptions, sizeof descriptions / sizeof descriptions[0]);

}  // namespace
")
