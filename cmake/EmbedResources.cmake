# Compiles every file under resources/ into the library quorvel_resources.
# Each file becomes a symbol through the assembler's .incbin, so no bytes pass through CMake and
# a changed file only rebuilds one object. The table maps the resource name (the document name
# with "." and "/" turned into "_", upper case) to the bytes; util/resources.h looks it up.
function(quorvel_embed_resources target dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)(CMakeLists\\.txt|README\\.md|tools/.*)$")
  list(SORT files)
  set(asm "")
  set(table "")
  set(i 0)
  foreach(f IN LISTS files)
    string(REPLACE "." "_" rname "${f}")
    string(REPLACE "/" "_" rname "${rname}")
    string(TOUPPER "${rname}" rname)
    string(APPEND asm "    .section .rodata.qres${i},\"a\"\n    .balign 16\n    .global qres_${i}_begin\nqres_${i}_begin:\n    .incbin \"${dir}/${f}\"\n    .global qres_${i}_end\nqres_${i}_end:\n    .byte 0\n")
    string(APPEND decl "extern \"C\" const unsigned char qres_${i}_begin[];\nextern \"C\" const unsigned char qres_${i}_end[];\n")
    string(APPEND table "    {\"${rname}\", \"${f}\", qres_${i}_begin, qres_${i}_end},\n")
    list(APPEND deps ${dir}/${f})
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  file(CONFIGURE OUTPUT ${out}/resources_data.S CONTENT "${asm}" @ONLY)
  file(CONFIGURE OUTPUT ${out}/resources_table.cpp CONTENT
"// Generated from resources/ at build time; do not edit.
#include \"util/resources.h\"
${decl}
namespace quorvel {
namespace {
struct Entry { const char* name; const char* path; const unsigned char* begin; const unsigned char* end; };
const Entry kEntries[] = {
${table}    {nullptr, nullptr, nullptr, nullptr}
};
}  // namespace

std::vector<TResource> embeddedResources() {
  std::vector<TResource> all;
  for (const Entry* e = kEntries; e->name; ++e)
    all.push_back({e->name, e->path, std::string_view(reinterpret_cast<const char*>(e->begin),
                                                      static_cast<size_t>(e->end - e->begin))});
  return all;
}
}  // namespace quorvel
" @ONLY)
  set_source_files_properties(${out}/resources_data.S PROPERTIES OBJECT_DEPENDS "${deps}")
  add_library(${target} STATIC ${out}/resources_data.S ${out}/resources_table.cpp)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
