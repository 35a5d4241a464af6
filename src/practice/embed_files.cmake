# Turns the page files into one C++ source of byte arrays, so the program carries its pages inside.
# Run as: cmake -DOUTPUT=<file.cpp> -DINPUTS=<a;b;...> -P embed_files.cmake
set(body "")
set(table "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char kFile${index}[] = {\n${bytes}0x00};\n")
  string(APPEND table "    {\"${name}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/practice/pages by embed_files.cmake; do not edit.\n"
  "#include \"practice/page_assets.h\"\n\n"
  "namespace vidrella::practice {\nnamespace {\n${body}\n"
  "struct Entry {\n  const char* name;\n  const unsigned char* bytes;\n  std::size_t size;\n};\n"
  "const Entry kEntries[] = {\n${table}};\n}  // namespace\n\n"
  "std::optional<std::string_view> pageAsset(std::string_view name) {\n"
  "  for (const auto& entry : kEntries)\n"
  "    if (name == entry.name) return std::string_view(reinterpret_cast<const char*>(entry.bytes), entry.size);\n"
  "  return std::nullopt;\n}\n\n}  // namespace vidrella::practice\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
