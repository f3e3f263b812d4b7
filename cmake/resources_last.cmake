# A linker script that lays out a MinGW-w64 program with its resource
# section (.rsrc) last, in the file and in memory: the package builder then
# replaces that section with a larger one without moving anything else.
#
# The script is GNU ld's own default (ld --verbose) with the .rsrc block
# moved behind the .reloc block; nothing else changes, so a program linked
# with it has the same size and contents, its sections in another order.
#
#   vsfx_resources_last_script(OUT_VAR LD_PROGRAM NAME)
#     writes ${CMAKE_BINARY_DIR}/NAME.x from LD_PROGRAM's default script and
#     sets OUT_VAR to the linker option that uses it (-Wl,-T,PATH).
function(vsfx_resources_last_script out_var ld_program name)
  set(script ${CMAKE_BINARY_DIR}/${name}.x)
  execute_process(COMMAND ${ld_program} --verbose OUTPUT_VARIABLE verbose
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ld_program} --verbose failed: cannot make ${script}")
  endif()
  # The script lies between two lines of "=" signs.
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" found "${verbose}")
  set(text "${CMAKE_MATCH_1}")
  string(FIND "${text}" "  .rsrc BLOCK" rsrc)
  string(FIND "${text}" "  .reloc BLOCK" reloc)
  string(FIND "${text}" "  .stab BLOCK" stab)
  if(rsrc LESS 0 OR reloc LESS rsrc OR stab LESS reloc)
    message(FATAL_ERROR "${ld_program}'s default script does not have .rsrc, .reloc "
                        "and .stab in the order expected; cannot move .rsrc last")
  endif()
  math(EXPR rsrc_length "${reloc} - ${rsrc}")
  math(EXPR reloc_length "${stab} - ${reloc}")
  string(SUBSTRING "${text}" 0 ${rsrc} head)
  string(SUBSTRING "${text}" ${rsrc} ${rsrc_length} rsrc_block)
  string(SUBSTRING "${text}" ${reloc} ${reloc_length} reloc_block)
  string(SUBSTRING "${text}" ${stab} -1 tail)
  file(WRITE ${script} "${head}${reloc_block}${rsrc_block}${tail}\n")
  set(${out_var} "-Wl,-T,${script}" PARENT_SCOPE)
endfunction()
