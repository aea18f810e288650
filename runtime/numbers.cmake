# The numbers service: the number text and print_number.
add_library(rt_numbers STATIC numbers.cpp)
target_include_directories(rt_numbers PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_numbers PUBLIC rt_strings rt_screen PRIVATE namelst_warnings)

namelst_add_test(numbers_test SOURCES numbers_test.cpp LIBS rt_numbers)
