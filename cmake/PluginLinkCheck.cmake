# Reads the link map of the plug-in (ld's -Map with --cref) and fails when the
# static link brought in code that keeps per-process state past an unload:
# the unwinder and the exception runtime, winpthread, or anything that takes
# a TLS or fiber-local slot. A host that loads and frees the plug-in for every
# folder would lose that state at each cycle until the process gives out.
#
#   cmake -DMAP=<file.map> [-DPLUGIN=<file.dll>] -P PluginLinkCheck.cmake
#
# PLUGIN, when given, is deleted on any failure, an unreadable map included:
# ninja keeps the output of a failed post-build step, and the next build would
# take the unchecked file for up to date and ship it.

# The message's parts are joined as they are.
function(refuse)
  list(JOIN ARGV "" text)
  if(DEFINED PLUGIN AND EXISTS "${PLUGIN}")
    file(REMOVE "${PLUGIN}")
  endif()
  message(FATAL_ERROR "PluginLinkCheck: ${text}")
endfunction()

if(NOT DEFINED MAP OR NOT EXISTS "${MAP}" OR IS_DIRECTORY "${MAP}")
  refuse("no link map at '${MAP}'")
endif()
# One list element a line. Brackets, semicolons and backslashes would change
# how CMake splits the list (C++ names hold brackets); none of the names the
# check looks for has them.
file(READ "${MAP}" text)
string(REPLACE "\\" "/" text "${text}")
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "<" text "${text}")
string(REPLACE "]" ">" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

# Archive members, by archive file name and member name (regular expressions).
set(forbidden_members
  "libgcc_eh\\.a\\(.*\\)"
  "libunwind\\.a\\(.*\\)"
  "libgcc\\.a\\(unwind.*\\)"
  "libstdc\\+\\+\\.a\\(eh_.*\\)"
  "libpthread\\.a\\(.*\\)"
  "libwinpthread\\.a\\(.*\\)")
# Import symbols of the slot allocators, in both decorations.
# The 32-bit names carry stdcall's argument bytes: TlsAlloc@0, FlsAlloc@4.
set(slot_allocators "_?_imp__?(Tls|Fls)Alloc(@[0-9]+)?" "_?(Tls|Fls)Alloc(@[0-9]+)?")

set(problems "")
set(section "")
set(member "")
set(member_count 0)
set(cref_found FALSE)
set(cref_symbol "")
set(definer_seen TRUE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Archive member included to satisfy reference by file")
    set(section members)
    continue()
  elseif(line MATCHES "^Cross Reference Table")
    set(section cref)
    set(cref_found TRUE)
    continue()
  elseif(line MATCHES "^(Discarded input sections|Allocating common symbols|Memory Configuration|Linker script and memory map)")
    set(section "")
    continue()
  endif()

  if(section STREQUAL "members")
    # A member starts at column 0; why it was taken follows, on the same
    # line after padding or on the next line.
    if(line MATCHES "^([^ \t][^(]*\\([^)]*\\))(.*)$")
      set(member "${CMAKE_MATCH_1}")
      set(reason "${CMAKE_MATCH_2}")
      math(EXPR member_count "${member_count} + 1")
      get_filename_component(member_name "${member}" NAME)
      set(member_bad FALSE)
      foreach(pattern IN LISTS forbidden_members)
        if(member_name MATCHES "^${pattern}$")
          set(member_bad TRUE)
        endif()
      endforeach()
      if(NOT member_bad)
        set(member "")
      endif()
    else()
      set(reason "${line}")
    endif()
    string(STRIP "${reason}" reason)
    if(member AND NOT reason STREQUAL "")
      string(REGEX REPLACE "^.*/" "" reason "${reason}")
      string(APPEND problems "\n  ${member_name}, for ${reason}")
      set(member "")
    endif()
  elseif(section STREQUAL "cref")
    # A symbol at column 0, then the file that defines it (on the same line,
    # or indented on the next when the name is long), then indented, the
    # files that refer to it.
    if(line MATCHES "^([^ \t]+)[ \t]*(.*)$")
      set(symbol "${CMAKE_MATCH_1}")
      set(definer_seen FALSE)
      if(NOT CMAKE_MATCH_2 STREQUAL "")
        set(definer_seen TRUE)
      endif()
      set(cref_symbol "")
      foreach(pattern IN LISTS slot_allocators)
        if(symbol MATCHES "^${pattern}$")
          set(cref_symbol "${symbol}")
        endif()
      endforeach()
    elseif(line MATCHES "^[ \t]+([^ \t].*)$")
      if(NOT definer_seen)
        set(definer_seen TRUE)
      elseif(cref_symbol)
        get_filename_component(user "${CMAKE_MATCH_1}" NAME)
        string(APPEND problems "\n  ${user} calls ${cref_symbol}")
      endif()
    endif()
  endif()
endforeach()

# A map read wrongly would pass everything; the import library members of
# kernel32 are always there.
if(member_count EQUAL 0 OR NOT cref_found)
  refuse("the link map lists no archive members or no cross references (link with -Map and "
         "--cref): ${MAP}")
endif()
if(NOT problems STREQUAL "")
  refuse("the static link took in code that outlives an unload (${MAP}):${problems}\n"
         "Build the plug-in's code without exceptions (vellic_no_exceptions) and keep thread "
         "keys out of it.")
endif()
