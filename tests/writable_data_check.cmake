# Fails when a library of the system's own code holds writable data outside the places
# that may: the host layer (the process's handles, signal state and terminal) and the
# checked allocator's test counters. A run's state is passed down as one value, so any
# other symbol in .data or .bss is state that two comparisons side by side would share.
# cmake -DOBJDUMP=... -DLIBRARIES="a.a;b.a" -P this file.
cmake_minimum_required(VERSION 3.20)
set(allowed_libraries "libfcomp_platform.a")
# The allocator's counters: atomic, read by the tests' failure sweeps.
set(allowed_symbols "failAt" "callCount" "liveCount")
# What the compiler adds for a sanitizer or for coverage: names reserved to the
# implementation (two underscores, or an underscore and a capital letter, other than a
# mangled name left undemangled), which no code of ours may take. They are the address
# sanitizer's ODR indicators and global records (each stands beside a symbol of ours,
# which is checked under its own name), the undefined-behaviour sanitizer's source
# records (clang's __unnamed_N), the fuzzer's counters and profile data.
set(tool_symbol_pattern "^(__|_[A-Y])")
if(NOT LIBRARIES)
  message(FATAL_ERROR "no library given: nothing was checked")
endif()
set(found "")
set(read 0)
foreach(library IN LISTS LIBRARIES)
  if(library STREQUAL "")
    continue()
  endif()
  get_filename_component(base "${library}" NAME)
  if(base IN_LIST allowed_libraries)
    continue()
  endif()
  if(NOT EXISTS "${library}")
    message(FATAL_ERROR "${library} does not exist: nothing was checked")
  endif()
  execute_process(COMMAND "${OBJDUMP}" -t -C "${library}" OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${library}")
  endif()
  math(EXPR read "${read} + 1")
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line IN LISTS lines)
    # objdump -t: address, flags, section, size, name. The data sections, .data.rel.ro too
    # (what the loader relocates, as nm counts it): a constant table belongs in .rodata.
    # Only the compiler's vtables and type records, which need relocation, stay there.
    if(line MATCHES "^[0-9a-f]+ [^\t]* (\\.t?bss|\\.t?data|\\.data\\.rel|\\.data\\.rel\\.local)(\\.[^ \t]*)?\t[0-9a-f]+ +(.*)$")
      set(section "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
      set(name "${CMAKE_MATCH_3}")
      string(REGEX REPLACE "^\\.hidden " "" name "${name}")
      # A file-local variable that clang narrowed (failAt to a flag) keeps its mangled
      # name with a suffix, which objdump leaves undemangled: _ZL6failAt.0 is failAt.
      string(REGEX REPLACE "^_ZL[0-9]+([A-Za-z_][A-Za-z0-9_]*)\\.[0-9]+$" "\\1" name "${name}")
      if(name STREQUAL "" OR name MATCHES "^\\.")
        continue()
      endif()
      if(section MATCHES "^\\.data\\.rel\\.ro" AND name MATCHES "^(vtable|typeinfo|VTT|construction vtable) ")
        continue()
      endif()
      # A lookup table clang makes of a switch (of addresses, so relocated): constant.
      if(section MATCHES "^\\.data\\.rel\\.ro" AND name MATCHES "^switch\\.table\\.")
        continue()
      endif()
      if(name IN_LIST allowed_symbols OR name MATCHES "${tool_symbol_pattern}")
        continue()
      endif()
      string(APPEND found "\n  ${base}: ${name} (${section})")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "writable data outside the host layer:${found}")
endif()
if(read EQUAL 0)
  message(FATAL_ERROR "every library given is allowed to hold writable data: nothing was checked")
endif()
message(STATUS "${read} libraries hold no writable data outside the host layer")
