# Error contract and the strings service: the bottom of the runtime, used by every other service.
add_library(rt_strings STATIC run_error.cpp strings.cpp string_space.cpp)
target_include_directories(rt_strings PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_strings PRIVATE namelst_warnings)

namelst_add_test(strings_test SOURCES strings_test.cpp string_space_test.cpp byte_copy_test.cpp
                 LIBS rt_strings)
