# The console service.

# --- Screen model and terminal view (rt_screen): pure logic, no I/O --------------------------
add_library(rt_screen STATIC text_screen.cpp terminal_view.cpp cp437.cpp)
target_include_directories(rt_screen PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_screen PUBLIC rt_strings PRIVATE namelst_warnings)

namelst_add_test(text_screen_test SOURCES text_screen_test.cpp LIBS rt_screen)
namelst_add_test(terminal_view_test SOURCES terminal_view_test.cpp LIBS rt_screen)
# --- End of the screen block ------------------------------------------------------------------

# --- Console on a terminal, key watch and run frame (rt_console) --------------------------------
add_library(rt_console STATIC console.cpp key_watch.cpp run.cpp)
target_include_directories(rt_console PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_console PUBLIC rt_screen Threads::Threads PRIVATE namelst_warnings)

add_library(rt_platform_posix_terminal STATIC platform/terminal_posix.cpp)
target_include_directories(rt_platform_posix_terminal PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_platform_posix_terminal PRIVATE namelst_warnings)

add_library(rt_platform_fake_terminal STATIC platform/fake_terminal.cpp)
target_include_directories(rt_platform_fake_terminal PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_platform_fake_terminal PRIVATE namelst_warnings)

namelst_add_test(console_test SOURCES console_test.cpp key_watch_test.cpp run_test.cpp
                 LIBS rt_console rt_platform_fake_terminal)
