# tulka/options.cmake — the console driver's optional libraries.
# libtermkey decodes the terminal's keys and libspeechd reaches
# speech-dispatcher; each is used when pkg-config finds it and may be turned
# off, and without them the console driver decodes keys itself and only prints.
# Included by CMakeLists.txt once zz_tulka exists.
option(ZAZNAM_TERMKEY "Decode console keys with libtermkey when it is found" ON)
option(ZAZNAM_SPEECHD "Offer real speech through libspeechd when it is found" ON)

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND ZAZNAM_TERMKEY)
  pkg_check_modules(ZZ_TERMKEY QUIET IMPORTED_TARGET termkey)
endif()
if(PKG_CONFIG_FOUND AND ZAZNAM_SPEECHD)
  pkg_check_modules(ZZ_SPEECHD QUIET IMPORTED_TARGET speech-dispatcher)
endif()

if(ZZ_TERMKEY_FOUND)
  target_compile_definitions(zz_tulka PUBLIC ZAZNAM_HAVE_TERMKEY=1)
  target_link_libraries(zz_tulka PUBLIC PkgConfig::ZZ_TERMKEY)
endif()
if(ZZ_SPEECHD_FOUND)
  target_compile_definitions(zz_tulka PUBLIC ZAZNAM_HAVE_SPEECHD=1)
  target_link_libraries(zz_tulka PUBLIC PkgConfig::ZZ_SPEECHD)
endif()
message(STATUS "console driver: termkey ${ZZ_TERMKEY_FOUND}, speech-dispatcher ${ZZ_SPEECHD_FOUND}")
