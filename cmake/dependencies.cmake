# Third-party code, all from Debian's packages. fmt is used header-only so that
# the Windows build needs no MinGW build of it; Boost is header-only anyway.
#
# The Windows build cannot search /usr/include (it would find glibc's headers),
# so it sees the header-only libraries through a folder of links to them.
if(WIN32)
  set(_deps_include ${CMAKE_BINARY_DIR}/deps-include)
  file(MAKE_DIRECTORY ${_deps_include})
  foreach(dir boost nlohmann fmt)
    if(NOT EXISTS ${_deps_include}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${_deps_include}/${dir} SYMBOLIC)
    endif()
  endforeach()
  add_library(header_deps INTERFACE)
  target_include_directories(header_deps SYSTEM INTERFACE ${_deps_include})
  # Asio picks its thread class by whether <pthread.h> was seen before it, and
  # MinGW's standard headers bring it in: a file that includes Asio first would
  # get another class than one that does not, and the two would clash at link
  # time. Naming the choice here makes every file agree (mutexes and events
  # stay the Windows ones; only the thread class looks at this).
  target_compile_definitions(header_deps INTERFACE BOOST_ASIO_HAS_PTHREADS=1)
  # zlib linked in: Windows has no zlib1.dll of its own.
  # A build folder configured before this choice may still hold the import
  # library of zlib1.dll in its cache.
  if(ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$")
    unset(ZLIB_LIBRARY_RELEASE CACHE)
    unset(ZLIB_LIBRARY CACHE)
  endif()
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)

  # GoogleTest is built from Debian's source package for the Windows tests.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(Boost 1.81 EXACT REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  add_library(header_deps INTERFACE)
  target_link_libraries(header_deps INTERFACE Boost::headers nlohmann_json::nlohmann_json Threads::Threads)
endif()
target_compile_definitions(header_deps INTERFACE FMT_HEADER_ONLY)
