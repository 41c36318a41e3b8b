# cmake -DOUT=<file.cc> -DFILE=<data file> -DHEADER=<dir/header.h>
#       -DNAMESPACE=<ns> -DNAME=<function> -P EmbedBinary.cmake
# Writes a C++ source with the file as a byte array and an accessor
# <ns>::<function>() returning its exact bytes.
file(READ "${FILE}" hex HEX)
file(SIZE "${FILE}" size)
set(bytes "")
string(LENGTH "${hex}" hexlen)
# Converted in slices: one regular-expression pass over a large file is slow.
set(slice 8192)
set(pos 0)
while(pos LESS hexlen)
  string(SUBSTRING "${hex}" ${pos} ${slice} part)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," part "${part}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" part "${part}")
  string(APPEND bytes "${part}")
  math(EXPR pos "${pos} + ${slice}")
endwhile()
get_filename_component(source_name "${FILE}" NAME)
set(src "// Generated at build time from ${source_name}. Do not edit.\n")
string(APPEND src "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
string(APPEND src "const unsigned char k_${NAME}[${size} + 1] = {\n${bytes}0};\n")
string(APPEND src "}  // namespace\n\n")
string(APPEND src "std::string_view ${NAME}() {\n  return {reinterpret_cast<const char*>(k_${NAME}), ${size}};\n}\n")
string(APPEND src "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUT}.tmp" "${src}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
