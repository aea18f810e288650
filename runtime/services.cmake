# The services as one object for the program logic, over all of the above.
add_library(rt_services STATIC services.cpp)
target_include_directories(rt_services PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_services PUBLIC rt_console rt_textfile rt_numbers PRIVATE namelst_warnings)
