# Every preprocessor test of the machine in runtime/ and app/ (x86, its vector extensions, the
# others' names) also tests NAMELST_PORTABLE, so that the portable build takes the plain branch of
# every fast path and the branch the other machines run is tested on x86 too.
# usage: cmake -DROOT=<source tree> -P cmake/portable_branches_test.cmake
set(machine "__(x86_64|amd64|i386|SSE[0-9A-Z_]*|AVX[0-9A-Z_]*|BMI[0-9]*|POPCNT|LZCNT|F16C|FMA)__")
file(GLOB_RECURSE sources ${ROOT}/runtime/*.h ${ROOT}/runtime/*.cpp ${ROOT}/app/*.h
     ${ROOT}/app/*.cpp)
set(faults "")
set(tests 0)
foreach(source IN LISTS sources)
  file(READ ${source} text)
  # One directive per item: continued lines joined, and no semicolon to split the list.
  string(REPLACE ";" "," text "${text}")
  string(REGEX REPLACE "\\\\\n" " " text "${text}")
  string(REGEX MATCHALL "\n[ \t]*#[ \t]*(el)?if[^\n]*" directives "\n${text}")
  foreach(directive IN LISTS directives)
    if(directive MATCHES "${machine}")
      math(EXPR tests "${tests} + 1")
      if(NOT directive MATCHES "!defined\\(NAMELST_PORTABLE\\)")
        file(RELATIVE_PATH name ${ROOT} ${source})
        string(STRIP "${directive}" directive)
        string(APPEND faults "  ${name}: ${directive}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "A machine's branch that NAMELST_PORTABLE does not turn off:\n${faults}")
endif()
if(tests EQUAL 0)
  message(FATAL_ERROR "No test of the machine found under ${ROOT}/runtime and ${ROOT}/app")
endif()
message(STATUS "${tests} tests of the machine, each turned off by NAMELST_PORTABLE")
