# Reads cmake/architectures.txt, the table of the architectures hues is built for.
set(HUES_ARCHITECTURES_TABLE ${CMAKE_CURRENT_LIST_DIR}/architectures.txt)

# hues_architecture_names(OUT): every architecture of the table, in its order
function(hues_architecture_names out)
  file(STRINGS ${HUES_ARCHITECTURES_TABLE} rows REGEX "^arch ")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^arch +([^ ]+) .*" "\\1" name "${row}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# hues_architecture(ARCH): ARCH's row as HUES_ARCH_TRIPLET, HUES_ARCH_PROCESSOR, HUES_ARCH_AUDIT
# and HUES_ARCH_QEMU_USER ("-" for none); stops when the table has no such architecture
function(hues_architecture arch)
  file(STRINGS ${HUES_ARCHITECTURES_TABLE} row REGEX "^arch +${arch} ")
  if(NOT row)
    hues_architecture_names(names)
    list(JOIN names ", " names)
    message(FATAL_ERROR "hues: no architecture \"${arch}\" in cmake/architectures.txt, which has "
            "${names}")
  endif()
  string(REGEX REPLACE " +" ";" fields "${row}")
  list(GET fields 2 triplet)
  list(GET fields 3 processor)
  list(GET fields 4 audit)
  list(GET fields 5 qemu_user)
  set(HUES_ARCH_TRIPLET ${triplet} PARENT_SCOPE)
  set(HUES_ARCH_PROCESSOR ${processor} PARENT_SCOPE)
  set(HUES_ARCH_AUDIT ${audit} PARENT_SCOPE)
  set(HUES_ARCH_QEMU_USER ${qemu_user} PARENT_SCOPE)
endfunction()
