# The console service.

# --- Screen model and terminal view (rt_screen): pure logic, no I/O --------------------------
add_library(rt_screen STATIC text_screen.cpp terminal_view.cpp cp437.cpp)
target_include_directories(rt_screen PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_screen PUBLIC rt_strings PRIVATE namelst_warnings)

namelst_add_test(text_screen_test SOURCES text_screen_test.cpp LIBS rt_screen)
namelst_add_test(terminal_view_test SOURCES terminal_view_test.cpp LIBS rt_screen)
# --- End of the screen block ------------------------------------------------------------------
