# tulka/options.cmake — the console driver's optional libraries.
# libtermkey decodes the terminal's keys and libspeechd reaches
# speech-dispatcher; each is used when pkg-config finds it and may be turned
# off, and without them the console driver decodes keys itself and only prints.
# The console sources form zz_console (with the link server), linked by tulka
# and by console_test.
option(ZAZNAM_TERMKEY "Decode console keys with libtermkey when it is found" ON)
option(ZAZNAM_SPEECHD "Offer real speech through libspeechd when it is found" ON)

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND ZAZNAM_TERMKEY)
  pkg_check_modules(ZZ_TERMKEY QUIET IMPORTED_TARGET termkey)
endif()
if(PKG_CONFIG_FOUND AND ZAZNAM_SPEECHD)
  pkg_check_modules(ZZ_SPEECHD QUIET IMPORTED_TARGET speech-dispatcher)
endif()

file(GLOB CONSOLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tulka/console_*.cpp)
# The link server comes along so that the tests can serve a program too.
add_library(zz_console STATIC ${CONSOLE_SOURCES} ${CMAKE_SOURCE_DIR}/tulka/link_server.cpp)
target_link_libraries(zz_console PUBLIC zz_dos)
if(ZZ_TERMKEY_FOUND)
  target_compile_definitions(zz_console PUBLIC ZAZNAM_HAVE_TERMKEY=1)
  target_link_libraries(zz_console PUBLIC PkgConfig::ZZ_TERMKEY)
endif()
if(ZZ_SPEECHD_FOUND)
  target_compile_definitions(zz_console PUBLIC ZAZNAM_HAVE_SPEECHD=1)
  target_link_libraries(zz_console PUBLIC PkgConfig::ZZ_SPEECHD)
endif()
message(STATUS "console driver: termkey ${ZZ_TERMKEY_FOUND}, speech-dispatcher ${ZZ_SPEECHD_FOUND}")

# tulka's own glob picked up these sources too; they come from the library.
get_target_property(ZZ_TULKA_SOURCES tulka SOURCES)
list(FILTER ZZ_TULKA_SOURCES EXCLUDE REGEX "/tulka/(console_[^/]*|link_server)\\.cpp$")
set_property(TARGET tulka PROPERTY SOURCES ${ZZ_TULKA_SOURCES})
target_link_libraries(tulka PRIVATE zz_console)

# The tests are defined after this file is included.
function(zz_console_link_tests)
  if(TARGET console_test)
    target_link_libraries(console_test PRIVATE zz_console)
  endif()
endfunction()
cmake_language(DEFER CALL zz_console_link_tests)
