# The sequential text file service and the file systems it runs on.
add_library(rt_textfile STATIC textfile.cpp file_name.cpp)
target_include_directories(rt_textfile PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_textfile PUBLIC rt_strings PRIVATE namelst_warnings)

# Linux files, folders and devices.
add_library(rt_platform_posix_fs STATIC platform/file_system_posix.cpp)
target_include_directories(rt_platform_posix_fs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_platform_posix_fs PRIVATE namelst_warnings)

# In memory, for tests: records every call and fails any of them on request.
add_library(rt_platform_fake_fs STATIC platform/fake_file_system.cpp)
target_include_directories(rt_platform_fake_fs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_platform_fake_fs PRIVATE namelst_warnings)

namelst_add_test(textfile_test SOURCES textfile_test.cpp file_name_test.cpp
  LIBS rt_textfile rt_platform_fake_fs)
namelst_add_test(file_system_posix_test SOURCES platform/file_system_posix_test.cpp
  LIBS rt_textfile rt_platform_posix_fs Threads::Threads)
